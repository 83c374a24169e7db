// How the SDK reads the values a page posts (ScriptMessage.h) as the types it
// expects. A value that does not read as the asked type counts as missing:
// - bool, string, dictionary: only their own kinds, through DynamicValue's
//   accessors (a number 1 or the string "true" is no bool);
// - integer: an integer, or a double that is integral and within 64 bits;
// - number (double): any number, integers included;
// - list of strings: a list whose every element is a string (an empty list
//   counts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds {

std::optional<std::int64_t> scriptInteger(const DynamicValue& value);
std::optional<double> scriptNumber(const DynamicValue& value);
std::optional<std::vector<std::string>> scriptStringList(const DynamicValue& value);

}  // namespace QuorvelAds
