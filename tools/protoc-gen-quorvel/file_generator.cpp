#include "file_generator.h"

#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "field_model.h"
#include "names.h"

namespace quorvel::generator {

namespace {

namespace pb = google::protobuf;
using Vars = std::map<std::string, std::string>;

// A message with more than this many fields keeps them in shared storage.
constexpr int kInlineFieldLimit = 16;

bool usesStorage(const pb::Descriptor* message) { return message->field_count() > kInlineFieldLimit; }

std::string cEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string sanitizedFileId(const pb::FileDescriptor* file) {
  std::string id = fileBase(file);
  for (char& c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

// Messages of a file in an order in which each class is defined before any
// class that holds it by value (a repeated field is a std::vector of it):
// depth first over those dependencies, starting from the declaration order
// with nested types before their parents.
void collectMessages(const pb::Descriptor* message, std::vector<const pb::Descriptor*>& out) {
  for (int i = 0; i < message->nested_type_count(); ++i) collectMessages(message->nested_type(i), out);
  out.push_back(message);
}

std::vector<const pb::Descriptor*> definitionOrder(const pb::FileDescriptor* file) {
  std::vector<const pb::Descriptor*> declared;
  for (int i = 0; i < file->message_type_count(); ++i) collectMessages(file->message_type(i), declared);
  std::vector<const pb::Descriptor*> ordered;
  std::set<const pb::Descriptor*> visiting;
  std::set<const pb::Descriptor*> done;
  std::function<void(const pb::Descriptor*)> visit = [&](const pb::Descriptor* message) {
    if (done.count(message) || visiting.count(message)) return;  // a cycle is left as declared
    visiting.insert(message);
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      if (field->is_repeated() && field->message_type() && field->message_type()->file() == file) {
        visit(field->message_type());
      }
    }
    visiting.erase(message);
    done.insert(message);
    ordered.push_back(message);
  };
  for (const pb::Descriptor* message : declared) visit(message);
  return ordered;
}

void collectEnums(const pb::Descriptor* message, std::vector<const pb::EnumDescriptor*>& out) {
  for (int i = 0; i < message->enum_type_count(); ++i) out.push_back(message->enum_type(i));
  for (int i = 0; i < message->nested_type_count(); ++i) collectEnums(message->nested_type(i), out);
}

// Fields sorted by number: the order of every walk.
std::vector<const pb::FieldDescriptor*> fieldsByNumber(const pb::Descriptor* message) {
  std::vector<const pb::FieldDescriptor*> fields;
  for (int i = 0; i < message->field_count(); ++i) fields.push_back(message->field(i));
  std::sort(fields.begin(), fields.end(),
            [](const pb::FieldDescriptor* a, const pb::FieldDescriptor* b) { return a->number() < b->number(); });
  return fields;
}

std::string oneofMember(const pb::OneofDescriptor* oneof) { return lowerCamel(oneof->name(), false); }

// The index of a oneof member in the oneof's variant (0 is "no member").
int variantIndex(const pb::FieldDescriptor* field) { return field->index_in_oneof() + 1; }

class FileGenerator {
 public:
  FileGenerator(const pb::FileDescriptor* file, std::string* error) : file_(file), error_(error) {
    messages_ = definitionOrder(file);
    for (int i = 0; i < file->enum_type_count(); ++i) enums_.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) collectEnums(file->message_type(i), enums_);
  }

  bool check();
  void writeHeader(pb::io::Printer& p);
  void writeSource(pb::io::Printer& p);

 private:
  bool fail(const std::string& message) {
    *error_ = file_->name() + ": " + message;
    return false;
  }

  void writeEnum(pb::io::Printer& p, const pb::EnumDescriptor* e);
  void writeEnumTraits(pb::io::Printer& p, const pb::EnumDescriptor* e);
  void writeOneofClass(pb::io::Printer& p, const pb::OneofDescriptor* oneof);
  void writeOneofInline(pb::io::Printer& p, const pb::OneofDescriptor* oneof);
  void writeMessageClass(pb::io::Printer& p, const pb::Descriptor* message);
  void writeMessageInline(pb::io::Printer& p, const pb::Descriptor* message);
  void writeMessageSource(pb::io::Printer& p, const pb::Descriptor* message);
  void writeTraverse(pb::io::Printer& p, const pb::Descriptor* message);
  void writeDecode(pb::io::Printer& p, const pb::Descriptor* message);
  void writeEquality(pb::io::Printer& p, const pb::Descriptor* message);

  const pb::FileDescriptor* file_;
  std::string* error_;
  std::vector<const pb::Descriptor*> messages_;
  std::vector<const pb::EnumDescriptor*> enums_;
};

bool FileGenerator::check() {
  if (file_->syntax() != pb::FileDescriptor::SYNTAX_PROTO3) return fail("only proto3 schema files are supported");
  if (file_->extension_count() > 0) return fail("extensions are not supported");
  for (const pb::Descriptor* message : messages_) {
    if (message->extension_count() > 0) return fail(message->full_name() + ": extensions are not supported");
    std::set<std::string> names = {"unknownFields", "setUnknownFields", "mutableUnknownFields", "typeInfo",
                                   "defaultInstance"};
    auto claim = [&](const std::string& name) {
      if (!names.insert(name).second) return fail(message->full_name() + ": two members are named " + name);
      return true;
    };
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      if (field->type() == pb::FieldDescriptor::TYPE_GROUP) return fail(field->full_name() + ": groups are not supported");
      if (field->containing_oneof() && !field->real_containing_oneof()) {
        return fail(field->full_name() + ": proto3 optional fields are not supported");
      }
      const FieldModel m = modelOf(field);
      if (!claim(m.member) || !claim("set" + m.upper)) return false;
      if (m.isRepeated || m.isMessage) {
        if (!claim("mutable" + m.upper)) return false;
      }
      if (m.isMessage && !m.isRepeated && !m.inOneof) {
        if (!claim("has" + m.upper) || !claim("clear" + m.upper)) return false;
      }
    }
    for (int i = 0; i < message->real_oneof_decl_count(); ++i) {
      const std::string member = oneofMember(message->oneof_decl(i));
      if (!claim(member) || !claim("set" + upperFirst(member)) || !claim("mutable" + upperFirst(member)) ||
          !claim("clear" + upperFirst(member))) {
        return false;
      }
    }
  }
  for (const pb::EnumDescriptor* e : enums_) {
    if (e->value(0)->number() != 0) return fail(e->full_name() + ": the first value must be numbered 0");
    std::set<std::string> identifiers;
    for (int i = 0; i < e->value_count(); ++i) {
      if (!identifiers.insert(enumValueIdentifier(e->value(i))).second) {
        return fail(e->full_name() + ": two values are named " + enumValueIdentifier(e->value(i)));
      }
    }
  }
  return true;
}

// ----- header -------------------------------------------------------------

void FileGenerator::writeHeader(pb::io::Printer& p) {
  p.Print("// Generated by protoc-gen-quorvel from $file$. Do not edit.\n#pragma once\n\n", "file", file_->name());
  p.Print("#include \"QuorvelAds/platform/protobuf/generated_support.h\"\n");
  for (int i = 0; i < file_->dependency_count(); ++i) {
    const pb::FileDescriptor* dependency = file_->dependency(i);
    const std::string& name = dependency->name();
    if (name.rfind("google/protobuf/", 0) == 0 || name == "QuorvelAds/schema/quorvel/options.proto") continue;
    p.Print("#include \"$base$.qv.h\"\n", "base", fileBase(dependency));
  }
  p.Print("\nnamespace QuorvelAds {\n\n");
  for (const pb::Descriptor* message : messages_) {
    p.Print("class $class$;\n", "class", className(message));
    for (int i = 0; i < message->real_oneof_decl_count(); ++i) {
      p.Print("class $class$;\n", "class", oneofClassName(message->oneof_decl(i)));
    }
  }
  p.Print("\n");
  for (const pb::EnumDescriptor* e : enums_) writeEnum(p, e);
  p.Print("}  // namespace QuorvelAds\n\nnamespace QuorvelAds::protobuf {\n\n");
  for (const pb::EnumDescriptor* e : enums_) writeEnumTraits(p, e);
  p.Print("}  // namespace QuorvelAds::protobuf\n\nnamespace QuorvelAds {\n\n");
  for (const pb::Descriptor* message : messages_) {
    for (int i = 0; i < message->real_oneof_decl_count(); ++i) writeOneofClass(p, message->oneof_decl(i));
  }
  for (const pb::Descriptor* message : messages_) writeMessageClass(p, message);
  p.Print("// ----- inline definitions -----\n\n");
  for (const pb::Descriptor* message : messages_) {
    for (int i = 0; i < message->real_oneof_decl_count(); ++i) writeOneofInline(p, message->oneof_decl(i));
    writeMessageInline(p, message);
  }
  p.Print("}  // namespace QuorvelAds\n\n");
  p.Print(
      "namespace QuorvelAds::schema {\n"
      "// Every message and enumeration type of this file.\n"
      "std::span<const ::QuorvelAds::protobuf::MessageTypeInfo* const> messageTypesOf_$id$();\n"
      "std::span<const ::QuorvelAds::protobuf::EnumTypeInfo> enumTypesOf_$id$();\n"
      "}  // namespace QuorvelAds::schema\n",
      "id", sanitizedFileId(file_));
}

void FileGenerator::writeEnum(pb::io::Printer& p, const pb::EnumDescriptor* e) {
  p.Print("// $full$: open; any other 32-bit number is the UNRECOGNIZED value carrying it.\n", "full", e->full_name());
  p.Print("enum class $class$ : int32_t {\n", "class", className(e));
  p.Indent();
  for (int i = 0; i < e->value_count(); ++i) {
    p.Print("$id$ = $number$,\n", "id", enumValueIdentifier(e->value(i)), "number", std::to_string(e->value(i)->number()));
  }
  p.Outdent();
  p.Print("};\n\n");
}

void FileGenerator::writeEnumTraits(pb::io::Printer& p, const pb::EnumDescriptor* e) {
  Vars v = {{"class", qualifiedClass(e)},
            {"type", typeName(e)},
            {"proto", e->full_name()},
            {"count", std::to_string(e->value_count())}};
  p.Print(v,
          "template <>\n"
          "struct EnumTraits<$class$> {\n"
          "  static constexpr std::string_view typeName = \"$type$\";\n"
          "  static constexpr std::string_view protoName = \"$proto$\";\n"
          "  static constexpr std::array<EnumValueInfo, $count$> values = {{\n");
  p.Indent();
  p.Indent();
  for (int i = 0; i < e->value_count(); ++i) {
    p.Print("{$number$, \"$name$\", \"$member$\"},\n", "number", std::to_string(e->value(i)->number()), "name",
            e->value(i)->name(), "member", cEscape(enumValueMemberName(e->value(i))));
  }
  p.Outdent();
  p.Outdent();
  p.Print("  }};\n};\n\n");
}

void FileGenerator::writeOneofClass(pb::io::Printer& p, const pb::OneofDescriptor* oneof) {
  Vars v = {{"class", oneofClassName(oneof)}, {"proto", oneof->full_name()}};
  p.Print(v,
          "// The oneof $proto$: no member, or exactly one member with its value.\n"
          "class $class$ {\n"
          " public:\n"
          "  // Each case is the field number of its member.\n"
          "  enum class Case : uint32_t {\n"
          "    none = 0,\n");
  for (int i = 0; i < oneof->field_count(); ++i) {
    p.Print("    $member$ = $number$,\n", "member", fieldMemberName(oneof->field(i)), "number",
            std::to_string(oneof->field(i)->number()));
  }
  p.Print(v,
          "  };\n\n"
          "  Case currentCase() const;\n"
          "  bool hasValue() const { return _value.index() != 0; }\n"
          "  void clear() { _value.template emplace<0>(); }\n\n");
  std::string variant = "std::variant<std::monostate";
  for (int i = 0; i < oneof->field_count(); ++i) {
    const FieldModel m = modelOf(oneof->field(i));
    Vars f = {{"member", m.member}, {"Upper", m.upper}, {"type", m.valueType}};
    if (m.isMessage) {
      p.Print(f, "  const $type$& $member$() const;\n  void set$Upper$($type$ value);\n  $type$& mutable$Upper$();\n");
      variant += ", " + m.storageType;
    } else if (m.isString) {
      p.Print(f, "  const std::string& $member$() const;\n  void set$Upper$(std::string value);\n");
      variant += ", std::string";
    } else {
      p.Print(f, "  $type$ $member$() const;\n  void set$Upper$($type$ value);\n");
      variant += ", " + m.valueType;
    }
  }
  variant += ">";
  p.Print(v, "\n  bool operator==(const $class$& other) const;\n\n private:\n");
  p.Print("  $variant$ _value;\n};\n\n", "variant", variant);
}

void FileGenerator::writeOneofInline(pb::io::Printer& p, const pb::OneofDescriptor* oneof) {
  Vars v = {{"class", oneofClassName(oneof)}};
  p.Print(v, "inline $class$::Case $class$::currentCase() const {\n  static constexpr Case kCases[] = {Case::none");
  for (int i = 0; i < oneof->field_count(); ++i) p.Print(", Case::$m$", "m", fieldMemberName(oneof->field(i)));
  p.Print("};\n  return kCases[_value.index()];\n}\n");
  for (int i = 0; i < oneof->field_count(); ++i) {
    const FieldModel m = modelOf(oneof->field(i));
    Vars f = {{"class", oneofClassName(oneof)},
              {"member", m.member},
              {"Upper", m.upper},
              {"type", m.valueType},
              {"i", std::to_string(variantIndex(oneof->field(i)))}};
    if (m.isMessage) {
      p.Print(f,
              "inline const $type$& $class$::$member$() const {\n"
              "  if (const auto* value = std::get_if<$i$>(&_value)) return value->get();\n"
              "  return $type$::defaultInstance();\n"
              "}\n"
              "inline void $class$::set$Upper$($type$ value) { _value.template emplace<$i$>().set(std::move(value)); }\n"
              "inline $type$& $class$::mutable$Upper$() {\n"
              "  if (_value.index() != $i$) _value.template emplace<$i$>();\n"
              "  return std::get<$i$>(_value).mutableValue();\n"
              "}\n");
    } else if (m.isString) {
      p.Print(f,
              "inline const std::string& $class$::$member$() const {\n"
              "  if (const auto* value = std::get_if<$i$>(&_value)) return *value;\n"
              "  return ::QuorvelAds::protobuf::emptyString();\n"
              "}\n"
              "inline void $class$::set$Upper$(std::string value) { _value.template emplace<$i$>(std::move(value)); }\n");
    } else {
      p.Print(f,
              "inline $type$ $class$::$member$() const {\n"
              "  if (const auto* value = std::get_if<$i$>(&_value)) return *value;\n"
              "  return $type${};\n"
              "}\n"
              "inline void $class$::set$Upper$($type$ value) { _value.template emplace<$i$>(value); }\n");
    }
  }
  p.Print("\n");
}

void FileGenerator::writeMessageClass(pb::io::Printer& p, const pb::Descriptor* message) {
  const bool storage = usesStorage(message);
  Vars v = {{"class", className(message)},
            {"proto", message->full_name()},
            {"fields", storage ? "_StorageClass" : "_Fields"}};
  p.Print(v,
          "// $proto$\n"
          "class $class$ final : public ::QuorvelAds::protobuf::Message<$class$> {\n"
          " public:\n");
  p.Indent();
  for (int i = 0; i < message->nested_type_count(); ++i) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", localName(message->nested_type(i)), "class",
            className(message->nested_type(i)));
  }
  for (int i = 0; i < message->enum_type_count(); ++i) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", localName(message->enum_type(i)), "class",
            className(message->enum_type(i)));
  }
  for (int i = 0; i < message->real_oneof_decl_count(); ++i) {
    p.Print("using $local$ = ::QuorvelAds::$class$;\n", "local", oneofLocalName(message->oneof_decl(i)), "class",
            oneofClassName(message->oneof_decl(i)));
  }
  p.Print(v, "\n$class$() = default;\n\n");

  std::set<const pb::OneofDescriptor*> oneofsDone;
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    const FieldModel m = modelOf(field);
    Vars f = {{"member", m.member},
              {"Upper", m.upper},
              {"type", m.valueType},
              {"storage", m.storageType},
              {"name", field->name()},
              {"number", std::to_string(field->number())}};
    if (m.inOneof) {
      const pb::OneofDescriptor* oneof = field->real_containing_oneof();
      if (oneofsDone.insert(oneof).second) {
        Vars o = {{"member", oneofMember(oneof)}, {"Upper", upperFirst(oneofMember(oneof))}, {"type", oneofLocalName(oneof)},
                  {"name", oneof->name()}};
        p.Print(o,
                "// oneof $name$\n"
                "const $type$& $member$() const;\n"
                "$type$& mutable$Upper$();\n"
                "void set$Upper$($type$ value);\n"
                "void clear$Upper$();\n");
      }
      p.Print(f, "// $name$ = $number$ (a member of the oneof)\n");
      if (m.isMessage) {
        p.Print(f, "const $type$& $member$() const;\nvoid set$Upper$($type$ value);\n$type$& mutable$Upper$();\n");
      } else if (m.isString) {
        p.Print(f, "const std::string& $member$() const;\nvoid set$Upper$(std::string value);\n");
      } else {
        p.Print(f, "$type$ $member$() const;\nvoid set$Upper$($type$ value);\n");
      }
      continue;
    }
    p.Print(f, "// $name$ = $number$\n");
    if (m.isRepeated) {
      p.Print(f, "const $storage$& $member$() const;\nvoid set$Upper$($storage$ values);\n$storage$& mutable$Upper$();\n");
    } else if (m.isMessage) {
      p.Print(f,
              "const $type$& $member$() const;\n"
              "bool has$Upper$() const;\n"
              "void set$Upper$($type$ value);\n"
              "$type$& mutable$Upper$();\n"
              "void clear$Upper$();\n");
    } else if (m.isString) {
      p.Print(f, "const std::string& $member$() const;\nvoid set$Upper$(std::string value);\n");
    } else {
      p.Print(f, "$type$ $member$() const;\nvoid set$Upper$($type$ value);\n");
    }
  }
  p.Print(v,
          "\n"
          "const std::string& unknownFields() const { return _unknownFields; }\n"
          "void setUnknownFields(std::string bytes) { _unknownFields = std::move(bytes); }\n"
          "std::string* mutableUnknownFields() { return &_unknownFields; }\n\n"
          "static const ::QuorvelAds::protobuf::MessageTypeInfo& typeInfo();\n"
          "static const $class$& defaultInstance();\n"
          "bool operator==(const $class$& other) const;\n\n"
          "// Used by the message runtime.\n"
          "template <class V>\n"
          "V _traverse(V visitor) const;\n"
          "const uint8_t* _decodeFields(::QuorvelAds::protobuf::Reader& reader, const uint8_t* p);\n");
  if (storage) {
    p.Print(v, "bool _sharesStorageWith(const $class$& other) const { return _storage.get() == other._storage.get(); }\n");
  } else {
    p.Print(v, "bool _sharesStorageWith(const $class$&) const { return false; }\n");
  }
  p.Outdent();
  p.Print(" private:\n");
  p.Indent();
  if (storage) {
    p.Print("struct _StorageClass final : ::QuorvelAds::protobuf::StorageObject {\n");
  } else {
    p.Print("struct _Fields {\n");
  }
  p.Indent();
  oneofsDone.clear();
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      if (oneofsDone.insert(oneof).second) {
        p.Print("$type$ $member$;\n", "type", oneofLocalName(oneof), "member", oneofMember(oneof));
      }
      continue;
    }
    const FieldModel m = modelOf(field);
    // Scalars start at zero; class members (strings, lists, sub-messages)
    // are default-constructed without an initialiser, which would need their
    // element types complete here.
    const bool scalar = !m.isRepeated && !m.isMessage && !m.isString;
    p.Print(scalar ? "$storage$ $member${};\n" : "$storage$ $member$;\n", "storage", m.storageType, "member", m.member);
  }
  p.Outdent();
  p.Print("};\n\n");
  p.Print(v, "static bool _fieldsEqual(const $fields$& a, const $fields$& b);\n");
  if (storage) {
    p.Print(v,
            "const $fields$& _f() const { return *_storage; }\n"
            "$fields$& _mf() { return _storage.makeUnique(); }\n\n"
            "::QuorvelAds::protobuf::StoragePtr<$fields$> _storage;\n");
  } else {
    p.Print(v,
            "const $fields$& _f() const { return _fields; }\n"
            "$fields$& _mf() { return _fields; }\n\n"
            "$fields$ _fields;\n");
  }
  p.Print("std::string _unknownFields;\n");
  p.Outdent();
  p.Print("};\n\n");
}

