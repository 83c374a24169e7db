// Timer: a one-shot or repeating timer on a run loop, with the operations the
// SDK's own timers are built from: whether it is still valid, its fire date
// (read and moved), firing it at once, and invalidating it.
//
// A Timer is owned by its owner: destroying (or reassigning) the Timer
// invalidates it, so an owner that goes takes its timers with it. It holds
// its run loop weakly; once the loop is gone the timer is invalid.
//
// Semantics:
// - A one-shot timer fires once at its fire date and is then invalid.
// - A repeating timer's next fire date is its last fire date plus the
//   interval; when the loop was late by whole periods, the missed firings are
//   skipped (it fires once, then resumes the cadence). A repeating interval
//   below 0.1 ms counts as 0.1 ms.
// - Moving the fire date of a valid timer reschedules it (into the past
//   means: at the loop's next turn); on an invalid timer it does nothing.
// - `fire()` on a valid timer runs its block at once: a one-shot timer is then
//   invalid, a repeating timer keeps its schedule. On an invalid timer it does
//   nothing.
// - The block runs on the loop's thread (or inside `fire()`); the timer is
//   still valid while its block runs, and the block may invalidate or destroy
//   the Timer that runs it, or reschedule a repeating one (the date it sets
//   replaces the next period). A one-shot timer is invalid once its block
//   has returned, also when the block moved its fire date.
// - Timers are the SDK's: a block that the loop fires and that runs out of
//   memory is dropped with a log line (OutOfMemory.h), and the timer keeps
//   its schedule (a repeating one fires again at its next date).
//
// Timers are meant for the thread that runs their loop; the operations are
// nevertheless safe from any thread.
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {

class EventLoop;
namespace detail {
struct TimerState;
}

class Timer {
 public:
  // An empty timer: not valid, never fires.
  Timer() = default;

  // Schedules on `loop` a timer whose first fire date is now + `interval`.
  static Timer scheduled(EventLoop& loop, Duration interval, bool repeats, std::function<void()> block);

  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  bool isValid() const;
  bool repeats() const;
  Duration interval() const;

  // The next (or, once invalid, the last) fire date on the loop's clock.
  MonotonicTime fireDate() const;
  void setFireDate(MonotonicTime date);

  void fire();
  void invalidate();

 private:
  static void invalidateState(const std::shared_ptr<detail::TimerState>& state);

  std::shared_ptr<detail::TimerState> state_;
};

}  // namespace QuorvelAds
