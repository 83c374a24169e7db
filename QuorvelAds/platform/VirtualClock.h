// A clock that moves only when told to: the time source of tests (and of any
// run loop that must be driven deterministically). Both of its readings move
// together: wall time is the start wall time plus the monotonic time elapsed.
#pragma once

#include <atomic>
#include <cstdint>

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {

class VirtualClock final : public Clock {
 public:
  // 2023-11-14 22:13:20 UTC: any fixed, realistic instant serves.
  static constexpr std::int64_t kDefaultWallStartMilliseconds = 1'700'000'000'000;

  explicit VirtualClock(std::int64_t wallStartMilliseconds = kDefaultWallStartMilliseconds);

  MonotonicTime now() const override;
  std::int64_t wallMilliseconds() const override;

  // Moves the clock forward. Moving backwards is ignored: the clock is monotonic.
  void advance(Duration delta);
  void advanceTo(MonotonicTime time);

 private:
  const std::int64_t wallStartMilliseconds_;
  // Nanoseconds since the clock's start; read from any thread.
  std::atomic<Duration::rep> elapsed_{0};
};

}  // namespace QuorvelAds