void FileGenerator::writeMessageInline(pb::io::Printer& p, const pb::Descriptor* message) {
  std::set<const pb::OneofDescriptor*> oneofsDone;
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    const FieldModel m = modelOf(field);
    Vars f = {{"class", className(message)}, {"member", m.member}, {"Upper", m.upper},
              {"type", m.valueType},         {"storage", m.storageType}};
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      Vars o = {{"class", className(message)},
                {"member", oneofMember(oneof)},
                {"Upper", upperFirst(oneofMember(oneof))},
                {"type", oneofClassName(oneof)}};
      if (oneofsDone.insert(oneof).second) {
        p.Print(o,
                "inline const $type$& $class$::$member$() const { return _f().$member$; }\n"
                "inline $type$& $class$::mutable$Upper$() { return _mf().$member$; }\n"
                "inline void $class$::set$Upper$($type$ value) { _mf().$member$ = std::move(value); }\n"
                "inline void $class$::clear$Upper$() { _mf().$member$.clear(); }\n");
      }
      f["oneof"] = oneofMember(oneof);
      if (m.isMessage) {
        p.Print(f,
                "inline const $type$& $class$::$member$() const { return _f().$oneof$.$member$(); }\n"
                "inline void $class$::set$Upper$($type$ value) { _mf().$oneof$.set$Upper$(std::move(value)); }\n"
                "inline $type$& $class$::mutable$Upper$() { return _mf().$oneof$.mutable$Upper$(); }\n");
      } else if (m.isString) {
        p.Print(f,
                "inline const std::string& $class$::$member$() const { return _f().$oneof$.$member$(); }\n"
                "inline void $class$::set$Upper$(std::string value) { _mf().$oneof$.set$Upper$(std::move(value)); }\n");
      } else {
        p.Print(f,
                "inline $type$ $class$::$member$() const { return _f().$oneof$.$member$(); }\n"
                "inline void $class$::set$Upper$($type$ value) { _mf().$oneof$.set$Upper$(value); }\n");
      }
      continue;
    }
    if (m.isRepeated) {
      p.Print(f,
              "inline const $storage$& $class$::$member$() const { return _f().$member$; }\n"
              "inline void $class$::set$Upper$($storage$ values) { _mf().$member$ = std::move(values); }\n"
              "inline $storage$& $class$::mutable$Upper$() { return _mf().$member$; }\n");
    } else if (m.isMessage) {
      p.Print(f,
              "inline const $type$& $class$::$member$() const { return _f().$member$.get(); }\n"
              "inline bool $class$::has$Upper$() const { return _f().$member$.has(); }\n"
              "inline void $class$::set$Upper$($type$ value) { _mf().$member$.set(std::move(value)); }\n"
              "inline $type$& $class$::mutable$Upper$() { return _mf().$member$.mutableValue(); }\n"
              "inline void $class$::clear$Upper$() { _mf().$member$.clear(); }\n");
    } else if (m.isString) {
      p.Print(f,
              "inline const std::string& $class$::$member$() const { return _f().$member$; }\n"
              "inline void $class$::set$Upper$(std::string value) { _mf().$member$ = std::move(value); }\n");
    } else {
      p.Print(f,
              "inline $type$ $class$::$member$() const { return _f().$member$; }\n"
              "inline void $class$::set$Upper$($type$ value) { _mf().$member$ = value; }\n");
    }
  }
  p.Print("\n");
}

