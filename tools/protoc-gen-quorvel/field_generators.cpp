/*
 * Writes the C++ for one protobuf field of a generated message. This covers the accessor
 * declarations and their inline definitions built from static Accessor tables, the storage member,
 * the decoder's switch cases for the field's tags, its rows in the field and member description
 * tables, and the walk code that visits set fields. makeFieldGenerator picks a subclass from the
 * field's model. OneofMemberField writes a oneof member both as message accessors that reach the
 * oneof object and as code of the oneof class itself. All text goes through pb::io::Printer with
 * $name$ placeholders filled from vars_; MemberNames catches name clashes and TypeTable numbers
 * the referenced types.
 */
#include "field_generators.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "names.h"

namespace quorvel::generator {

// Only the first clash is kept in error_; later duplicates leave the message as it is.
void MemberNames::claim(const std::string& name) {
  if (!taken_.insert(name).second && error_.empty()) error_ = owner_ + ": two members are named " + name;
}

// The search is linear, and a type not yet seen is appended, so indices follow the order of first
// use and never change: A, B, A gives 0, 1, 0.
int TypeTable::indexOf(const pb::Descriptor* message) {
  auto it = std::find(messages_.begin(), messages_.end(), message);
  if (it == messages_.end()) it = messages_.insert(it, message);
  return static_cast<int>(it - messages_.begin());
}

int TypeTable::indexOf(const pb::EnumDescriptor* enumType) {
  auto it = std::find(enums_.begin(), enums_.end(), enumType);
  if (it == enums_.end()) it = enums_.insert(it, enumType);
  return static_cast<int>(it - enums_.begin());
}

namespace {

// An empty prefix names the accessor after the member itself, and any other prefix is joined to
// Upper. For example {"set", "void", "$type$ value", false} gives "void set$Upper$($type$ value)",
// which the field's vars fill in later.
std::string signatureOf(const Accessor& accessor) {
  const std::string name = accessor.prefix[0] == '\0' ? "$member$" : std::string(accessor.prefix) + "$Upper$";
  return std::string(accessor.result) + " " + name + "(" + accessor.parameter + ")" +
         (accessor.isConst ? " const" : "");
}

}  // namespace

void declareAccessors(pb::io::Printer& p, MemberNames& names, const Vars& vars, std::span<const Accessor> accessors,
                      const char* indent) {
  for (const Accessor& accessor : accessors) {
    // The claimed name is built from the same vars as the printed one, so two fields whose
    // accessors come out with the same name are reported.
    names.claim(accessor.prefix[0] == '\0' ? vars.at("member") : accessor.prefix + vars.at("Upper"));
    p.Print(vars, (indent + signatureOf(accessor) + ";\n").c_str());
  }
}

void defineAccessors(pb::io::Printer& p, const Vars& vars, std::span<const Accessor> accessors) {
  for (const Accessor& accessor : accessors) {
    std::string signature = signatureOf(accessor);
    // Inserts the qualifier right after the result type and its space, found by length so that
    // types containing spaces work too: "const std::string& $member$() const" becomes "const
    // std::string& $owner$::$member$() const".
    signature.insert(std::strlen(accessor.result) + 1, "$owner$::");
    p.Print(vars, ("inline " + signature + " { " + accessor.body + " }\n").c_str());
  }
}

FieldGenerator::FieldGenerator(const pb::FieldDescriptor* field) : m_(modelOf(field)) {
  const pb::Descriptor* message = field->containing_type();
  // tag is the key the field's records start with: field 3 with wire type 2 gives (3 << 3) | 2 =
  // 26. fields names the struct whose offsets describe() and describeMember() take, which is
  // _StorageClass when usesStorage(message) holds.
  vars_ = {{"member", m_.member},
           {"Upper", m_.upper},
           {"type", m_.valueType},
           {"storage", m_.storageType},
           {"proto", field->name()},
           {"number", std::to_string(field->number())},
           {"tag", std::to_string((field->number() << 3) | m_.wireType)},
           {"kind", m_.kindTag},
           {"class", className(message)},
           {"owner", className(message)},
           {"fields", className(message) + (usesStorage(message) ? "::_StorageClass" : "::_Fields")}};
}

void FieldGenerator::declare(pb::io::Printer& p, MemberNames& names) const {
  print(p, m_.inOneof ? "// $proto$ = $number$ (a member of the oneof)\n" : "// $proto$ = $number$\n");
  declareAccessors(p, names, vars_, accessors());
}

void FieldGenerator::define(pb::io::Printer& p) const { defineAccessors(p, vars_, accessors()); }

void FieldGenerator::declareStorage(pb::io::Printer& p) const { print(p, "$storage$ $member$;\n"); }

void FieldGenerator::decode(pb::io::Printer& p) const {
  // One case per tag; the read call gets the member as its target, and its result replaces p.
  print(p, "case $tag$:  // $proto$\n");
  p.Print("  p = $call$;\n  break;\n", "call", m_.readCall("f." + m_.member));
}

// Every member of a oneof takes its offset from the shared oneof object, whose name is built the
// same way OneofMemberField builds it. type is a TypeTable index for message and enum fields and 0
// for the rest, and message fields print {} as their kind.
void FieldGenerator::describe(pb::io::Printer& p, TypeTable& types) const {
  Vars v = vars_;
  v["shape"] = shape();
  v["kindName"] = m_.isMessage ? "{}" : m_.kindName;
  v["index"] = std::to_string(m_.field->index());
  int type = 0;
  if (m_.isMessage) type = types.indexOf(m_.field->message_type());
  if (m_.isEnum) type = types.indexOf(m_.field->enum_type());
  v["type"] = std::to_string(type);
  v["offset"] = m_.inOneof ? lowerCamel(m_.field->real_containing_oneof()->name(), false) : m_.member;
  p.Print(v, "{$number$, offsetof($fields$, $offset$), $kindName$, ::QuorvelAds::protobuf::FieldShape::$shape$, $index$, $type$},\n");
}

void FieldGenerator::describeMember(pb::io::Printer& p, TypeTable& types) const {
  Vars v = vars_;
  v["memberKind"] = memberKind();
  v["type"] = std::to_string(m_.isMessage ? types.indexOf(m_.field->message_type()) : 0);
  // Lists of plain elements are copied as bytes: the size of one element.
  v["elementSize"] = std::string_view(memberKind()) == "numbers" ? "sizeof(" + m_.valueType + ")" : "0";
  p.Print(v, "{offsetof($fields$, $member$), ::QuorvelAds::protobuf::MemberKind::$memberKind$, $elementSize$, $type$},\n");
}

namespace {

// Numbers, bools and enumerations.
class ScalarField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  // Each branch skips the zero value, so only fields that differ from their default are visited;
  // an enumeration is cast to int32_t so that it can be compared with 0.
  void walk(pb::io::Printer& p) const override {
    // For floating point, -0.0 compares equal to 0 and is skipped; NaN is visited.
    if (m_.isEnum) {
      print(p, "  if (static_cast<int32_t>(f.$member$) != 0) visitor.visitSingular($kind$, f.$member$, $number$);\n");
    } else if (m_.field->type() == pb::FieldDescriptor::TYPE_BOOL) {
      print(p, "  if (f.$member$) visitor.visitSingular($kind$, f.$member$, $number$);\n");
    } else if (m_.field->cpp_type() == pb::FieldDescriptor::CPPTYPE_DOUBLE ||
               m_.field->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT) {
      print(p,
            "  if (::QuorvelAds::protobuf::differsFromZero(f.$member$)) "
            "visitor.visitSingular($kind$, f.$member$, $number$);\n");
    } else {
      print(p, "  if (f.$member$ != 0) visitor.visitSingular($kind$, f.$member$, $number$);\n");
    }
  }

