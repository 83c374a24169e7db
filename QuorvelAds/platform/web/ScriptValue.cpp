#include "QuorvelAds/platform/web/ScriptValue.h"

#include <cmath>

namespace QuorvelAds {

std::optional<std::int64_t> scriptInteger(const DynamicValue& value) {
  if (const auto number = value.int32Value()) return *number;
  if (const auto number = value.int64Value()) return *number;
  if (const auto number = value.doubleValue()) {
    // -2^63 and 2^63 are exact doubles; NaN fails the range test.
    if (*number >= -0x1p63 && *number < 0x1p63 && std::trunc(*number) == *number) {
      return static_cast<std::int64_t>(*number);
    }
  }
  return std::nullopt;
}

std::optional<double> scriptNumber(const DynamicValue& value) {
  if (const auto number = value.int32Value()) return *number;
  if (const auto number = value.int64Value()) return static_cast<double>(*number);
  return value.doubleValue();
}

std::optional<std::vector<std::string>> scriptStringList(const DynamicValue& value) {
  const DynamicValue::List* list = value.listValue();
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(list->size());
  for (const DynamicValue& element : *list) {
    const std::string* string = element.stringValue();
    if (string == nullptr) return std::nullopt;
    strings.push_back(*string);
  }
  return strings;
}

}  // namespace QuorvelAds
