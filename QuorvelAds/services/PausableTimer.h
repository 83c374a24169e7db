// PausableTimer: the one timer type of the ad units and their views. It wraps
// a run-loop Timer and adds pausing with the time left kept, and resuming with
// that remainder, so that an ad's clocks stop while it is covered (app in the
// background, App Store sheet up) and go on when it is uncovered.
//
// States, by the platform timer it holds:
// - running: a valid Timer is scheduled at its fire date;
// - paused: `pause` kept the time left and moved the Timer to a date that
//   never comes;
// - stopped: no Timer (after `stop`, or after `fire` on a one-shot timer);
// - spent: a one-shot timer that fired on its own. Only `start` and `stop`
//   act on it: `pause` and `resume` do nothing, so a covered-then-uncovered ad
//   never runs a one-shot callback twice;
// - resting: stopped, but its Timer kept at a date that never comes (`rest`,
//   or made so: `resting`), so that starting it again takes no memory. Like
//   a stopped timer it is neither running nor pending, and `pause`,
//   `resume` and `fire` do nothing.
// Pausing and resuming only move the Timer's fire date, which takes no
// memory (EventLoop.h), and neither does `start` (or `startAfter`) of a
// paused or resting timer, nor `rest`: an ad's clocks stop and go on with its
// cover whatever memory does.
//
// Transitions: creation runs it (`scheduled`) or leaves it paused (`parked`);
// `pause`: running -> paused; `resume`: paused
// -> running, first firing after the kept remainder (negative when the fire
// date had passed: at the loop's next turn), then every interval; `start`:
// paused, stopped, spent or resting -> running with the full interval (a new
// Timer for stopped or spent); `startAfter`: the same from any state, running
// too, with the first firing after the interval given; `rest`: running or
// paused -> resting; `fire` on a
// running timer runs the callback at once and leaves a one-shot timer stopped,
// a repeating one on its schedule; anything else does nothing.
//
// Ownership: owners hold it strongly (`std::shared_ptr`, absent when they have
// no timer); the scheduled Timer holds it weakly. Releasing the last reference
// invalidates the Timer, so a firing the loop has already queued does nothing.
// Owners' callbacks capture the owner weakly. A callback may stop, restart or
// release the timer that runs it; a one-shot timer restarts from its own
// callback only by `stop` then `start` (moved by `startAfter` alone, it is
// spent once the callback returns, as its Timer ends, Timer.h).
//
// Threads: created, paused, resumed and stopped on one thread (the main thread
// for every owner of the SDK). It runs on that thread's run loop, taken when it
// is made (`EventLoop::current()`): the Timer is scheduled there, the callback
// runs there, and the time left at a pause is measured on its clock. No locks.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/Timer.h"

namespace QuorvelAds {

class PausableTimer : public std::enable_shared_from_this<PausableTimer> {
 public:
  using Block = std::function<void(PausableTimer&)>;

  // A timer that is running already: first firing after `interval`.
  static std::shared_ptr<PausableTimer> scheduled(Duration interval, bool repeats, Block block);
  // A timer made in advance and paused, as if a pause had kept `firstInterval`
  // left: `resume` runs it (first firing after `firstInterval`, then every
  // `interval`), and so does `start` (first firing after `interval`); neither
  // takes memory.
  static std::shared_ptr<PausableTimer> parked(Duration firstInterval, Duration interval, bool repeats, Block block);
  // A timer made in advance and resting: `start` and `startAfter` run it
  // without taking memory.
  static std::shared_ptr<PausableTimer> resting(Duration interval, bool repeats, Block block);

  PausableTimer(const PausableTimer&) = delete;
  PausableTimer& operator=(const PausableTimer&) = delete;
  // The Timer goes with it, invalidated.
  ~PausableTimer() = default;

  Duration interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // The delay the next `resume` uses: the interval until a pause keeps the
  // time that was left.
  Duration nextInterval() const { return nextInterval_; }
  // A Timer is scheduled at its fire date.
  bool isRunning() const { return !paused_ && !resting_ && isValid(); }
  // Running or paused: neither stopped, spent nor resting.
  bool isPending() const { return !resting_ && isValid(); }

  // Runs with the full interval, unless it runs already.
  void start();
  // Runs with its first firing after `firstInterval`, then every interval,
  // whatever it did before.
  void startAfter(Duration firstInterval);
  // Stops a running or paused timer, keeping its Timer for a later start.
  void rest();
  // Keeps the time left (fire date minus now) and parks the running Timer.
  void pause();
  // Only when paused: the first firing comes at now + nextInterval.
  void resume();
  // Invalidates and drops the Timer.
  void stop();
  // On a running timer: runs the callback at once.
  void fire();

  // Only through `scheduled`.
  struct PassKey {
    explicit PassKey() = default;
  };
  PausableTimer(PassKey, Duration interval, bool repeats, Block block);

 private:
  // Called with a strong reference held, so the callback may release this timer.
  void runBlock();
  // A Timer is held and valid: running, paused or resting.
  bool isValid() const { return timer_ && timer_->isValid(); }

  // The run loop it runs on.
  const std::shared_ptr<EventLoop> loop_;
  const Duration interval_;
  const bool repeats_;
  const Block block_;
  Duration nextInterval_;
  // Absent: stopped. Present and valid: running, or paused when `paused_`, or
  // resting when `resting_`. Present and invalid: spent (a one-shot Timer
  // that fired).
  std::optional<Timer> timer_;
  bool paused_ = false;
  bool resting_ = false;
};

}  // namespace QuorvelAds
