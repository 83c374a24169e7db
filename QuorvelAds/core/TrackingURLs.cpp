#include "QuorvelAds/core/TrackingURLs.h"

#include <algorithm>
#include <optional>
#include <span>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

void fetchTrackingURLs(std::span<const std::string> texts, TransferOwner owner, Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid) {
  // A cut list's report that memory does not suffice for is dropped alone:
  // the list's requests go, and so does the caller's work after them.
  std::size_t taken = std::min(texts.size(), kTrackingURLListLimit);
  dropIfMemoryRunsOut("The report of a tracking list cut short",
                      [&] { taken = takeTrackingURLs(texts.size(), invalidReason, reportInvalid); });
  HTTPClient client(owner);
  for (const std::string& text : std::span(texts).first(taken)) {
    sendTrackingRequest([&] {
      if (const std::optional<URL> url = URL::parse(text)) {
        client.get(*url, nullptr);
      } else {
        reportInvalid(makeSDKError(invalidReason, quotedText(text)));
      }
    });
  }
}

std::size_t takeTrackingURLs(std::size_t listed, Tolvar_SDKError::Reason reason,
                             const std::function<void(const Tolvar_Error&)>& reportCut) {
  if (listed <= kTrackingURLListLimit) return listed;
  reportCut(makeSDKError(reason, "Too many tracking URLs: " + std::to_string(listed) + " listed, only the first " +
                                     std::to_string(kTrackingURLListLimit) + " taken"));
  return kTrackingURLListLimit;
}

}  // namespace QuorvelAds
