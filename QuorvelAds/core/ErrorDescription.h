// errorDescription: the text of a platform error as the SDK reports it:
//   "Description: " + its description,
//   then " Suggestion: " + its recovery suggestion, when it has one,
//   then " Underlying Description: " + the underlying error's description
//   and " Underlying Suggestion: " + that error's suggestion, when present.
#pragma once

#include <string>

#include "QuorvelAds/platform/PlatformError.h"

namespace QuorvelAds {

std::string errorDescription(const PlatformError& error);

}  // namespace QuorvelAds
