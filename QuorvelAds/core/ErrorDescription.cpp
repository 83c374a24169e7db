/*
 * Builds the reported text by appending labelled parts in a fixed order and skipping the absent
 * suggestions.
 */
#include "QuorvelAds/core/ErrorDescription.h"

namespace QuorvelAds {

std::string errorDescription(const PlatformError& error) {
  std::string text = "Description: " + error.localizedDescription;
  if (error.localizedRecoverySuggestion) text += " Suggestion: " + *error.localizedRecoverySuggestion;
  // Only one level of underlying error is shown; the underlying error's own underlying error is
  // ignored.
  if (const auto& underlying = error.underlyingError) {
    text += " Underlying Description: " + underlying->localizedDescription;
    if (underlying->localizedRecoverySuggestion) {
      text += " Underlying Suggestion: " + *underlying->localizedRecoverySuggestion;
    }
  }
  return text;
}

}  // namespace QuorvelAds
