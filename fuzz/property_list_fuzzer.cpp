// Property lists in XML or binary form, as an Info.plist holds them: any
// bytes are read or refused, never more; what is read nests no deeper than
// the limit, and its strings and keys are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "QuorvelAds/platform/PropertyList.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace {

using QuorvelAds::PlistValue;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// Walks the tree, counting the containers around each value.
void checkValue(const PlistValue& value, int depth) {
  if (const std::string* text = value.asString()) check(QuorvelAds::protobuf::isValidUTF8(*text));
  if (const QuorvelAds::PlistArray* array = value.asArray()) {
    check(depth < QuorvelAds::kPropertyListDepthLimit);
    for (const PlistValue& item : *array) checkValue(item, depth + 1);
  }
  if (const QuorvelAds::PlistDictionary* dictionary = value.asDictionary()) {
    check(depth < QuorvelAds::kPropertyListDepthLimit);
    for (const auto& [key, item] : *dictionary) {
      check(QuorvelAds::protobuf::isValidUTF8(key));
      checkValue(item, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<PlistValue> root = QuorvelAds::parsePropertyList(std::span(data, size));
  if (root) checkValue(*root, 0);
  return 0;
}
