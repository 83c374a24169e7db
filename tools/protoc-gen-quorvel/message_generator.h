// Writes one message: its class, the inline definitions of its accessors, and
// in the source its description (name map, field table, the types its fields
// refer to), its encoding walk and its decoding loop. The fields' parts come
// from their FieldGenerators, the oneofs' from their OneofGenerators.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>

#include <memory>
#include <string>
#include <vector>

#include "field_generators.h"
#include "name_block.h"
#include "oneof_generator.h"

namespace quorvel::generator {

class MessageGenerator {
 public:
  explicit MessageGenerator(const pb::Descriptor* message);

  // Forward declarations of the class and its oneof classes (header).
  void declareClasses(pb::io::Printer& p) const;
  // The class (header). A clash of member names is reported in `error`.
  void writeClass(pb::io::Printer& p, std::string& error) const;
  // The oneof classes of the message (header, before every message class).
  void writeOneofClasses(pb::io::Printer& p, std::string& error) const;
  // Inline definitions of the accessors (header, after every class).
  void writeInline(pb::io::Printer& p) const;
  // The names its description refers to: the type's and its fields'.
  void addNames(NameBlock& names) const;
  void writeSource(pb::io::Printer& p, const NameBlock& names) const;

 private:
  void writeDescription(pb::io::Printer& p, const NameBlock& names) const;
  void writeTraverse(pb::io::Printer& p) const;
  void writeDecode(pb::io::Printer& p) const;

  const pb::Descriptor* message_;
  Vars vars_;
  // Fields in declaration order, and by ascending number (the order of every walk).
  std::vector<std::unique_ptr<FieldGenerator>> fields_;
  std::vector<const FieldGenerator*> byNumber_;
  std::vector<OneofGenerator> oneofs_;
};

}  // namespace quorvel::generator
