#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

#include <new>
#include <string>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TrackingRequest.h"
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
  HTTPCompletion completion;
  try {
    // Counted until the request's completion goes, whether it ran or was
    // dropped unrun (a request that memory did not suffice for, or kept to
    // go later, uncounted). Made after the count went up: should it fail,
    // it counts down at once, and the request goes uncounted.
    std::shared_ptr<void> counted(nullptr, [outstanding = outstanding_](void*) { outstanding->fetch_sub(1); });
    completion = [counted = std::move(counted)](HTTPResult) {};
  } catch (const std::bad_alloc&) {
  }
  sendTrackingRequest(url, HTTPClient(session_, owner_), false, TrackingKind::event, "A page's tracking request",
                      std::move(completion));
  return std::nullopt;
}

}  // namespace QuorvelAds
