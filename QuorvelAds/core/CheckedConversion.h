// Floating-point values (screen sizes, durations, delays) become integers
// only through these checks: NaN, the infinities and values outside the
// target's range have no integer value, so nothing here is undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace QuorvelAds {

// `value` truncated toward zero; none when it is not finite or out of range.
constexpr std::optional<std::int64_t> truncatedInt64(double value) {
  // -2^63 and 2^63 are exact doubles; every finite value in between
  // truncates into range.
  if (!(value >= -0x1p63 && value < 0x1p63)) return std::nullopt;  // NaN fails both tests
  return static_cast<std::int64_t>(value);
}

}  // namespace QuorvelAds
