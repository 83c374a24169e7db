/*
 * Turns one message descriptor into generated C++. The constructor sorts the fields into field
 * generators, gives oneof members to per-oneof generators, and keeps a second view of the fields
 * ordered by field number. The header is built by calling declareClasses, writeOneofClasses,
 * writeClass and writeInline. The source is built by calling addNames on the file's NameBlock
 * before writeSource, because writeDescription uses refOf to look up offsets in that block. vars_
 * holds the substitutions shared by every template printed here, and each writer keeps only the
 * first member-name clash in `error`.
 */
#include "message_generator.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "names.h"

namespace quorvel::generator {

namespace {

// Names the message interface itself declares.
std::set<std::string> interfaceNames() {
  // writeClass passes these to MemberNames as names already taken, so no field or oneof accessor
  // can be generated under one of them.
  return {"unknownFields", "setUnknownFields", "mutableUnknownFields", "typeInfo", "defaultInstance"};
}

}  // namespace

MessageGenerator::MessageGenerator(const pb::Descriptor* message) : message_(message) {
  // Chooses between two layouts: `_StorageClass` held by `_storage`, or `_Fields` held by
  // `_fields`. vars_ records the choice for every later template.
  const bool storage = usesStorage(message);
  // Appended, not `"&" + className(message)`, which g++ 12 at -O3 takes for an
  // overlapping copy (-Wrestrict) as it inserts the one character at the front.
  std::string selected = "nullptr";
  // Only messages with real oneofs pass a pointer to `_selectedMember` to makeMessageType. All
  // other messages pass "nullptr".
  if (message->real_oneof_decl_count() > 0) {
    selected = "&";
    selected += className(message);
    selected += "::_selectedMember";
  }
  vars_ = {{"class", className(message)},
           {"proto", message->full_name()},
           {"type", typeName(message)},
           {"storage", storage ? "true" : "false"},
           {"fields", storage ? "_StorageClass" : "_Fields"},
           {"holder", storage ? "_storage" : "_fields"},
           {"selected", selected}};
  // Indexed by oneof index. The raw pointers stay valid after the unique_ptr moves into fields_,
  // because moving the unique_ptr does not move the object. real_containing_oneof leaves out the
  // synthetic oneofs of proto3 optional fields, so those fields get ordinary generators.
  std::vector<std::vector<const OneofMemberField*>> members(message->real_oneof_decl_count());
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      auto member = std::make_unique<OneofMemberField>(field);
      members[oneof->index()].push_back(member.get());
      fields_.push_back(std::move(member));
    } else {
      fields_.push_back(makeFieldGenerator(field));
    }
  }
  // Built only after every field is sorted, so each OneofGenerator gets its full member list.
  // oneofs_[i] belongs to oneof index i, and writeClass and writeInline rely on that when they
  // index by oneof->index().
  for (int i = 0; i < message->real_oneof_decl_count(); ++i) oneofs_.emplace_back(message->oneof_decl(i), members[i]);
  for (const auto& field : fields_) byNumber_.push_back(field.get());
  // Field numbers are unique within a message, so this order is strict. Fields declared as 3, 1, 2
  // come out as 1, 2, 3.
  std::sort(byNumber_.begin(), byNumber_.end(), [](const FieldGenerator* a, const FieldGenerator* b) {
    return a->field()->number() < b->field()->number();
  });
}

// ----- header

void MessageGenerator::declareClasses(pb::io::Printer& p) const {
  p.Print(vars_, "class $class$;\n");
  for (const OneofGenerator& oneof : oneofs_) p.Print("class $class$;\n", "class", oneofClassName(oneof.oneof()));
}

void MessageGenerator::writeOneofClasses(pb::io::Printer& p, std::string& error) const {
  for (const OneofGenerator& oneof : oneofs_) {
    // Each oneof class gets its own name scope, with the names its class declares reserved up
    // front.
    MemberNames names(oneof.oneof()->full_name(), {"currentCase", "hasValue", "clear", "_selected"});
    oneof.writeClass(p, names);
    // Only the first clash is reported; errors from later oneofs are dropped.
    if (error.empty()) error = names.error();
  }
}

