// How the SDK reads the values a page posts (ScriptMessage.h) as the types it
// expects. A value that does not read as the asked type counts as missing:
// - bool, string, dictionary: only their own kinds, through DynamicValue's
//   accessors (a number 1 or the string "true" is no bool);
// - integer: an integer, or a double that is integral and within 64 bits;
// - number (double): any number, integers included;
// - list of strings: a list whose every element is a string (an empty list
//   counts);
// - URL: a text of at most kPageURLByteLimit bytes (InputLimits.h) that
//   parses as a URL (URL.h); a longer text is not even parsed.
//
// The size of a value, by which a message too large to take is refused
// before any of it is copied: the bytes of its texts (strings and dictionary
// keys) and 8 bytes for each value in it (the value itself, every element of
// a list, every value of a dictionary), about what the script wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

std::optional<std::int64_t> scriptInteger(const DynamicValue& value);
std::optional<double> scriptNumber(const DynamicValue& value);
std::optional<std::vector<std::string>> scriptStringList(const DynamicValue& value);
std::optional<URL> scriptURL(std::string_view text);

// Whether the size of `value` is at most `byteLimit`. It stops counting as
// soon as the size passes the limit, so its time and memory are bounded by
// the limit whatever the value holds; a value that nests no list or
// dictionary in its own (a dictionary of texts and numbers) takes none.
bool scriptValueFits(const DynamicValue& value, std::size_t byteLimit);

}  // namespace QuorvelAds
