// Delays and durations the ad server sends in seconds (an ad's expiry, ...)
// as timer durations: a value that is negative or not finite counts as 0;
// one beyond the range of Duration saturates.
#pragma once

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {

Duration delayFromServerSeconds(double seconds);

}  // namespace QuorvelAds
