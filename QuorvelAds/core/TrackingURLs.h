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
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

void fetchTrackingURLs(std::span<const std::string> texts, TransferOwner owner, Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid);

// How many of the `listed` entries of a tracking URL list are taken: at most
// kTrackingURLListLimit. When that cuts the list, `reportCut` gets the SDK
// error `reason` with the message "Too many tracking URLs: <listed> listed,
// only the first <limit> taken".
std::size_t takeTrackingURLs(std::size_t listed, Tolvar_SDKError::Reason reason,
                             const std::function<void(const Tolvar_Error&)>& reportCut);

}  // namespace QuorvelAds
