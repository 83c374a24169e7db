#include "field_generators.h"

#include <algorithm>

#include "names.h"

namespace quorvel::generator {

void MemberNames::claim(const std::string& name) {
  if (!taken_.insert(name).second && error_.empty()) error_ = owner_ + ": two members are named " + name;
}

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

FieldGenerator::FieldGenerator(const pb::FieldDescriptor* field) : m_(modelOf(field)) {
  const pb::Descriptor* message = field->containing_type();
  vars_ = {{"member", m_.member},
           {"Upper", m_.upper},
           {"type", m_.valueType},
           {"storage", m_.storageType},
           {"proto", field->name()},
           {"number", std::to_string(field->number())},
           {"tag", std::to_string((field->number() << 3) | m_.wireType)},
           {"kind", m_.kindTag},
           {"class", className(message)},
           {"fields", className(message) + (usesStorage(message) ? "::_StorageClass" : "::_Fields")}};
}

void FieldGenerator::declareStorage(pb::io::Printer& p) const { print(p, "$storage$ $member$;\n"); }

void FieldGenerator::decode(pb::io::Printer& p) const {
  print(p, "case $tag$:  // $proto$\n");
  p.Print("  p = $call$;\n  break;\n", "call", m_.readCall("f." + m_.member));
}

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
  p.Print(v, "{offsetof($fields$, $member$), ::QuorvelAds::protobuf::MemberKind::$memberKind$, $type$},\n");
}

namespace {

// Numbers, bools and enumerations.
class ScalarField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void declare(pb::io::Printer& p, MemberNames& names) const override {
    print(p, "// $proto$ = $number$\n");
    declareMember(p, names, m_.member, "$type$ $member$() const;\n");
    declareMember(p, names, "set" + m_.upper, "void set$Upper$($type$ value);\n");
  }
  void define(pb::io::Printer& p) const override {
    print(p,
          "inline $type$ $class$::$member$() const { return _f().$member$; }\n"
          "inline void $class$::set$Upper$($type$ value) { _mf().$member$ = value; }\n");
  }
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
  const char* shape() const override { return "singular"; }
};

// Strings and bytes.
class StringField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void declare(pb::io::Printer& p, MemberNames& names) const override {
    print(p, "// $proto$ = $number$\n");
    declareMember(p, names, m_.member, "const std::string& $member$() const;\n");
    declareMember(p, names, "set" + m_.upper, "void set$Upper$(std::string value);\n");
  }
  void define(pb::io::Printer& p) const override {
    print(p,
          "inline const std::string& $class$::$member$() const { return _f().$member$; }\n"
          "inline void $class$::set$Upper$(std::string value) { _mf().$member$ = std::move(value); }\n");
  }
  void walk(pb::io::Printer& p) const override {
    print(p, "  if (!f.$member$.empty()) visitor.visitSingular($kind$, f.$member$, $number$);\n");
  }
  const char* memberKind() const override { return "string"; }

 private:
  const char* shape() const override { return "singular"; }
};

// A singular sub-message: absent until set.
class MessageField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void declare(pb::io::Printer& p, MemberNames& names) const override {
    print(p, "// $proto$ = $number$\n");
    declareMember(p, names, m_.member, "const $type$& $member$() const;\n");
    declareMember(p, names, "has" + m_.upper, "bool has$Upper$() const;\n");
    declareMember(p, names, "set" + m_.upper, "void set$Upper$($type$ value);\n");
    declareMember(p, names, "mutable" + m_.upper, "$type$& mutable$Upper$();\n");
    declareMember(p, names, "clear" + m_.upper, "void clear$Upper$();\n");
  }
  void define(pb::io::Printer& p) const override {
    print(p,
          "inline const $type$& $class$::$member$() const { return _f().$member$.get(); }\n"
          "inline bool $class$::has$Upper$() const { return _f().$member$.has(); }\n"
          "inline void $class$::set$Upper$($type$ value) { _mf().$member$.set(std::move(value)); }\n"
          "inline $type$& $class$::mutable$Upper$() { return _mf().$member$.mutableValue(); }\n"
          "inline void $class$::clear$Upper$() { _mf().$member$.clear(); }\n");
  }
  void walk(pb::io::Printer& p) const override {
    print(p, "  if (f.$member$.has()) visitor.visitMessage(*f.$member$, $number$);\n");
  }
  const char* memberKind() const override { return "message"; }

 private:
  const char* shape() const override { return "message"; }
};

// A list of numbers, bools, enumeration values, strings, bytes or messages.
// Lists of numbers, bools and enumeration values are packed on the wire and
// also read one record per element.
class RepeatedField final : public FieldGenerator {
 public:
  using FieldGenerator::FieldGenerator;

