// Writes a oneof: its class (a variant of "no member" and one alternative per
// member, with the selected case), the message's accessors of the oneof as a
// whole, and the runtime's access to its selected member. Each member's own
// part comes from its OneofMemberField.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>

#include <vector>

#include "field_generators.h"

namespace quorvel::generator {

class OneofGenerator {
 public:
  OneofGenerator(const pb::OneofDescriptor* oneof, std::vector<const OneofMemberField*> members);

  const pb::OneofDescriptor* oneof() const { return oneof_; }

  // The oneof class and the inline definitions of its accessors (header).
  void writeClass(pb::io::Printer& p, MemberNames& names) const;
  void defineClass(pb::io::Printer& p) const;
  // Its equality and the access to its selected member (source).
  void writeSource(pb::io::Printer& p) const;

  // In the message: the accessors of the oneof as a whole, their
  // definitions, and the member of the fields object that holds it.
  void declare(pb::io::Printer& p, MemberNames& names) const;
  void define(pb::io::Printer& p) const;
  void declareStorage(pb::io::Printer& p) const;
  // Its entry of the message's table of oneofs (source).
  void describe(pb::io::Printer& p) const;
  // The message's case for the oneof in `_selectedMember`.
  void select(pb::io::Printer& p) const;

 private:
  const pb::OneofDescriptor* oneof_;
  std::vector<const OneofMemberField*> members_;
  Vars vars_;
};

}  // namespace quorvel::generator