 private:
  std::span<const Accessor> accessors() const override {
    // One static table serves every field of this kind; its placeholders are filled from each
    // field's vars_ when printed.
    static constexpr Accessor kAccessors[] = {
        {"", "$type$", "", true, "return _f().$member$;"},
        {"set", "void", "$type$ value", false, "_mf().$member$ = value;"},
    };
    return kAccessors;
  }
  const char* shape() const override { return "singular"; }
};

// Strings and bytes.
class StringField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void walk(pb::io::Printer& p) const override {
    print(p, "  if (!f.$member$.empty()) visitor.visitSingular($kind$, f.$member$, $number$);\n");
  }
  const char* memberKind() const override { return "string"; }

 private:
  std::span<const Accessor> accessors() const override {
    // The setter takes the string by value and moves it into the member.
    static constexpr Accessor kAccessors[] = {
        {"", "const std::string&", "", true, "return _f().$member$;"},
        {"set", "void", "std::string value", false, "_mf().$member$ = std::move(value);"},
    };
    return kAccessors;
  }
  const char* shape() const override { return "singular"; }
};

// A singular sub-message: absent until set.
class MessageField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void walk(pb::io::Printer& p) const override {
    // Presence decides, not content: a sub-message that is set but empty is still visited.
    print(p, "  if (f.$member$.has()) visitor.visitMessage(*f.$member$, $number$);\n");
  }
  const char* memberKind() const override { return "message"; }

 private:
  std::span<const Accessor> accessors() const override {
    static constexpr Accessor kAccessors[] = {
        {"", "const $type$&", "", true, "return _f().$member$.get();"},
        {"has", "bool", "", true, "return _f().$member$.has();"},
        {"set", "void", "$type$ value", false, "_mf().$member$.set(std::move(value));"},
        {"mutable", "$type$&", "", false, "return _mf().$member$.mutableValue();"},
        {"clear", "void", "", false, "_mf().$member$.clear();"},
    };
    return kAccessors;
  }
  const char* shape() const override { return "message"; }
};