void MessageGenerator::writeClass(pb::io::Printer& p, std::string& error) const {
  p.Print(vars_,
          "// $proto$\n"
          "class $class$ final : public ::QuorvelAds::protobuf::Message<$class$> {\n"
          " public:\n");
  p.Indent();
  // Nested types are aliased under their short names. For example, a nested message "Data" gets
  // the local name "DataMessage", which refers to the class whose name is joined with "_" from the
  // package prefix and parents.
  for (int i = 0; i < message_->nested_type_count(); ++i) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", localName(message_->nested_type(i)), "class",
            className(message_->nested_type(i)));
  }
  for (int i = 0; i < message_->enum_type_count(); ++i) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", localName(message_->enum_type(i)), "class",
            className(message_->enum_type(i)));
  }
  for (const OneofGenerator& oneof : oneofs_) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", oneofLocalName(oneof.oneof()), "class",
            oneofClassName(oneof.oneof()));
  }
  // The blank line is printed only when at least one alias was printed.
  if (message_->nested_type_count() + message_->enum_type_count() + message_->real_oneof_decl_count() > 0) p.Print("\n");
  // Building, copying, moving and destroying are the runtime's, over the
  // field table: one call each.
  p.Print(vars_,
          "$class$() { ::QuorvelAds::protobuf::constructMessage(_typeInfo, this); }\n"
          "$class$(const $class$& other) { ::QuorvelAds::protobuf::copyMessage(_typeInfo, this, &other); }\n"
          "$class$($class$&& other) noexcept { ::QuorvelAds::protobuf::moveMessage(_typeInfo, this, &other); }\n"
          "$class$& operator=(const $class$& other) {\n"
          "  ::QuorvelAds::protobuf::copyAssignMessage(_typeInfo, this, &other);\n"
          "  return *this;\n"
          "}\n"
          "$class$& operator=($class$&& other) noexcept {\n"
          "  ::QuorvelAds::protobuf::moveAssignMessage(_typeInfo, this, &other);\n"
          "  return *this;\n"
          "}\n"
          "~$class$() { ::QuorvelAds::protobuf::destroyMessage(_typeInfo, this); }\n\n");

  // One scope covers every field and oneof accessor of the class, so a clash between any two of
  // them, or with the interface names, is caught.
  MemberNames names(message_->full_name(), interfaceNames());
  std::set<const pb::OneofDescriptor*> oneofsDone;
  for (const auto& field : fields_) {
    // A oneof's own accessors come before its first member's.
    if (const pb::OneofDescriptor* oneof = field->field()->real_containing_oneof()) {
      // insert().second is true only the first time a oneof is seen. That way its accessors are
      // printed once, just before those of its first member in declaration order.
      if (oneofsDone.insert(oneof).second) oneofs_[oneof->index()].declare(p, names);
    }
    field->declare(p, names);
  }
  if (error.empty()) error = names.error();

  p.Print(vars_,
          "\n"
          "const std::string& unknownFields() const { return _unknownFields.get(); }\n"
          "void setUnknownFields(std::string bytes) { _unknownFields.get() = std::move(bytes); }\n"
          "std::string* mutableUnknownFields() { return &_unknownFields.get(); }\n\n"
          "static const $class$& defaultInstance() {\n"
          "  return *static_cast<const $class$*>(_typeInfo.defaultInstance());\n"
          "}\n"
          "bool operator==(const $class$& other) const {\n"
          "  return ::QuorvelAds::protobuf::messagesEqual(_typeInfo, this, &other);\n"
          "}\n\n"
          "// Used by the message runtime.\n"
          "static const ::QuorvelAds::protobuf::MessageTypeInfo _typeInfo;\n"
          "template <class V>\n"
          "static V _traverse(const void* message, V visitor);\n"
          "static const uint8_t* _decodeFields(void* message, ::QuorvelAds::protobuf::Reader& reader,\n"
          "                                    const uint8_t* p);\n");
  // Declared only when oneofs exist, to match the `selected` variable set in the constructor.
  if (!oneofs_.empty()) p.Print("static const void* _selectedMember(const void* fields, uint32_t number);\n");
  // The layout of the fields: the runtime builds, copies and destroys them
  // member by member, never the object as a whole.
  if (usesStorage(message_)) {
    // Storage instances can share one object. Storage equality is identity of the held object.
    p.Print(vars_, "bool _sharesStorageWith(const $class$& other) const { return _storage.get() == other._storage.get(); }\n");
    p.Print("struct _StorageClass final : ::QuorvelAds::protobuf::StorageObject {\n");
  } else {
    p.Print(vars_, "bool _sharesStorageWith(const $class$&) const { return false; }\n");
    p.Print("struct _Fields {\n");
  }
  p.Indent();
  p.Print(vars_, "$fields$() = delete;\n");
  oneofsDone.clear();
  for (const auto& field : fields_) {
    if (const pb::OneofDescriptor* oneof = field->field()->real_containing_oneof()) {
      // All members of a oneof share the single storage declaration the oneof prints, so its
      // member fields never declare storage of their own.
      if (oneofsDone.insert(oneof).second) oneofs_[oneof->index()].declareStorage(p);
    } else {
      field->declareStorage(p);
    }
  }
  p.Outdent();
  p.Print("};\n\n");
  // Returns to class level from the nested struct, so ` private:` lines up with ` public:`.
  p.Outdent();
  p.Print(" private:\n");
  p.Indent();
  if (usesStorage(message_)) {
    // Only the mutable view goes through makeUnique with the type info. The const view reads
    // whatever `_storage` holds, which _sharesStorageWith shows may be shared with another
    // instance.
    p.Print(vars_,
            "const $fields$& _f() const { return static_cast<const $fields$&>(*_storage.get()); }\n"
            "$fields$& _mf() { return static_cast<$fields$&>(_storage.makeUnique(_typeInfo)); }\n\n"
            "::QuorvelAds::protobuf::StorageHandle _storage;\n");
  } else {
    p.Print(vars_,
            "const $fields$& _f() const { return _fields.get(); }\n"
            "$fields$& _mf() { return _fields.get(); }\n\n"
            "::QuorvelAds::protobuf::Slot<$fields$> _fields;\n");
  }
  // writeDescription passes the offset of this slot to makeMessageType.
  p.Print("::QuorvelAds::protobuf::Slot<std::string> _unknownFields;\n");
  p.Outdent();
  p.Print("};\n\n");
}

