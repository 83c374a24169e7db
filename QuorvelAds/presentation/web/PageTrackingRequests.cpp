#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

#include <string>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"

namespace QuorvelAds {

PageTrackingRequests::PageTrackingRequests(std::shared_ptr<HTTPSession> session)
    : session_(std::move(session)),
      owner_(TransferOwner::unique()),
      outstanding_(std::make_shared<std::atomic<std::size_t>>(0)) {}

std::optional<Tolvar_Error> PageTrackingRequests::send(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Only this thread adds, so the count cannot pass the limit.
  if (outstanding_->load() >= kPageTrackingRequestLimit) {
    return makeSDKError(Tolvar_SDKError::Reason::mraidTrackOpenInvalidURL,
                        "Too many tracking requests: the page has " + std::to_string(kPageTrackingRequestLimit) +
                            " waiting or in flight, " + std::string(quotedText(url.absoluteString())) + " refused");
  }
  outstanding_->fetch_add(1);
  sendTrackingRequest([&] {
    // Counted until the request's completion goes, whether it ran or was
    // dropped unrun (a request that memory did not suffice for). Made after
    // the count went up: should it fail, it counts down at once.
    std::shared_ptr<void> counted(nullptr, [outstanding = outstanding_](void*) { outstanding->fetch_sub(1); });
    HTTPClient(session_, owner_).get(url, [counted = std::move(counted)](HTTPResult) {});
  });
  return std::nullopt;
}

}  // namespace QuorvelAds