// A list of numbers, bools, enumeration values, strings, bytes or messages.
// Lists of numbers, bools and enumeration values are packed on the wire and
// also read one record per element.
class RepeatedField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  // An empty list is never visited. Message lists go through visitRepeatedMessage, strings and
  // bytes through visitRepeated, and all other element types through visitPacked.
  void walk(pb::io::Printer& p) const override {
    if (m_.isMessage) {
      print(p, "  if (!f.$member$.empty()) visitor.visitRepeatedMessage(f.$member$, $number$);\n");
    } else if (m_.isString) {
      print(p, "  if (!f.$member$.empty()) visitor.visitRepeated($kind$, f.$member$, $number$);\n");
    } else {
      print(p, "  if (!f.$member$.empty()) visitor.visitPacked($kind$, f.$member$, $number$);\n");
    }
  }
  void decode(pb::io::Printer& p) const override {
    // A list that is not packable keeps the single case of the base class.
    if (!m_.isPackable) return FieldGenerator::decode(p);
    Vars v = vars_;
    // A packable list accepts both encodings. For field 4 with m_.wireType 0, tag (4 << 3) | 0 =
    // 32 reads one element, and packedTag (4 << 3) | 2 = 34 reads a whole packed block.
    v["packedTag"] = std::to_string((m_.field->number() << 3) | 2);
    v["kindName"] = m_.kindName;
    p.Print(v,
            "case $tag$:  // $proto$, one element\n"
            "  p = reader.readElement<$kindName$>(p, f.$member$);\n"
            "  break;\n"
            "case $packedTag$:  // $proto$, packed\n"
            "  p = reader.readPacked<$kindName$>(p, f.$member$);\n"
            "  break;\n");
  }
  const char* memberKind() const override {
    if (m_.isMessage) return "messages";
    return m_.isString ? "strings" : "numbers";
  }

 private:
  std::span<const Accessor> accessors() const override {
    static constexpr Accessor kAccessors[] = {
        {"", "const $storage$&", "", true, "return _f().$member$;"},
        {"set", "void", "$storage$ values", false, "_mf().$member$ = std::move(values);"},
        {"mutable", "$storage$&", "", false, "return _mf().$member$;"},
    };
    return kAccessors;
  }
  const char* shape() const override {
    if (m_.isMessage) return "repeatedMessage";
    return m_.isString ? "repeated" : "packed";
  }
};

}  // namespace