  void declare(pb::io::Printer& p, MemberNames& names) const override {
    print(p, "// $proto$ = $number$\n");
    declareMember(p, names, m_.member, "const $storage$& $member$() const;\n");
    declareMember(p, names, "set" + m_.upper, "void set$Upper$($storage$ values);\n");
    declareMember(p, names, "mutable" + m_.upper, "$storage$& mutable$Upper$();\n");
  }
  void define(pb::io::Printer& p) const override {
    print(p,
          "inline const $storage$& $class$::$member$() const { return _f().$member$; }\n"
          "inline void $class$::set$Upper$($storage$ values) { _mf().$member$ = std::move(values); }\n"
          "inline $storage$& $class$::mutable$Upper$() { return _mf().$member$; }\n");
  }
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
    if (!m_.isPackable) return FieldGenerator::decode(p);
    Vars v = vars_;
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
    if (m_.isString) return "strings";
    return m_.field->type() == pb::FieldDescriptor::TYPE_BOOL ? "bools" : "numbers";
  }

 private:
  const char* shape() const override {
    if (m_.isMessage) return "repeatedMessage";
    return m_.isString ? "repeated" : "packed";
  }
};

}  // namespace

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
  vars_["oneof"] = lowerCamel(oneof->name(), false);
  vars_["oneofClass"] = oneofClassName(oneof);
  vars_["case"] = oneofLocalName(oneof) + "::Case::" + m_.member;
  vars_["i"] = std::to_string(field->index_in_oneof() + 1);  // 0 is "no member"
  // How a value of the member is passed, returned, stored and defaulted.
  if (m_.isMessage) {
    vars_["get"] = "const " + m_.valueType + "&";
    vars_["param"] = m_.valueType;
    vars_["moved"] = "std::move(value)";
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
  vars_["emplace"].replace(vars_["emplace"].find("$i$"), 3, vars_["i"]);
}

const char* OneofMemberField::shape() const { return m_.isMessage ? "oneofMessage" : "oneofValue"; }

std::string OneofMemberField::alternative() const { return m_.isMessage ? m_.storageType : m_.valueType; }

void OneofMemberField::declare(pb::io::Printer& p, MemberNames& names) const {
  print(p, "// $proto$ = $number$ (a member of the oneof)\n");
  declareMember(p, names, m_.member, "$get$ $member$() const;\n");
  declareMember(p, names, "set" + m_.upper, "void set$Upper$($param$ value);\n");
  if (m_.isMessage) declareMember(p, names, "mutable" + m_.upper, "$type$& mutable$Upper$();\n");
}

void OneofMemberField::define(pb::io::Printer& p) const {
  print(p,
        "inline $get$ $class$::$member$() const { return _f().$oneof$.$member$(); }\n"
        "inline void $class$::set$Upper$($param$ value) { _mf().$oneof$.set$Upper$($moved$); }\n");
  if (m_.isMessage) print(p, "inline $type$& $class$::mutable$Upper$() { return _mf().$oneof$.mutable$Upper$(); }\n");
}

void OneofMemberField::walk(pb::io::Printer& p) const {
  // A member is visited when it is the selected one, whatever its value.
  if (m_.isMessage) {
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
    p.Print("  p = $call$;\n", "call", m_.readCall("f." + vars_.at("oneof") + ".mutable" + m_.upper + "()"));
  } else {
    print(p, "  $type$ value{};\n");
    p.Print("  p = $call$;\n  if (p == nullptr) return nullptr;\n", "call", m_.readCall("value"));
    print(p, "  f.$oneof$.set$Upper$($moved$);\n");
  }
  p.Print("  break;\n}\n");
}

void OneofMemberField::declareInOneof(pb::io::Printer& p, MemberNames& names) const {
  declareMember(p, names, m_.member, "  $get$ $member$() const;\n");
  declareMember(p, names, "set" + m_.upper, "  void set$Upper$($param$ value);\n");
  if (m_.isMessage) declareMember(p, names, "mutable" + m_.upper, "  $type$& mutable$Upper$();\n");
}

void OneofMemberField::defineInOneof(pb::io::Printer& p) const {
  print(p,
        "inline $get$ $oneofClass$::$member$() const {\n"
        "  if (const auto* value = std::get_if<$i$>(&_value)) return $unwrap$;\n"
        "  return $default$;\n"
        "}\n"
        "inline void $oneofClass$::set$Upper$($param$ value) { $emplace$; }\n");
  if (m_.isMessage) {
    print(p,
          "inline $type$& $oneofClass$::mutable$Upper$() {\n"
          "  if (_value.index() != $i$) _value.template emplace<$i$>();\n"
          "  return std::get<$i$>(_value).mutableValue();\n"
          "}\n");
  }
}

void OneofMemberField::compareInOneof(pb::io::Printer& p) const {
  if (m_.field->type() == pb::FieldDescriptor::TYPE_STRING) {
    print(p, "    case $i$: return ::QuorvelAds::protobuf::stringEqual(std::get<$i$>(_value), std::get<$i$>(other._value));\n");
  } else {
    print(p, "    case $i$: return std::get<$i$>(_value) == std::get<$i$>(other._value);\n");
  }
}

void OneofMemberField::selectInOneof(pb::io::Printer& p) const {
  print(p, "    case $number$:\n      if (const auto* value = std::get_if<$i$>(&_value)) return &$unwrap$;\n      return nullptr;\n");
}

}  // namespace quorvel::generator
