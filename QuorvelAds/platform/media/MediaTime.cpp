#include "QuorvelAds/platform/media/MediaTime.h"

#include <cmath>
#include <limits>

namespace QuorvelAds {

// Converts between double seconds and the value/timescale form. NaN maps to invalid and
// out-of-range values to an infinity, and the flags are read back in a fixed order.
MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
  if (std::isnan(seconds) || timescale < 1) return MediaTime{};
  // 1.5 s at timescale 600 gives exactly 900 units. 0.001 s gives 0.6, which rounds to 1 and is
  // marked rounded.
  const double units = std::round(seconds * timescale);
  // -2^63 and 2^63 are exact doubles; everything in between fits.
  if (!(units >= -0x1p63 && units < 0x1p63)) {
    // The negated test also catches the infinities; the sign of the units picks which infinity
    // flag is set.
    return MediaTime{0, 0, kValid | (units > 0 ? kPositiveInfinity : kNegativeInfinity), 0};
  }
  MediaTime time{static_cast<std::int64_t>(units), timescale, kValid, 0};
  if (units != seconds * timescale) time.flags |= kHasBeenRounded;
  return time;
}

double MediaTime::seconds() const {
  if (!isValid() || (flags & kIndefinite) != 0) return std::numeric_limits<double>::quiet_NaN();
  if ((flags & kPositiveInfinity) != 0) return std::numeric_limits<double>::infinity();
  if ((flags & kNegativeInfinity) != 0) return -std::numeric_limits<double>::infinity();
  if (timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value) / timescale;
}

}  // namespace QuorvelAds
