#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"

namespace QuorvelAds {

bool TapGestureRecognizer::recognizeTap() { return enabled_ && action_.send(*this); }

}  // namespace QuorvelAds