// ----- source -------------------------------------------------------------

void FileGenerator::writeSource(pb::io::Printer& p) {
  p.Print("// Generated by protoc-gen-quorvel from $file$. Do not edit.\n", "file", file_->name());
  p.Print("#include \"$base$.qv.h\"\n\nnamespace QuorvelAds {\n\n", "base", fileBase(file_));
  for (const pb::Descriptor* message : messages_) writeMessageSource(p, message);
  p.Print("}  // namespace QuorvelAds\n\nnamespace QuorvelAds::schema {\n\n");
  const std::string id = sanitizedFileId(file_);
  p.Print("std::span<const ::QuorvelAds::protobuf::MessageTypeInfo* const> messageTypesOf_$id$() {\n", "id", id);
  if (messages_.empty()) {
    p.Print("  return {};\n}\n\n");
  } else {
    p.Print("  static const ::QuorvelAds::protobuf::MessageTypeInfo* const types[] = {\n");
    // In declaration order, parents before their nested types.
    std::vector<const pb::Descriptor*> ordered;
    std::function<void(const pb::Descriptor*)> add = [&](const pb::Descriptor* m) {
      ordered.push_back(m);
      for (int i = 0; i < m->nested_type_count(); ++i) add(m->nested_type(i));
    };
    for (int i = 0; i < file_->message_type_count(); ++i) add(file_->message_type(i));
    for (const pb::Descriptor* m : ordered) p.Print("      &$class$::typeInfo(),\n", "class", qualifiedClass(m));
    p.Print("  };\n  return types;\n}\n\n");
  }
  p.Print("std::span<const ::QuorvelAds::protobuf::EnumTypeInfo> enumTypesOf_$id$() {\n", "id", id);
  if (enums_.empty()) {
    p.Print("  return {};\n}\n\n");
  } else {
    p.Print("  static constexpr ::QuorvelAds::protobuf::EnumTypeInfo types[] = {\n");
    for (const pb::EnumDescriptor* e : enums_) {
      p.Print("      ::QuorvelAds::protobuf::enumTypeInfoOf<$class$>(),\n", "class", qualifiedClass(e));
    }
    p.Print("  };\n  return types;\n}\n\n");
  }
  p.Print("}  // namespace QuorvelAds::schema\n");
}

