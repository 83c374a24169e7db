/*
 * Generates the C++ for one proto oneof: a class holding a std::variant of std::monostate plus one
 * alternative per member, the owning message's accessors for the oneof as a whole, and the runtime
 * lookup of its selected member. Every writer prints with the same `vars_` substitutions, built
 * once in the constructor. Each member's own declarations, comparisons and cases come from its
 * OneofMemberField, always visited in `members_` order. Variant index and the `kCases` table both
 * depend on that order, so it must stay the same across writeClass and defineClass.
 */
#include "oneof_generator.h"

#include "names.h"

namespace quorvel::generator {

OneofGenerator::OneofGenerator(const pb::OneofDescriptor* oneof, std::vector<const OneofMemberField*> members)
    : oneof_(oneof), members_(std::move(members)) {
  // The oneof's member name is also the base of the message accessors (`mutable`, `set`, `clear` +
  // upper-cased form).
  const std::string member = lowerCamel(oneof->name(), false);
  vars_ = {{"oneofClass", oneofClassName(oneof)},
           {"local", oneofLocalName(oneof)},
           {"member", member},
           {"Upper", upperFirst(member)},
           {"proto", oneof->name()},
           {"full", oneof->full_name()},
           {"class", className(oneof->containing_type())}};
}

void OneofGenerator::writeClass(pb::io::Printer& p, MemberNames& names) const {
  p.Print(vars_,
          "// The oneof $full$: no member, or exactly one member with its value.\n"
          "class $oneofClass$ {\n"
          " public:\n"
          "  // Each case is the field number of its member.\n"
          "  enum class Case : uint32_t {\n"
          "    none = 0,\n");
  // Case values are field numbers rather than positions, so `none = 0` can never clash with a
  // member, since proto field numbers start at 1.
  for (const OneofMemberField* member : members_) {
    p.Print("    $member$ = $number$,\n", "member", fieldMemberName(member->field()), "number",
            std::to_string(member->field()->number()));
  }
  p.Print(vars_,
          "  };\n\n"
          "  Case currentCase() const;\n"
          "  bool hasValue() const { return _value.index() != 0; }\n"
          "  void clear() { _value.template emplace<0>(); }\n\n");
  // Index 0 is the empty state, which `hasValue` and `clear` rely on; member i in `members_` sits
  // at index i + 1.
  std::string variant = "std::variant<std::monostate";
  for (const OneofMemberField* member : members_) {
    member->declareInOneof(p, names);
    variant += ", " + member->alternative();
  }
  p.Print(vars_,
          "\n  bool operator==(const $oneofClass$& other) const;\n"
          "  // The value of the member numbered `number` when it is the selected one.\n"
          "  const void* _selected(uint32_t number) const;\n\n"
          " private:\n");
  p.Print("  $variant$> _value;\n};\n\n", "variant", variant);
}

void OneofGenerator::defineClass(pb::io::Printer& p) const {
  // `kCases` maps variant index to Case: members numbered 7 then 3 give {none, m7, m3}, so index 2
  // yields the Case for field 3.
  p.Print(vars_, "inline $oneofClass$::Case $oneofClass$::currentCase() const {\n  static constexpr Case kCases[] = {Case::none");
  for (const OneofMemberField* member : members_) p.Print(", Case::$m$", "m", fieldMemberName(member->field()));
  p.Print("};\n  return kCases[_value.index()];\n}\n");
  for (const OneofMemberField* member : members_) member->defineInOneof(p);
  p.Print("\n");
}

void OneofGenerator::writeSource(pb::io::Printer& p) const {
  // Differing indices mean different members, or one side empty, so they are unequal before any
  // value is compared.
  p.Print(vars_,
          "bool $oneofClass$::operator==(const $oneofClass$& other) const {\n"
          "  if (_value.index() != other._value.index()) return false;\n"
          "  switch (_value.index()) {\n");
  for (const OneofMemberField* member : members_) member->compareInOneof(p);
  // The default covers index 0, where both sides are empty and thus equal.
  p.Print(vars_,
          "    default: return true;\n"
          "  }\n"
          "}\n\n"
          "const void* $oneofClass$::_selected(uint32_t number) const {\n"
          "  switch (number) {\n");
  for (const OneofMemberField* member : members_) member->selectInOneof(p);
  // Numbers not belonging to this oneof fall through to null.
  p.Print("    default: return nullptr;\n  }\n}\n\n");
}

void OneofGenerator::declare(pb::io::Printer& p, MemberNames& names) const {
  p.Print(vars_, "// oneof $proto$\n");
  names.claim(vars_.at("member"));
  names.claim("mutable" + vars_.at("Upper"));
  names.claim("set" + vars_.at("Upper"));
  names.claim("clear" + vars_.at("Upper"));
  p.Print(vars_,
          "const $local$& $member$() const;\n"
          "$local$& mutable$Upper$();\n"
          "void set$Upper$($local$ value);\n"
          "void clear$Upper$();\n");
}

void OneofGenerator::define(pb::io::Printer& p) const {
  p.Print(vars_,
          "inline const $oneofClass$& $class$::$member$() const { return _f().$member$; }\n"
          "inline $oneofClass$& $class$::mutable$Upper$() { return _mf().$member$; }\n"
          "inline void $class$::set$Upper$($oneofClass$ value) { _mf().$member$ = std::move(value); }\n"
          "inline void $class$::clear$Upper$() { _mf().$member$.clear(); }\n");
}

void OneofGenerator::declareStorage(pb::io::Printer& p) const { p.Print(vars_, "$local$ $member$;\n"); }

void OneofGenerator::describe(pb::io::Printer& p) const {
  Vars v = vars_;
  // The offset is taken in whichever struct holds the message's fields, `_StorageClass` when the
  // message uses storage and `_Fields` otherwise.
  v["fields"] = vars_.at("class") + (usesStorage(oneof_->containing_type()) ? "::_StorageClass" : "::_Fields");
  p.Print(v, "    ::QuorvelAds::protobuf::oneofEntry<$oneofClass$>(offsetof($fields$, $member$)),\n");
}

void OneofGenerator::select(pb::io::Printer& p) const {
  // Every member number falls through to a single return, so the oneof's `_selected` decides
  // whether that member is the selected one.
  for (const OneofMemberField* member : members_) {
    p.Print("    case $number$:\n", "number", std::to_string(member->field()->number()));
  }
  p.Print(vars_, "      return f.$member$._selected(number);\n");
}

}  // namespace quorvel::generator
