// The shared state of one Timer, between the Timer handle and its run loop.
// Internal to EventLoop.cpp and Timer.cpp. Every mutable field is guarded by the
// loop's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"

namespace QuorvelAds::detail {

struct TimerState {
  TimerState(std::weak_ptr<EventLoop> runLoop, Duration timerInterval, bool timerRepeats)
      : loop(std::move(runLoop)), interval(timerInterval), repeats(timerRepeats) {}

  const std::weak_ptr<EventLoop> loop;
  const Duration interval;
  const bool repeats;

  // Released on invalidation, so that what it captures goes with the timer.
  std::shared_ptr<const std::function<void()>> block;
  MonotonicTime fireDate{};
  bool valid = true;
  // The timer's place in the loop's schedule while it is scheduled.
  std::optional<std::pair<MonotonicTime, std::uint64_t>> scheduledAt;
  // While its block runs, the node it fired from, out of the schedule: a
  // reschedule from the block (or from another thread meanwhile) moves it
  // back in, which takes no memory. Empty otherwise.
  EventLoop::Schedule::node_type firingNode;
};

}  // namespace QuorvelAds::detail