// isRepeated is checked first, so a repeated message or string field becomes a RepeatedField;
// isMessage is checked before isString.
std::unique_ptr<FieldGenerator> makeFieldGenerator(const pb::FieldDescriptor* field) {
  const FieldModel m = modelOf(field);
  if (m.isRepeated) return std::make_unique<RepeatedField>(field);
  if (m.isMessage) return std::make_unique<MessageField>(field);
  if (m.isString) return std::make_unique<StringField>(field);
  return std::make_unique<ScalarField>(field);
}

// ----- oneof members

OneofMemberField::OneofMemberField(const pb::FieldDescriptor* field) : FieldGenerator(field) {
  const pb::OneofDescriptor* oneof = field->real_containing_oneof();
  // The oneof object's member name, built the same way describe() builds its offset.
  vars_["oneof"] = lowerCamel(oneof->name(), false);
  vars_["oneofClass"] = oneofClassName(oneof);
  vars_["case"] = oneofLocalName(oneof) + "::Case::" + m_.member;
  // The variant index of this member, so the member with index_in_oneof 0 is alternative 1.
  vars_["i"] = std::to_string(field->index_in_oneof() + 1);  // 0 is "no member"
  // How a value of the member is passed, returned, stored and defaulted.
  if (m_.isMessage) {
    vars_["get"] = "const " + m_.valueType + "&";
    vars_["param"] = m_.valueType;
    vars_["moved"] = "std::move(value)";
    // A message member is first emplaced as its empty storage wrapper and then set, because the
    // stored alternative is the wrapper.
    vars_["emplace"] = "_value.template emplace<$i$>().set(std::move(value))";
    vars_["unwrap"] = "value->get()";
    vars_["default"] = m_.valueType + "::defaultInstance()";
  } else if (m_.isString) {
    vars_["get"] = "const std::string&";
    vars_["param"] = "std::string";
    vars_["moved"] = "std::move(value)";
    vars_["emplace"] = "_value.template emplace<$i$>(std::move(value))";
    vars_["unwrap"] = "*value";
    vars_["default"] = "::QuorvelAds::protobuf::emptyString()";
  } else {
    vars_["get"] = m_.valueType;
    vars_["param"] = m_.valueType;
    vars_["moved"] = "value";
    vars_["emplace"] = "_value.template emplace<$i$>(value)";
    vars_["unwrap"] = "*value";
    vars_["default"] = m_.valueType + "{}";
  }
  // The $i$ inside the emplace text is replaced here by the index itself; for example, the member
  // at index_in_oneof 1 of a number type gives _value.template emplace<2>(value).
  vars_["emplace"].replace(vars_["emplace"].find("$i$"), 3, vars_["i"]);
}

const char* OneofMemberField::shape() const { return m_.isMessage ? "oneofMessage" : "oneofValue"; }

// The variant alternative: the storage wrapper for message members and the plain value type
// otherwise.
std::string OneofMemberField::alternative() const { return m_.isMessage ? m_.storageType : m_.valueType; }

std::span<const Accessor> OneofMemberField::accessors() const {
  // In the message, each reaches the oneof object; a message member also
  // has a mutable accessor.
  static constexpr Accessor kAccessors[] = {
      {"", "$get$", "", true, "return _f().$oneof$.$member$();"},
      {"set", "void", "$param$ value", false, "_mf().$oneof$.set$Upper$($moved$);"},
      {"mutable", "$type$&", "", false, "return _mf().$oneof$.mutable$Upper$();"},
  };
  return std::span(kAccessors).first(m_.isMessage ? 3 : 2);
}

