// The tracking texts an ad carries (impression, click-tracking and event
// tracker URLs), requested in list order: each text that is a URL is fetched
// with a GET for the ad (`owner`) through an HTTPClient on the shared
// session, whose answer is ignored; each that is not is reported as the SDK error `invalidReason` with
// the text (quoted, platform/QuotedText.h) as its message, and the others
// still go.
//
// Every list of tracking URLs that an answer or a page gives is taken up to
// kTrackingURLListLimit entries, the first in list order; a longer list is
// reported once, as the SDK error of that list's invalid URLs, saying how
// many it listed (takeTrackingURLs). fetchTrackingURLs does so itself.
//
// Each request goes as every tracking request of the SDK does
// (TrackingRequest.h): one that memory refuses before it left is kept and
// sent again once memory is back, and one that finally cannot go, or that
// memory does not suffice to make, is named with its kind (`what`) and its
// text; the rest go. fetchTrackingURLs lets no std::bad_alloc of its own out
// (a cut list's report is dropped alone too), so that what its caller does
// after the list still comes.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// `kind` and `what`: what the requests are for, as TrackingRequest.h has it
// ("An impression's tracking request").
void fetchTrackingURLs(std::span<const std::string> texts, TransferOwner owner, TrackingKind kind, std::string_view what,
                       Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid);

// A list of tracking texts made ready before its event, so that memory
// cannot lose its requests when the event comes: the first
// kTrackingURLListLimit texts, each that is a URL with its request made
// (TrackingRequest.h). Making it throws std::bad_alloc.
class PreparedTrackingURLs {
 public:
  PreparedTrackingURLs() = default;
  PreparedTrackingURLs(std::span<const std::string> texts, TransferOwner owner, TrackingKind kind,
                       std::string_view what);

  // Whether the list had no entry.
  bool empty() const { return listed_ == 0; }

  // Requests each URL in list order, and reports each text that is not one
  // and a list cut short, as fetchTrackingURLs does (a report that memory
  // does not suffice for is dropped alone). Each call requests them again.
  void fetch(Tolvar_SDKError::Reason invalidReason,
             const std::function<void(const Tolvar_Error&)>& reportInvalid) const noexcept;

 private:
  std::size_t listed_ = 0;
  // In list order: a request, or none where the text is no URL (the next
  // of `invalid_`).
  std::vector<PreparedTrackingRequest> requests_;
  std::vector<std::string> invalid_;
};

// How many of the `listed` entries of a tracking URL list are taken: at most
// kTrackingURLListLimit. When that cuts the list, `reportCut` gets the SDK
// error `reason` with the message "Too many tracking URLs: <listed> listed,
// only the first <limit> taken".
std::size_t takeTrackingURLs(std::size_t listed, Tolvar_SDKError::Reason reason,
                             const std::function<void(const Tolvar_Error&)>& reportCut);

}  // namespace QuorvelAds
