/*
 * Reads the machine's clocks through std::chrono and converts between caller-given seconds and
 * nanosecond Durations, clamping at the ends of the range rather than overflowing.
 */
#include "QuorvelAds/platform/Clock.h"

#include <cmath>
#include <limits>

#include "QuorvelAds/platform/StaticShared.h"

namespace QuorvelAds {

const std::shared_ptr<SystemClock>& SystemClock::shared() {
  // Made without memory, as the main run loop that runs on it.
  static constinit StaticShared<SystemClock> room;
  // The static local makes make() run once, on the first call; every later call returns that same
  // shared_ptr.
  static const std::shared_ptr<SystemClock>* const clock = &room.make();
  return *clock;
}

MonotonicTime SystemClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

std::int64_t SystemClock::wallMilliseconds() const {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
}

Duration durationFromSeconds(double seconds) {
  // NaN fails every comparison below, so it must be caught before them.
  if (std::isnan(seconds)) return Duration::zero();
  // Compare in double: nanoseconds beyond about 292 years do not fit.
  const double nanoseconds = seconds * 1e9;
  constexpr double kMax = static_cast<double>(std::numeric_limits<Duration::rep>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<Duration::rep>::min());
  // kMax rounds up to 2^63 as a double, so >= catches every value that cannot fit; infinity gives
  // Duration::max().
  if (nanoseconds >= kMax) return Duration::max();
  if (nanoseconds <= kMin) return Duration::min();
  return Duration(static_cast<Duration::rep>(nanoseconds));
}

double secondsFromDuration(Duration duration) {
  return std::chrono::duration<double>(duration).count();
}

MonotonicTime addSaturating(MonotonicTime time, Duration delta) {
  const Duration::rep base = time.time_since_epoch().count();
  Duration::rep sum = 0;
  // Only the sign of delta can push past an end, so it picks which one to saturate at.
  if (__builtin_add_overflow(base, delta.count(), &sum)) {
    return delta.count() > 0 ? MonotonicTime::max() : MonotonicTime::min();
  }
  return MonotonicTime(Duration(sum));
}

}  // namespace QuorvelAds