void FileGenerator::writeMessageSource(pb::io::Printer& p, const pb::Descriptor* message) {
  const bool storage = usesStorage(message);
  Vars v = {{"class", className(message)},
            {"proto", message->full_name()},
            {"type", typeName(message)},
            {"storage", storage ? "true" : "false"}};
  p.Print(v, "// ----- $proto$\n\n");
  if (message->field_count() > 0) {
    p.Print(v, "static constexpr ::QuorvelAds::protobuf::FieldName k$class$Names[] = {\n");
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      p.Print("    {$number$, \"$name$\", \"$json$\"},\n", "number", std::to_string(field->number()), "name", field->name(),
              "json", field->json_name());
    }
    p.Print("};\n\n");
    v["names"] = "k" + className(message) + "Names";
  } else {
    v["names"] = "{}";
  }
  p.Print(v,
          "const ::QuorvelAds::protobuf::MessageTypeInfo& $class$::typeInfo() {\n"
          "  static constexpr ::QuorvelAds::protobuf::MessageTypeInfo type =\n"
          "      ::QuorvelAds::protobuf::makeMessageType<$class$>(\"$proto$\", \"$type$\", $names$, $storage$);\n"
          "  return type;\n"
          "}\n\n"
          "const $class$& $class$::defaultInstance() {\n"
          "  static const $class$* const instance = new $class$();\n"
          "  return *instance;\n"
          "}\n\n");
  writeEquality(p, message);
  writeTraverse(p, message);
  writeDecode(p, message);
  for (int i = 0; i < message->real_oneof_decl_count(); ++i) {
    const pb::OneofDescriptor* oneof = message->oneof_decl(i);
    p.Print("bool $class$::operator==(const $class$& other) const {\n"
            "  if (_value.index() != other._value.index()) return false;\n"
            "  switch (_value.index()) {\n",
            "class", oneofClassName(oneof));
    for (int j = 0; j < oneof->field_count(); ++j) {
      const FieldModel m = modelOf(oneof->field(j));
      const std::string i2 = std::to_string(variantIndex(oneof->field(j)));
      if (m.field->type() == pb::FieldDescriptor::TYPE_STRING) {
        p.Print("    case $i$: return ::QuorvelAds::protobuf::stringEqual(std::get<$i$>(_value), std::get<$i$>(other._value));\n",
                "i", i2);
      } else {
        p.Print("    case $i$: return std::get<$i$>(_value) == std::get<$i$>(other._value);\n", "i", i2);
      }
    }
    p.Print("    default: return true;\n  }\n}\n\n");
  }
}

