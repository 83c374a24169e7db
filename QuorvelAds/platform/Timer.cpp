#include "QuorvelAds/platform/Timer.h"

#include <mutex>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/TimerState.h"

namespace QuorvelAds {

void Timer::invalidateState(const std::shared_ptr<detail::TimerState>& state) {
  if (!state) return;
  const auto loop = state->loop.lock();
  if (!loop) return;
  std::shared_ptr<const std::function<void()>> released;
  {
    std::lock_guard lock(loop->mutex_);
    if (!state->valid) return;
    state->valid = false;
    released = std::move(state->block);
    loop->unscheduleTimerLocked(*state);
  }
  // `released` goes here, outside the loop's lock: its captures may own
  // other timers of the same loop.
}

Timer Timer::scheduled(EventLoop& loop, Duration interval, bool repeats, std::function<void()> block) {
  Timer timer;
  timer.state_ = std::make_shared<detail::TimerState>(loop.weak_from_this(), interval, repeats);
  timer.state_->block = std::make_shared<const std::function<void()>>(std::move(block));
  // Taken after the timer is made: a schedule that memory refuses lets the
  // lock go first, and then the timer, which releases the block without it.
  std::lock_guard lock(loop.mutex_);
  timer.state_->fireDate = addSaturating(loop.now(), interval);
  loop.scheduleTimerLocked(timer.state_);
  return timer;
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    invalidate();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() { invalidate(); }

bool Timer::isValid() const {
  if (!state_) return false;
  const auto loop = state_->loop.lock();
  if (!loop) return false;
  std::lock_guard lock(loop->mutex_);
  return state_->valid;
}

bool Timer::repeats() const { return state_ && state_->repeats; }

Duration Timer::interval() const { return state_ ? state_->interval : Duration::zero(); }

MonotonicTime Timer::fireDate() const {
  if (!state_) return MonotonicTime{};
  const auto loop = state_->loop.lock();
  if (!loop) return state_->fireDate;
  std::lock_guard lock(loop->mutex_);
  return state_->fireDate;
}

void Timer::setFireDate(MonotonicTime date) {
  if (!state_) return;
  const auto loop = state_->loop.lock();
  if (!loop) return;
  std::lock_guard lock(loop->mutex_);
  if (!state_->valid) return;
  state_->fireDate = date;
  loop->scheduleTimerLocked(state_);
}

void Timer::fire() {
  if (!state_) return;
  const auto loop = state_->loop.lock();
  if (!loop) return;
  std::shared_ptr<const std::function<void()>> block;
  {
    std::lock_guard lock(loop->mutex_);
    if (!state_->valid || !state_->block) return;
    block = state_->block;
  }
  // Keep the state alive: the block may destroy this Timer.
  const std::shared_ptr<detail::TimerState> state = state_;
  (*block)();
  block.reset();
  if (!state->repeats) invalidateState(state);
}

void Timer::invalidate() { invalidateState(state_); }

}  // namespace QuorvelAds
