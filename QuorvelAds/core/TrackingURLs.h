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
// Every tracking request of the SDK (these lists, impressions, VAST events,
// a click's GET, a page's tracking requests) is asked for through
// sendTrackingRequest: one that memory does not suffice for is dropped on
// its own, and the rest go. fetchTrackingURLs lets no std::bad_alloc of its
// own out (a cut list's report is dropped alone too), so that what its
// caller does after the list still comes.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// Runs `request`, which asks for one tracking GET. When memory runs out on
// the way (std::bad_alloc), that request is dropped with the error line "A
// tracking request was dropped: out of memory" and false is given, so that
// the rest of its list and the caller's work go on without it.
template <class Request>
bool sendTrackingRequest(Request&& request) {
  return dropIfMemoryRunsOut("A tracking request", std::forward<Request>(request));
}

void fetchTrackingURLs(std::span<const std::string> texts, TransferOwner owner, Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid);

// How many of the `listed` entries of a tracking URL list are taken: at most
// kTrackingURLListLimit. When that cuts the list, `reportCut` gets the SDK
// error `reason` with the message "Too many tracking URLs: <listed> listed,
// only the first <limit> taken".
std::size_t takeTrackingURLs(std::size_t listed, Tolvar_SDKError::Reason reason,
                             const std::function<void(const Tolvar_Error&)>& reportCut);

}  // namespace QuorvelAds