void OneofMemberField::walk(pb::io::Printer& p) const {
  // A member is visited when it is the selected one, whatever its value.
  if (m_.isMessage) {
    // Unlike ScalarField, the value is not checked: a selected member holding 0 or an empty string
    // is still visited.
    print(p, "  if (f.$oneof$.currentCase() == $case$) visitor.visitMessage(f.$oneof$.$member$(), $number$);\n");
  } else {
    print(p, "  if (f.$oneof$.currentCase() == $case$) visitor.visitSingular($kind$, f.$oneof$.$member$(), $number$);\n");
  }
}

void OneofMemberField::decode(pb::io::Printer& p) const {
  // A member read while the oneof holds another replaces it: the last one
  // wins. The same message member merges; another is replaced by a fresh value.
  print(p, "case $tag$: {  // $proto$\n");
  if (m_.isMessage) {
    // A member that was not the selected one is made here: the reader charges
    // its block to the memory budget.
    print(p,
          "  const bool made = f.$oneof$.currentCase() != $case$;\n"
          "  p = reader.readMessage(p, f.$oneof$.mutable$Upper$(), made);\n");
  } else {
    // The value is read into a local and set only after the read succeeds; a failed read returns
    // nullptr and leaves the oneof as it was.
    print(p, "  $type$ value{};\n");
    p.Print("  p = $call$;\n  if (p == nullptr) return nullptr;\n", "call", m_.readCall("value"));
    print(p, "  f.$oneof$.set$Upper$($moved$);\n");
  }
  p.Print("  break;\n}\n");
}

void OneofMemberField::declareInOneof(pb::io::Printer& p, MemberNames& names) const {
  // The oneof's accessors have the message's signatures.
  declareAccessors(p, names, vars_, accessors(), "  ");
}

// The getter returns the member's default while another member, or none, is selected: a message's
// defaultInstance(), an empty string, or a value-initialized number.
void OneofMemberField::defineInOneof(pb::io::Printer& p) const {
  print(p,
        "inline $get$ $oneofClass$::$member$() const {\n"
        "  if (const auto* value = std::get_if<$i$>(&_value)) return $unwrap$;\n"
        "  return $default$;\n"
        "}\n"
        "inline void $oneofClass$::set$Upper$($param$ value) { $emplace$; }\n");
  // mutable switches the oneof to this member with a fresh value when another member was selected,
  // which drops that member.
  if (m_.isMessage) {
    print(p,
          "inline $type$& $oneofClass$::mutable$Upper$() {\n"
          "  if (_value.index() != $i$) _value.template emplace<$i$>();\n"
          "  return std::get<$i$>(_value).mutableValue();\n"
          "}\n");
  }
}

// Cases are by variant index; only TYPE_STRING uses stringEqual, while bytes and all other types
// compare with ==.
void OneofMemberField::compareInOneof(pb::io::Printer& p) const {
  if (m_.field->type() == pb::FieldDescriptor::TYPE_STRING) {
    print(p, "    case $i$: return ::QuorvelAds::protobuf::stringEqual(std::get<$i$>(_value), std::get<$i$>(other._value));\n");
  } else {
    print(p, "    case $i$: return std::get<$i$>(_value) == std::get<$i$>(other._value);\n");
  }
}

void OneofMemberField::selectInOneof(pb::io::Printer& p) const {
  // Cases here are by field number, not variant index. The result points to the held value (the
  // wrapper's get() for a message), or is nullptr when this member is not selected.
  print(p, "    case $number$:\n      if (const auto* value = std::get_if<$i$>(&_value)) return &$unwrap$;\n      return nullptr;\n");
}

}  // namespace quorvel::generator