void MessageGenerator::writeInline(pb::io::Printer& p) const {
  // Mirrors the order in writeClass: the oneof classes first, then each oneof's definitions just
  // before those of its first member.
  for (const OneofGenerator& oneof : oneofs_) oneof.defineClass(p);
  std::set<const pb::OneofDescriptor*> oneofsDone;
  for (const auto& field : fields_) {
    if (const pb::OneofDescriptor* oneof = field->field()->real_containing_oneof()) {
      if (oneofsDone.insert(oneof).second) oneofs_[oneof->index()].define(p);
    }
    field->define(p);
  }
  p.Print("\n");
}

// ----- source

void MessageGenerator::addNames(NameBlock& names) const {
  // Every string that writeDescription passes to refOf is added here: the full proto name, the
  // dotted type name, and each field's name and JSON name. NameBlock skips any that are already
  // present.
  names.add(message_->full_name());
  names.add(typeName(message_));
  for (int i = 0; i < message_->field_count(); ++i) {
    names.add(message_->field(i)->name());
    names.add(message_->field(i)->json_name());
  }
}

void MessageGenerator::writeSource(pb::io::Printer& p, const NameBlock& names) const {
  p.Print(vars_, "// ----- $proto$\n\n");
  writeDescription(p, names);
  if (!oneofs_.empty()) {
    // Each oneof adds case labels for its member numbers. Any number no oneof claims yields
    // nullptr.
    p.Print(vars_,
            "const void* $class$::_selectedMember(const void* fields, uint32_t number) {\n"
            "  const auto& f = *static_cast<const $fields$*>(fields);\n"
            "  switch (number) {\n");
    for (const OneofGenerator& oneof : oneofs_) oneof.select(p);
    p.Print("    default:\n      return nullptr;\n  }\n}\n\n");
    for (const OneofGenerator& oneof : oneofs_) oneof.writeSource(p);
  }
  writeTraverse(p);
  writeDecode(p);
}

