#include "QuorvelAds/platform/http/CompletionDelivery.h"

#include <optional>
#include <string>
#include <utility>

namespace QuorvelAds {

void deliverResult(HTTPCompletion& completion, HTTPResult result) noexcept {
  HTTPCompletion call = std::move(completion);
  completion = nullptr;
  if (!call) return;
  try {
    call(std::move(result));
  } catch (...) {
    // Nothing more can be done for this transfer; the caller goes on.
  }
}

void deliverError(HTTPCompletion& completion, HTTPErrorCode code, std::string_view detail) noexcept {
  std::optional<PlatformError> error;
  try {
    error = makeHTTPError(code, std::string(detail));
  } catch (...) {
    try {
      error = makeHTTPError(code);
    } catch (...) {
      completion = nullptr;
      return;
    }
  }
  HTTPResult result;
  result.error = std::move(error);
  deliverResult(completion, std::move(result));
}

}  // namespace QuorvelAds
