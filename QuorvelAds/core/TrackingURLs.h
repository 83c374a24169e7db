// The tracking texts an ad carries (impression, click-tracking and event
// tracker URLs), requested in list order: each text that is a URL is fetched
// with a GET through an HTTPClient on the shared session, whose answer is
// ignored; each that is not is reported as the SDK error `invalidReason` with
// the text as its message, and the others still go.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

void fetchTrackingURLs(const std::vector<std::string>& texts, Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid);

}  // namespace QuorvelAds