void FileGenerator::writeEquality(pb::io::Printer& p, const pb::Descriptor* message) {
  const bool storage = usesStorage(message);
  Vars v = {{"class", className(message)}, {"fields", storage ? "_StorageClass" : "_Fields"}};
  // Fields in declaration order; the first difference ends the comparison.
  p.Print(v, "bool $class$::_fieldsEqual([[maybe_unused]] const $fields$& a, [[maybe_unused]] const $fields$& b) {\n  return true");
  std::set<const pb::OneofDescriptor*> oneofsDone;
  for (int i = 0; i < message->field_count(); ++i) {
    const pb::FieldDescriptor* field = message->field(i);
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      if (oneofsDone.insert(oneof).second) p.Print("\n      && a.$m$ == b.$m$", "m", oneofMember(oneof));
      continue;
    }
    const FieldModel m = modelOf(field);
    if (field->type() == pb::FieldDescriptor::TYPE_STRING) {
      p.Print(m.isRepeated ? "\n      && ::QuorvelAds::protobuf::stringsEqual(a.$m$, b.$m$)"
                           : "\n      && ::QuorvelAds::protobuf::stringEqual(a.$m$, b.$m$)",
              "m", m.member);
    } else {
      p.Print("\n      && a.$m$ == b.$m$", "m", m.member);
    }
  }
  p.Print(";\n}\n\n");
  if (storage) {
    p.Print(v,
            "bool $class$::operator==(const $class$& other) const {\n"
            "  // Values that share one storage object have equal fields.\n"
            "  return (_storage.get() == other._storage.get() || _fieldsEqual(*_storage, *other._storage)) &&\n"
            "         _unknownFields == other._unknownFields;\n"
            "}\n\n");
  } else {
    p.Print(v,
            "bool $class$::operator==(const $class$& other) const {\n"
            "  return _fieldsEqual(_fields, other._fields) && _unknownFields == other._unknownFields;\n"
            "}\n\n");
  }
}

