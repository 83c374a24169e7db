#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

#include <string>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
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
  HTTPClient(session_, owner_).get(url, [outstanding = outstanding_](HTTPResult) { outstanding->fetch_sub(1); });
  return std::nullopt;
}

}  // namespace QuorvelAds
