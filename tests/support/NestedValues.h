// Values nested deeper than a recursive walk would have stack for, as a page
// may post them, built and measured level by level.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds::testing {

// `innermost` inside `depth` levels: alternately a dictionary with the one
// key `key` and a list of one element, a dictionary innermost.
inline DynamicValue nestedValue(std::size_t depth, DynamicValue innermost, const std::string& key = "k") {
  DynamicValue value = std::move(innermost);
  for (std::size_t level = depth; level > 0; --level) {
    if (level % 2 == 1) {
      DynamicValue::Dictionary dictionary;
      dictionary.set(key, std::move(value));
      value = std::move(dictionary);
    } else {
      DynamicValue::List list;
      list.push_back(std::move(value));
      value = std::move(list);
    }
  }
  return value;
}

// How many levels of one-element lists and one-entry dictionaries lie around
// a value, and that value.
struct Nesting {
  std::size_t depth = 0;
  const DynamicValue* innermost = nullptr;
};

inline Nesting nestingOf(const DynamicValue& value) {
  Nesting nesting{0, &value};
  for (;;) {
    const DynamicValue::List* list = nesting.innermost->listValue();
    const DynamicValue::Dictionary* dictionary = nesting.innermost->dictionaryValue();
    if (list != nullptr && list->size() == 1) {
      nesting.innermost = &list->front();
    } else if (dictionary != nullptr && dictionary->size() == 1) {
      nesting.innermost = &dictionary->begin()->second;
    } else {
      return nesting;
    }
    ++nesting.depth;
  }
}

}  // namespace QuorvelAds::testing
