/*
 * Sends the action for a recognised tap, but only while the recogniser is enabled.
 */
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"

namespace QuorvelAds {

void TapGestureRecognizer::recognizeTap() {
  if (enabled_) action_.send(*this);
}

}  // namespace QuorvelAds
