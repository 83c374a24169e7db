// PlatformError: the error value the platform's services report (HTTP
// transfers, the App Store sheet, the video player): a domain and code, a
// description for people, and optionally a recovery suggestion and the
// lower-level error that caused it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace QuorvelAds {

struct PlatformError {
  std::string domain;
  std::int64_t code = 0;
  std::string localizedDescription;
  std::optional<std::string> localizedRecoverySuggestion;
  std::shared_ptr<const PlatformError> underlyingError;
};

}  // namespace QuorvelAds
