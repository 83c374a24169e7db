// The click of a tap on a VAST ad's end screen: a tap clicks through only on
// a static companion, to its click-through URL (HTML and iframe companions
// click from their own page). Shared by the VAST banner and the VAST
// interstitial.
#pragma once

#include <functional>
#include <optional>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// The URL a tap on `companion`'s end screen clicks through to; none for a
// companion that is not static, and none after reporting a click-through
// text that is no URL as companionInvalidClickthroughURL (with the text).
std::optional<URL> companionTapClickthrough(const Tolvar_VAST_Companion& companion,
                                            const std::function<void(const Tolvar_Error&)>& reportInvalid);

}  // namespace QuorvelAds
