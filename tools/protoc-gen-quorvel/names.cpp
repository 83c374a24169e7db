/*
 * Derives every generated identifier from schema names. Type names join a package prefix and any
 * parents with "_" or ".". Field, oneof and enum value names are converted to lower camel case and
 * receive a "_p" suffix when they hit a reserved word. Explicit member options take precedence
 * over the derived field and enum value names.
 */
#include "names.h"

#include <cctype>
#include <set>

#include "options.h"

namespace quorvel::generator {

namespace {

// Words of the language, and macros a standard library may define, that no
// generated identifier may take.
const std::set<std::string>& languageReserved() {
  static const std::set<std::string> words = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
      "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
      "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
      "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
      "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
      "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
      "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
      "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
      "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
      "volatile", "wchar_t", "while", "xor", "xor_eq", "final", "override", "import", "module",
      // Macros of the C library.
      "assert", "errno", "stdin", "stdout", "stderr", "major", "minor", "makedev", "offsetof", "NULL",
      "EOF", "unix", "linux",
  };
  return words;
}

// Names of the message interface itself, which a field member must not take;
// "description" follows the convention of the schema's member names.
const std::set<std::string>& messageReserved() {
  static const std::set<std::string> words = {
      "description", "debugDescription", "isInitialized", "encodedSize", "serializedBytes", "decode",
      "fromBytes", "isEqualTo", "hashInto", "hashValue", "textFormatString", "protoMessageName",
      "unknownFields", "setUnknownFields", "mutableUnknownFields", "typeInfo", "defaultInstance",
      "self",
  };
  return words;
}

// True when there is no lowercase letter, which holds for digits alone and for the empty string.
bool isUpperWord(const std::string& s) {
  for (char c : s) {
    if (std::islower(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Each dot-separated part is capitalized and followed by "_": "ads.v1" becomes "Ads_V1_". An empty
// package gives "".
std::string packagePrefix(const pb::FileDescriptor* file) {
  std::string out;
  bool startWord = true;
  for (char c : file->package()) {
    if (c == '.') {
      out += '_';
      startWord = true;
    } else {
      out += startWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      startWord = false;
    }
  }
  if (!out.empty()) out += '_';
  return out;
}

std::string nestedTypeName(const std::string& protoName, bool isEnum) {
  static const std::set<std::string> reserved = {"Data", "Type", "Protocol"};
  // Only nested names are changed: a nested enum "Type" becomes "TypeEnum", and a nested message
  // "Data" becomes "DataMessage".
  if (reserved.count(protoName)) return protoName + (isEnum ? "Enum" : "Message");
  return protoName;
}

namespace {
template <class D>
std::string joinedName(const D* d, const std::string& separator) {
  const pb::Descriptor* parent = d->containing_type();
  // Recursion moves up through the containing messages, so only the innermost name can be treated
  // as an enum. For Inner inside Outer in package "ads.v1", className gives "Ads_V1_Outer_Inner"
  // and typeName gives "Ads_V1_Outer.Inner".
  if (parent == nullptr) return packagePrefix(d->file()) + d->name();
  return joinedName(parent, separator) + separator + nestedTypeName(d->name(), std::is_same_v<D, pb::EnumDescriptor>);
}
}  // namespace

std::string className(const pb::Descriptor* message) { return joinedName(message, "_"); }
std::string className(const pb::EnumDescriptor* enumType) { return joinedName(enumType, "_"); }
std::string typeName(const pb::Descriptor* message) { return joinedName(message, "."); }
std::string typeName(const pb::EnumDescriptor* enumType) { return joinedName(enumType, "."); }

std::string localName(const pb::Descriptor* message) {
  // A top-level type is aliased under its full class name, and a nested one under its adjusted
  // short name.
  return message->containing_type() ? nestedTypeName(message->name(), false) : className(message);
}
std::string localName(const pb::EnumDescriptor* enumType) {
  return enumType->containing_type() ? nestedTypeName(enumType->name(), true) : className(enumType);
}

std::string oneofLocalName(const pb::OneofDescriptor* oneof) {
  // Example: "ad_format" becomes "adFormat", then "AdFormat", then "OneOf_AdFormat"; "creative_id"
  // ends as "OneOf_CreativeID".
  return "OneOf_" + upperFirst(lowerCamel(oneof->name(), true));
}
std::string oneofClassName(const pb::OneofDescriptor* oneof) {
  return className(oneof->containing_type()) + "_" + oneofLocalName(oneof);
}

std::string lowerCamel(const std::string& protoName, bool lowerFirst) {
  static const std::set<std::string> upperWords = {"id", "url", "http", "https"};
  std::string name = protoName;
  if (lowerFirst) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string out;
  size_t start = 0;
  bool first = true;
  // The `<=` test lets the last word be read. Setting start past the end then stops the loop, and
  // the empty words left by doubled or leading underscores are skipped.
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string::npos) end = name.size();
    std::string word = name.substr(start, end - start);
    if (!word.empty()) {
      if (first) {
        // The first word keeps its case, so without lowerFirst "Ad_url" becomes "AdURL".
        out += word;
      } else if (upperWords.count(word)) {
        for (char c : word) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      } else {
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        out += word.substr(1);
      }
      first = false;
    }
    start = end + 1;
  }
  // A letter right after a digit starts a new word: l480x320 -> l480X320.
  for (size_t i = 1; i < out.size(); ++i) {
    // This also applies inside the first word and to words in the upper list.
    if (std::isdigit(static_cast<unsigned char>(out[i - 1])) && std::isalpha(static_cast<unsigned char>(out[i]))) {
      out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

std::string fieldMemberName(const pb::FieldDescriptor* field) {
  if (auto name = memberOption(field)) return *name;
  // Names with no lowercase letter are lowered first, so "MAX_SIZE" becomes "maxSize", while
  // "maxSize" is kept as is. A reserved result such as "class" or "description" receives "_p".
  std::string name = lowerCamel(field->name(), isUpperWord(field->name()));
  if (languageReserved().count(name) || messageReserved().count(name)) name += "_p";
  return name;
}

std::string enumValueMemberName(const pb::EnumValueDescriptor* value) {
  if (auto name = valueMemberOption(value)) return *name;
  return lowerCamel(value->name(), true);
}

std::string enumValueIdentifier(const pb::EnumValueDescriptor* value) {
  std::string name = enumValueMemberName(value);
  // Only language words are avoided here; the message interface names are not checked for enum
  // values.
  if (languageReserved().count(name)) name += "_p";
  return name;
}

std::string upperFirst(const std::string& name) {
  if (name.empty()) return name;
  std::string out = name;
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string fileBase(const pb::FileDescriptor* file) {
  const std::string& name = file->name();
  // Strips a trailing ".proto": "ads/v1/ad.proto" becomes "ads/v1/ad". A name that is exactly
  // ".proto" is returned unchanged.
  return name.size() > 6 && name.compare(name.size() - 6, 6, ".proto") == 0 ? name.substr(0, name.size() - 6) : name;
}

}  // namespace quorvel::generator