void FileGenerator::writeTraverse(pb::io::Printer& p, const pb::Descriptor* message) {
  Vars v = {{"class", className(message)}};
  p.Print(v,
          "template <class V>\n"
          "V $class$::_traverse(V visitor) const {\n"
          "  [[maybe_unused]] const auto& f = _f();\n");
  for (const pb::FieldDescriptor* field : fieldsByNumber(message)) {
    const FieldModel m = modelOf(field);
    Vars f = {{"m", m.member}, {"n", std::to_string(field->number())}, {"kind", m.kindTag}};
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      // A member is visited when it is the current one, whatever its value.
      f["oneof"] = oneofMember(oneof);
      f["case"] = oneofLocalName(oneof) + "::Case::" + m.member;
      if (m.isMessage) {
        p.Print(f, "  if (f.$oneof$.currentCase() == $case$) visitor.visitMessage(f.$oneof$.$m$(), $n$);\n");
      } else {
        p.Print(f, "  if (f.$oneof$.currentCase() == $case$) visitor.visitSingular($kind$, f.$oneof$.$m$(), $n$);\n");
      }
      continue;
    }
    if (m.isRepeated) {
      if (m.isMessage) {
        p.Print(f, "  if (!f.$m$.empty()) visitor.visitRepeatedMessage(f.$m$, $n$);\n");
      } else if (m.isString) {
        p.Print(f, "  if (!f.$m$.empty()) visitor.visitRepeated($kind$, f.$m$, $n$);\n");
      } else {
        p.Print(f, "  if (!f.$m$.empty()) visitor.visitPacked($kind$, f.$m$, $n$);\n");
      }
    } else if (m.isMessage) {
      p.Print(f, "  if (f.$m$.has()) visitor.visitMessage(*f.$m$, $n$);\n");
    } else if (m.isString) {
      p.Print(f, "  if (!f.$m$.empty()) visitor.visitSingular($kind$, f.$m$, $n$);\n");
    } else if (m.isEnum) {
      p.Print(f, "  if (static_cast<int32_t>(f.$m$) != 0) visitor.visitSingular($kind$, f.$m$, $n$);\n");
    } else if (field->type() == pb::FieldDescriptor::TYPE_BOOL) {
      p.Print(f, "  if (f.$m$) visitor.visitSingular($kind$, f.$m$, $n$);\n");
    } else {
      // For floating point, -0.0 compares equal to 0 and is skipped; NaN is visited.
      p.Print(f, "  if (f.$m$ != 0) visitor.visitSingular($kind$, f.$m$, $n$);\n");
    }
  }
  p.Print("  if (!_unknownFields.empty()) visitor.visitUnknown(_unknownFields);\n  return visitor;\n}\n");
  for (const char* visitor : {"SizeVisitor", "WriteVisitor", "HashVisitor", "TextVisitor"}) {
    p.Print("template ::QuorvelAds::protobuf::$visitor$ $class$::_traverse(::QuorvelAds::protobuf::$visitor$) const;\n",
            "class", className(message), "visitor", visitor);
  }
  p.Print("\n");
}

