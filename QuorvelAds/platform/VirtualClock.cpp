#include "QuorvelAds/platform/VirtualClock.h"

namespace QuorvelAds {
namespace {
// The virtual monotonic origin. Far enough from zero that code subtracting
// durations from "now" never meets the bottom of the range.
constexpr Duration kOrigin = std::chrono::hours(24 * 365);
}  // namespace

VirtualClock::VirtualClock(std::int64_t wallStartMilliseconds)
    : wallStartMilliseconds_(wallStartMilliseconds) {}

MonotonicTime VirtualClock::now() const {
  return MonotonicTime(kOrigin + Duration(elapsed_.load(std::memory_order_acquire)));
}

std::int64_t VirtualClock::wallMilliseconds() const {
  const Duration elapsed(elapsed_.load(std::memory_order_acquire));
  return wallStartMilliseconds_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void VirtualClock::advance(Duration delta) {
  if (delta <= Duration::zero()) return;
  advanceTo(addSaturating(now(), delta));
}

void VirtualClock::advanceTo(MonotonicTime time) {
  const Duration::rep target = (time.time_since_epoch() - kOrigin).count();
  Duration::rep current = elapsed_.load(std::memory_order_relaxed);
  while (current < target &&
         !elapsed_.compare_exchange_weak(current, target, std::memory_order_acq_rel)) {
  }
}

}  // namespace QuorvelAds
