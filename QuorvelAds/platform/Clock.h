// Time as the SDK sees it: a monotonic clock for durations, timers and
// time-outs, and the wall clock for time stamps that travel on the wire.
// The two are kept apart on purpose: a wall clock can jump (NTP, the user
// changing the date), so it never measures how long something took.
//
// Every component that depends on time is handed its clock (usually through
// the run loop it is given); nothing reads a process-wide "now". Tests hand a
// VirtualClock instead of the SystemClock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "QuorvelAds/platform/Duration.h"

namespace QuorvelAds {

// A point on the monotonic clock.
using MonotonicTime = std::chrono::time_point<std::chrono::steady_clock, Duration>;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time: never goes backwards; its origin is arbitrary.
  virtual MonotonicTime now() const = 0;

  // Wall time in milliseconds since 1970-01-01 00:00:00 UTC, truncated.
  virtual std::int64_t wallMilliseconds() const = 0;
};

// The machine's clocks: CLOCK_MONOTONIC and CLOCK_REALTIME.
class SystemClock final : public Clock {
 public:
  // The one system clock of the process: made on first use, in static
  // storage (it takes no memory, and cannot throw), and never destroyed.
  static const std::shared_ptr<SystemClock>& shared();

  MonotonicTime now() const override;
  std::int64_t wallMilliseconds() const override;
};

// Seconds as the SDK's callers give them (a double) to a Duration. NaN gives
// zero; values beyond the range of Duration saturate, so that infinity means
// "never" and cannot overflow. Negative values stay negative.
Duration durationFromSeconds(double seconds);

// A Duration in seconds.
double secondsFromDuration(Duration duration);

// `time` + `delta`, saturating at the ends of the clock's range.
MonotonicTime addSaturating(MonotonicTime time, Duration delta);

}  // namespace QuorvelAds
