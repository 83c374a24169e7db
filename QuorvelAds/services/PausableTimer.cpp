/*
 * Implements the pausable timer on a Timer scheduled on the event loop captured at construction.
 * All three factories go through scheduled, which starts a Timer, and then pause it or put it to
 * rest. start, startAfter, rest, pause and resume only move the fire date of a valid Timer; a new
 * Timer is made only when none is held or the held one has ended. paused_ and resting_ qualify a
 * valid Timer.
 */
#include "QuorvelAds/services/PausableTimer.h"

#include <utility>

#include "QuorvelAds/platform/EventLoop.h"

namespace QuorvelAds {
namespace {

// `later` - `earlier`, saturating: fire dates of extreme intervals sit at the
// ends of the clock's range.
Duration timeBetween(MonotonicTime earlier, MonotonicTime later) {
  Duration::rep difference = 0;
  // Overflow saturates instead of wrapping, for example a parked fire date at the clock's maximum
  // minus an early now.
  if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &difference)) {
    return later > earlier ? Duration::max() : Duration::min();
  }
  return Duration(difference);
}

}  // namespace

std::shared_ptr<PausableTimer> PausableTimer::scheduled(Duration interval, bool repeats, Block block) {
  auto timer = std::make_shared<PausableTimer>(PassKey(), interval, repeats, std::move(block));
  timer->start();
  return timer;
}

std::shared_ptr<PausableTimer> PausableTimer::parked(Duration firstInterval, Duration interval, bool repeats,
                                                     Block block) {
  std::shared_ptr<PausableTimer> timer = scheduled(interval, repeats, std::move(block));
  timer->pause();
  // pause stored the full interval as the remainder; this replaces it with firstInterval for the
  // first resume.
  timer->nextInterval_ = firstInterval;
  return timer;
}

std::shared_ptr<PausableTimer> PausableTimer::resting(Duration interval, bool repeats, Block block) {
  std::shared_ptr<PausableTimer> timer = scheduled(interval, repeats, std::move(block));
  timer->rest();
  return timer;
}

PausableTimer::PausableTimer(PassKey, Duration interval, bool repeats, Block block)
    : loop_(EventLoop::current().shared_from_this()),
      interval_(interval),
      repeats_(repeats),
      block_(std::move(block)),
      nextInterval_(interval) {}

void PausableTimer::start() {
  if (isRunning()) return;
  startAfter(interval_);
}

void PausableTimer::startAfter(Duration firstInterval) {
  if (isValid()) {
    paused_ = false;
    resting_ = false;
    // A valid Timer is only moved; its repeat interval stays interval_, so firstInterval affects
    // the first firing alone.
    timer_->setFireDate(addSaturating(loop_->now(), firstInterval));
    return;
  }
  // Replaces (and so invalidates) a spent Timer.
  timer_ = Timer::scheduled(*loop_, interval_, repeats_, [weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) self->runBlock();
  });
  paused_ = false;
  resting_ = false;
  // The new Timer already fires after interval_; only a different first delay moves it.
  if (firstInterval != interval_) timer_->setFireDate(addSaturating(loop_->now(), firstInterval));
}

void PausableTimer::rest() {
  if (!isValid()) return;
  paused_ = false;
  resting_ = true;
  timer_->setFireDate(MonotonicTime::max());
}

void PausableTimer::pause() {
  if (!isRunning()) return;
  // Negative when the fire date has passed, so resume then schedules it in the past.
  nextInterval_ = timeBetween(loop_->now(), timer_->fireDate());
  paused_ = true;
  timer_->setFireDate(MonotonicTime::max());
}

void PausableTimer::resume() {
  if (!paused_ || !isValid()) return;
  paused_ = false;
  timer_->setFireDate(addSaturating(loop_->now(), nextInterval_));
}

void PausableTimer::stop() {
  timer_.reset();
  paused_ = false;
  resting_ = false;
}

void PausableTimer::fire() {
  if (!isRunning()) return;
  // Keeps this object alive while the callback may release its last owner.
  const std::shared_ptr<PausableTimer> self = shared_from_this();
  timer_->fire();
  // A one-shot Timer is invalid after firing, so isRunning is false and stop leaves the timer
  // stopped rather than spent.
  if (!isRunning()) stop();
}

void PausableTimer::runBlock() { block_(*this); }

}  // namespace QuorvelAds
