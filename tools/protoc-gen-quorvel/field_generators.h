// One object per kind of field (scalar, string, sub-message, repeated, oneof
// member) that writes everything the generated code says about its field: the
// accessor declarations and their inline definitions, the member that holds
// it, its step of the encoding walk, its decoding cases and its entry of the
// field table, from which the runtime hashes, prints and compares it.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "field_model.h"

namespace quorvel::generator {

namespace pb = google::protobuf;
using Vars = std::map<std::string, std::string>;

// The member names of one generated class. Every accessor is declared through
// it, so that two members that would take one name are found where they are
// written; the first clash is kept as the error.
class MemberNames {
 public:
  MemberNames(std::string owner, std::set<std::string> taken) : owner_(std::move(owner)), taken_(std::move(taken)) {}

  void claim(const std::string& name);
  const std::string& error() const { return error_; }

 private:
  std::string owner_;
  std::set<std::string> taken_;
  std::string error_;
};

// One accessor of a field or oneof, declared in its class and defined inline
// after every class. Its texts may use the substitutions of its owner
// (`$member$`, `$Upper$`, `$type$`, ...).
struct Accessor {
  const char* prefix;     // of the name: "" names the getter `member`, "set" names `setMember`
  const char* result;     // the return type
  const char* parameter;  // "" or "type name"
  bool isConst;
  const char* body;
};

// Declares each accessor, claiming its name, on a line of its own after
// `indent`; defines each inline in `$owner$`.
void declareAccessors(pb::io::Printer& p, MemberNames& names, const Vars& vars, std::span<const Accessor> accessors,
                      const char* indent = "");
void defineAccessors(pb::io::Printer& p, const Vars& vars, std::span<const Accessor> accessors);

// The message and enumeration types that one message's field table refers
// to, each listed once, in the order fields first name them.
class TypeTable {
 public:
  int indexOf(const pb::Descriptor* message);
  int indexOf(const pb::EnumDescriptor* enumType);
  const std::vector<const pb::Descriptor*>& messages() const { return messages_; }
  const std::vector<const pb::EnumDescriptor*>& enums() const { return enums_; }

 private:
  std::vector<const pb::Descriptor*> messages_;
  std::vector<const pb::EnumDescriptor*> enums_;
};

class FieldGenerator {
 public:
  explicit FieldGenerator(const pb::FieldDescriptor* field);
  virtual ~FieldGenerator() = default;

  const pb::FieldDescriptor* field() const { return m_.field; }

  // Accessor declarations in the message class, under a comment naming the field.
  void declare(pb::io::Printer& p, MemberNames& names) const;
  // The member of the fields object that holds the field; a oneof member has
  // none (its oneof holds it).
  virtual void declareStorage(pb::io::Printer& p) const;
  // Inline definitions of the accessors.
  void define(pb::io::Printer& p) const;
  // Its step of `_traverse`: a visit when the field differs from its default.
  virtual void walk(pb::io::Printer& p) const = 0;
  // Its cases of `_decodeFields`.
  virtual void decode(pb::io::Printer& p) const;
  // Its entry of the field table.
  void describe(pb::io::Printer& p, TypeTable& types) const;
  // How the runtime builds and destroys the member that holds the field (a
  // MemberKind), or null for plain bytes and oneof members; and the member's
  // entry of the table of such members.
  virtual const char* memberKind() const { return nullptr; }
  void describeMember(pb::io::Printer& p, TypeTable& types) const;

 protected:
  // The accessors of the field in the message class.
  virtual std::span<const Accessor> accessors() const = 0;
  // How the field table holds the field.
  virtual const char* shape() const = 0;
  // Prints `text` with the field's substitutions; `$name$`-style variables:
  // member, Upper, type, storage, proto, number, tag, kind, class, owner.
  void print(pb::io::Printer& p, const char* text) const { p.Print(vars_, text); }

  FieldModel m_;
  Vars vars_;
};

// A member of a oneof: the message's accessors reach it through the oneof
// object, which holds it in a variant.
class OneofMemberField final : public FieldGenerator {
 public:
  explicit OneofMemberField(const pb::FieldDescriptor* field);

  void walk(pb::io::Printer& p) const override;
  void decode(pb::io::Printer& p) const override;

  // Its parts of the oneof class: the variant alternative, the accessors,
  // their definitions, and its cases of the oneof's equality and of the
  // runtime's access to the selected member.
  std::string alternative() const;
  void declareInOneof(pb::io::Printer& p, MemberNames& names) const;
  void defineInOneof(pb::io::Printer& p) const;
  void compareInOneof(pb::io::Printer& p) const;
  void selectInOneof(pb::io::Printer& p) const;

 private:
  std::span<const Accessor> accessors() const override;
  const char* shape() const override;
};

// The generator of a field that is not a oneof member.
std::unique_ptr<FieldGenerator> makeFieldGenerator(const pb::FieldDescriptor* field);

}  // namespace quorvel::generator
