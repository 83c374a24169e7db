/*
 * Turns strict decimal texts into 32- or 64-bit integers, and dynamic values into integers only
 * when nothing is lost; exactInt32 range-checks the result of exactInt64.
 */
#include "QuorvelAds/services/IntegerConversion.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "QuorvelAds/core/CheckedConversion.h"

namespace QuorvelAds {

namespace {

template <class Int>
std::optional<Int> decimal(std::string_view text) {
  // from_chars takes a "-" but no "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // With the "+" stripped, from_chars would accept a following "-", so "+-5" is refused here.
    if (text.starts_with('-')) return std::nullopt;
  }
  Int value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Trailing text fails too: for "12a" parsing stops at "a", so stop differs from end; an empty
  // text gives invalid_argument.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> decimalInt32(std::string_view text) { return decimal<std::int32_t>(text); }

std::optional<std::int64_t> decimalInt64(std::string_view text) { return decimal<std::int64_t>(text); }

std::optional<std::int64_t> exactInt64(const DynamicValue& value) {
  switch (value.kind()) {
    case DynamicValue::Kind::int32: return *value.int32Value();
    case DynamicValue::Kind::int64: return *value.int64Value();
    case DynamicValue::Kind::real: {
      const double number = *value.doubleValue();
      const std::optional<std::int64_t> truncated = truncatedInt64(number);
      // Rejects fractions: 3.5 truncates to 3, which converts back to 3.0, not 3.5.
      if (!truncated || static_cast<double>(*truncated) != number) return std::nullopt;
      return truncated;
    }
    default: return std::nullopt;
  }
}

std::optional<std::int32_t> exactInt32(const DynamicValue& value) {
  const std::optional<std::int64_t> wide = exactInt64(value);
  // For example 2147483648, whether from an int64 or from the double 2147483648.0, gives none.
  if (!wide || *wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*wide);
}

}  // namespace QuorvelAds