void MessageGenerator::writeDescription(pb::io::Printer& p, const NameBlock& names) const {
  // Works on a copy, because the table names added below are needed only for this message's
  // description.
  Vars v = vars_;
  v["protoRef"] = names.refOf(message_->full_name());
  v["typeRef"] = names.refOf(typeName(message_));
  // A table the message does not need is passed as "{}". A message with no fields and no oneofs
  // passes "{}" for all six.
  v["names"] = v["walk"] = v["members"] = v["messages"] = v["enums"] = v["oneofs"] = "{}";
  // Tables sit in one anonymous namespace per source file, so the class-name prefix keeps them
  // apart. For example, class Ads_Ad gets kAds_AdNames and kAds_AdFields.
  const std::string prefix = "k" + className(message_);
  p.Print("namespace {\n\n");
  if (message_->field_count() > 0) {
    v["names"] = prefix + "Names";
    // Listed in declaration order, and each name and JSON name is a reference into the NameBlock.
    p.Print(v, "constexpr ::QuorvelAds::protobuf::FieldNameEntry $names$[] = {\n");
    for (int i = 0; i < message_->field_count(); ++i) {
      const pb::FieldDescriptor* field = message_->field(i);
      p.Print("    {$number$, $name$, $json$},  // $proto$\n", "number", std::to_string(field->number()), "name",
              names.refOf(field->name()), "json", names.refOf(field->json_name()), "proto", field->name());
    }
    p.Print("};\n\n");
    // By ascending field number: the order of hashing and text.
    v["walk"] = prefix + "Fields";
    p.Print(v, "constexpr ::QuorvelAds::protobuf::FieldEntry $walk$[] = {\n");
    p.Indent();
    p.Indent();
    // Collects the message and enum types that the field and member entries refer to. It must be
    // filled by both describe and describeMember before the two type tables below are printed.
    TypeTable types;
    for (const FieldGenerator* field : byNumber_) field->describe(p, types);
    p.Outdent();
    p.Outdent();
    p.Print("};\n\n");
    // Strings first: building a fields object builds them alone.
    std::vector<const FieldGenerator*> members;
    for (const FieldGenerator* field : byNumber_) {
      // A null memberKind means the field gets no member entry. There are two passes, each by
      // ascending number: fields 1 (int), 2 (string) and 3 (string) come out as 2, 3, 1.
      if (field->memberKind() != nullptr && std::string_view(field->memberKind()) == "string") members.push_back(field);
    }
    for (const FieldGenerator* field : byNumber_) {
      if (field->memberKind() != nullptr && std::string_view(field->memberKind()) != "string") members.push_back(field);
    }
    if (!members.empty()) {
      v["members"] = prefix + "Members";
      p.Print(v, "constexpr ::QuorvelAds::protobuf::MemberEntry $members$[] = {\n");
      p.Indent();
      p.Indent();
      for (const FieldGenerator* field : members) field->describeMember(p, types);
      p.Outdent();
      p.Outdent();
      p.Print("};\n\n");
    }
    if (!types.messages().empty()) {
      v["messages"] = prefix + "Messages";
      p.Print(v, "constexpr const ::QuorvelAds::protobuf::MessageTypeInfo* $messages$[] = {\n");
      for (const pb::Descriptor* type : types.messages()) p.Print("    &$c$::_typeInfo,\n", "c", qualifiedClass(type));
      p.Print("};\n\n");
    }
    if (!types.enums().empty()) {
      v["enums"] = prefix + "Enums";
      p.Print(v, "constexpr const ::QuorvelAds::protobuf::EnumTypeInfo* $enums$[] = {\n");
      for (const pb::EnumDescriptor* type : types.enums()) {
        p.Print("    &::QuorvelAds::protobuf::enumTypeInfo<$c$>,\n", "c", qualifiedClass(type));
      }
      p.Print("};\n\n");
    }
  }
  if (!oneofs_.empty()) {
    v["oneofs"] = prefix + "Oneofs";
    p.Print(v, "constexpr ::QuorvelAds::protobuf::OneofEntry $oneofs$[] = {\n");
    for (const OneofGenerator& oneof : oneofs_) oneof.describe(p);
    p.Print("};\n\n");
  }
  p.Print("}  // namespace\n\n");
  // constinit requires makeMessageType to be evaluated at compile time. The two offsetof values
  // tell the runtime where the field holder and the unknown-field bytes sit inside an instance.
  p.Print(v,
          "constinit const ::QuorvelAds::protobuf::MessageTypeInfo $class$::_typeInfo =\n"
          "    ::QuorvelAds::protobuf::makeMessageType<$class$>(\n"
          "        $protoRef$, $typeRef$, kNames, $names$, $walk$, $messages$, $enums$, $members$, $oneofs$,\n"
          "        $storage$, sizeof($class$::$fields$), offsetof($class$, $holder$),\n"
          "        offsetof($class$, _unknownFields), $selected$);\n\n");
}

