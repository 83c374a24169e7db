// The SDK's one error value is the wire message Tolvar_Error: an SDK error
// (a reason and a message) or a Twirp error of the ad-server client (the
// remote method, a reason and a message). These build it with the one-of
// filled and no unknown fields; the same value is logged, queued for the ad
// server and sent unchanged in "ReportError" batches.
#pragma once

#include <string>
#include <string_view>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// The message may be empty. Texts from an answer or a page go into a message
// as quotedText (platform/QuotedText.h) gives them.
Tolvar_Error makeSDKError(Tolvar_SDKError::Reason reason, std::string_view message);

Tolvar_Error makeTwirpError(std::string method, Tolvar_TwirpError::Reason reason, std::string message);

}  // namespace QuorvelAds
