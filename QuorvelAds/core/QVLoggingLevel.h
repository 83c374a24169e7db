// QVLoggingLevel: the log level a host may set on the SDK (Quorvel::setLogLevel).
// The SDK stores it and gives it back; it filters nothing.
#pragma once

#include <optional>

namespace QuorvelAds {

enum class QVLoggingLevel : int {
  error = 0,
  warning = 1,
  info = 2,
  debug = 3,
};

// The level with raw value `rawValue`; nothing outside 0 to 3.
constexpr std::optional<QVLoggingLevel> QVLoggingLevelFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<QVLoggingLevel>(rawValue);
}

constexpr int rawValue(QVLoggingLevel level) { return static_cast<int>(level); }

}  // namespace QuorvelAds