void MessageGenerator::writeTraverse(pb::io::Printer& p) const {
  p.Print(vars_,
          "template <class V>\n"
          "V $class$::_traverse(const void* message, V visitor) {\n"
          "  const auto& self = *static_cast<const $class$*>(message);\n"
          "  [[maybe_unused]] const auto& f = self._f();\n");
  // Fields are visited by ascending number, and unknown bytes are visited last, only when there
  // are any.
  for (const FieldGenerator* field : byNumber_) field->walk(p);
  p.Print(
      "  if (!self._unknownFields.get().empty()) visitor.visitUnknown(self._unknownFields.get());\n"
      "  return visitor;\n"
      "}\n");
  // The template is defined only in this source, so the two visitors used elsewhere are
  // instantiated explicitly here.
  for (const char* visitor : {"SizeVisitor", "WriteVisitor"}) {
    p.Print(
        "template ::QuorvelAds::protobuf::$visitor$ $class$::_traverse(\n"
        "    const void*, ::QuorvelAds::protobuf::$visitor$);\n",
        "class", className(message_), "visitor", visitor);
  }
  p.Print("\n");
}

void MessageGenerator::writeDecode(pb::io::Printer& p) const {
  // The position `p` stays in a register through the loop; a reader call that
  // fails returns null, which goes up at once (the reader keeps the reason).
  p.Print(vars_,
          "const uint8_t* $class$::_decodeFields(\n"
          "    void* message, ::QuorvelAds::protobuf::Reader& reader, const uint8_t* p) {\n"
          "  auto& self = *static_cast<$class$*>(message);\n"
          "  [[maybe_unused]] auto& f = self._mf();\n"
          "  for (;;) {\n"
          "    uint32_t tag;\n"
          "    p = reader.readTag(p, tag);\n"
          "    switch (tag) {\n"
          "      case 0:  // the end of the range, or a tag that failed (p is null)\n"
          "        return p;\n");
  p.Indent();
  p.Indent();
  p.Indent();
  // Each field prints its own case labels, indented three levels to sit inside the generated
  // switch.
  for (const FieldGenerator* field : byNumber_) field->decode(p);
  p.Outdent();
  p.Outdent();
  p.Outdent();
  // Tags that no field claims are kept in _unknownFields. The single null check after the switch
  // catches a failed read in any case, including this one.
  p.Print(
      "      default:\n"
      "        p = reader.keepUnknownField(p, tag, self._unknownFields.get());\n"
      "        break;\n"
      "    }\n"
      "    if (p == nullptr) [[unlikely]] return nullptr;\n"
      "  }\n"
      "}\n\n");
}

}  // namespace quorvel::generator
