// Integers from the texts and dynamic values that ads and creatives carry.
//
// A decimal text is an optional sign ("+" or "-") and one or more digits,
// nothing else: no spaces, no base prefix, no fraction. An empty text, or one
// beyond the target's range, has no value.
//
// A dynamic value counts as an integer when it is a number that the target
// holds exactly: a 32-bit or 64-bit integer in range, or a double without a
// fractional part in range. Booleans and texts are not numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds {

std::optional<std::int32_t> decimalInt32(std::string_view text);
std::optional<std::int64_t> decimalInt64(std::string_view text);

std::optional<std::int32_t> exactInt32(const DynamicValue& value);
std::optional<std::int64_t> exactInt64(const DynamicValue& value);

}  // namespace QuorvelAds
