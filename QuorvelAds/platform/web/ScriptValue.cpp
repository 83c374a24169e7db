#include "QuorvelAds/platform/web/ScriptValue.h"

#include <algorithm>
#include <cmath>

#include "QuorvelAds/platform/InputLimits.h"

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
  // Checked before anything is copied: a list that does not count copies nothing.
  const auto isString = [](const DynamicValue& element) { return element.stringValue() != nullptr; };
  if (!std::all_of(list->begin(), list->end(), isString)) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(list->size());
  for (const DynamicValue& element : *list) strings.push_back(*element.stringValue());
  return strings;
}

std::optional<URL> scriptURL(std::string_view text) {
  if (text.size() > kPageURLByteLimit) return std::nullopt;
  return URL::parse(text);
}

bool scriptValueFits(const DynamicValue& value, std::size_t byteLimit) {
  constexpr std::size_t kBytesPerValue = 8;
  std::size_t size = 0;
  const auto add = [&](std::size_t bytes) {
    if (bytes > byteLimit - size) return false;
    size += bytes;
    return true;
  };
  // Lists and dictionaries nested in the value whose contents are still to
  // count. Each is counted before it is kept here, so this holds at most
  // byteLimit / 8 of them, and nesting of any depth takes no stack. The
  // value's own contents are counted where they lie: a value of one level
  // (a page's message of texts and numbers) is measured without memory.
  std::vector<const DynamicValue*> pending;
  const auto take = [&](const DynamicValue& element) {
    if (!add(kBytesPerValue)) return false;
    if (const std::string* text = element.stringValue()) return add(text->size());
    if (element.listValue() != nullptr || element.dictionaryValue() != nullptr) pending.push_back(&element);
    return true;
  };
  const auto takeContents = [&](const DynamicValue& container) {
    if (const DynamicValue::List* list = container.listValue()) {
      for (const DynamicValue& element : *list) {
        if (!take(element)) return false;
      }
    } else if (const DynamicValue::Dictionary* dictionary = container.dictionaryValue()) {
      for (const auto& [key, element] : *dictionary) {
        if (!add(key.size()) || !take(element)) return false;
      }
    }
    return true;
  };
  if (!add(kBytesPerValue)) return false;
  if (const std::string* text = value.stringValue()) return add(text->size());
  if (!takeContents(value)) return false;
  while (!pending.empty()) {
    const DynamicValue& next = *pending.back();
    pending.pop_back();
    if (!takeContents(next)) return false;
  }
  return true;
}

}  // namespace QuorvelAds