void FileGenerator::writeDecode(pb::io::Printer& p, const pb::Descriptor* message) {
  Vars v = {{"class", className(message)}};
  // The position `p` stays in a register through the loop; a reader call that
  // fails returns null, which goes up at once (the reader keeps the reason).
  p.Print(v,
          "const uint8_t* $class$::_decodeFields(::QuorvelAds::protobuf::Reader& reader, const uint8_t* p) {\n"
          "  [[maybe_unused]] auto& f = _mf();\n"
          "  for (;;) {\n"
          "    uint32_t tag;\n"
          "    p = reader.readTag(p, tag);\n"
          "    switch (tag) {\n"
          "      case 0:  // the end of the range, or a tag that failed (p is null)\n"
          "        return p;\n");
  p.Indent();
  p.Indent();
  p.Indent();
  for (const pb::FieldDescriptor* field : fieldsByNumber(message)) {
    const FieldModel m = modelOf(field);
    Vars f = {{"m", m.member},
              {"Upper", m.upper},
              {"type", m.valueType},
              {"tag", std::to_string((field->number() << 3) | m.wireType)},
              {"packedTag", std::to_string((field->number() << 3) | 2)},
              {"name", field->name()}};
    if (const pb::OneofDescriptor* oneof = field->real_containing_oneof()) {
      f["oneof"] = oneofMember(oneof);
      // A member read while the oneof holds another replaces it: the last one wins.
      p.Print(f, "case $tag$: {  // $name$\n");
      if (m.isMessage) {
        // The same member merges; another member is replaced by a fresh value.
        p.Print("  p = $call$;\n", "call", m.readCall("f." + oneofMember(oneof) + ".mutable" + m.upper + "()"));
      } else {
        p.Print(f, "  $type$ value{};\n");
        p.Print("  p = $call$;\n  if (p == nullptr) return nullptr;\n", "call", m.readCall("value"));
        p.Print(f, m.isString ? "  f.$oneof$.set$Upper$(std::move(value));\n" : "  f.$oneof$.set$Upper$(value);\n");
      }
      p.Print("  break;\n}\n");
      continue;
    }
    if (m.isPackable) {
      p.Print(f, "case $tag$: {  // $name$, one element\n  $type$ value{};\n");
      p.Print("  p = $call$;\n  if (p == nullptr) return nullptr;\n", "call", m.readCall("value"));
      p.Print(f, "  f.$m$.push_back(value);\n  break;\n}\n");
      f["width"] = m.wireType == 1 ? "8" : m.wireType == 5 ? "4" : "0";
      p.Print(f,
              "case $packedTag$:  // $name$, packed\n"
              "  p = reader.readPacked(p, f.$m$, $width$,\n"
              "                        [](::QuorvelAds::protobuf::Reader& element, const uint8_t* q, $type$& value) {\n");
      p.Print("                          return $call$;\n                        });\n  break;\n", "call",
              m.readCall("value", "element", "q"));
    } else {
      p.Print(f, "case $tag$:  // $name$\n");
      p.Print("  p = $call$;\n  break;\n", "call", m.readCall("f." + m.member));
    }
  }
  p.Outdent();
  p.Outdent();
  p.Outdent();
  p.Print(
      "      default:\n"
      "        p = reader.keepUnknownField(p, tag, _unknownFields);\n"
      "        break;\n"
      "    }\n"
      "    if (p == nullptr) [[unlikely]] return nullptr;\n"
      "  }\n"
      "}\n\n");
}

}  // namespace

bool generateFile(const pb::FileDescriptor* file, pb::compiler::GeneratorContext* context, std::string* error) {
  FileGenerator generator(file, error);
  if (!generator.check()) return false;
  const std::string base = fileBase(file);
  {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(base + ".qv.h"));
    pb::io::Printer printer(out.get(), '$');
    generator.writeHeader(printer);
  }
  {
    std::unique_ptr<pb::io::ZeroCopyOutputStream> out(context->Open(base + ".qv.cpp"));
    pb::io::Printer printer(out.get(), '$');
    generator.writeSource(printer);
  }
  return true;
}

}  // namespace quorvel::generator
