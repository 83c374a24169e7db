#include "QuorvelAds/core/TrackingURLs.h"

#include <optional>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

void fetchTrackingURLs(const std::vector<std::string>& texts, Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid) {
  HTTPClient client;
  for (const std::string& text : texts) {
    if (const std::optional<URL> url = URL::parse(text)) {
      client.get(*url, nullptr);
    } else {
      reportInvalid(makeSDKError(invalidReason, text));
    }
  }
}

}  // namespace QuorvelAds
