/*
 * Turns a VAST companion into the URL a tap should open: only static companions give one, and
 * click-through text that does not parse is reported through the caller's callback.
 */
#include "QuorvelAds/presentation/video/VASTCompanionClick.h"

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/QuotedText.h"

namespace QuorvelAds {

std::optional<URL> companionTapClickthrough(const Tolvar_VAST_Companion& companion,
                                            const std::function<void(const Tolvar_Error&)>& reportInvalid) {
  if (companion.type() != Tolvar_VAST_Companion_CompanionType::static_p) return std::nullopt;
  std::optional<URL> url = URL::parse(companion.clickthroughURL());
  if (!url) {
    // The failing text goes with the error, and the caller still receives none.
    reportInvalid(makeSDKError(Tolvar_SDKError::Reason::companionInvalidClickthroughURL,
                               quotedText(companion.clickthroughURL())));
  }
  return url;
}

}  // namespace QuorvelAds
