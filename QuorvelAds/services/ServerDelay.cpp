/*
 * Turns server-sent seconds into a Duration; NaN, infinities and negatives become zero.
 */
#include "QuorvelAds/services/ServerDelay.h"

#include <cmath>

namespace QuorvelAds {

Duration delayFromServerSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return Duration::zero();
  return durationFromSeconds(seconds);
}

}  // namespace QuorvelAds
