/*
 * Drives a PausableTimer on the virtual main loop through scripted scenarios and checks the
 * seconds at which its block ran. Each Scenario makes a timer with PausableTimer::scheduled from
 * its interval and repeat flag, then applies its Steps in order, each Op mapped to a loop call, a
 * clock move or a timer method. The record block appends the seconds elapsed since the fixture was
 * built, and the test compares that list exactly with the scenario's. A separate test checks that
 * a timer's block may drop the last outside reference to its own timer, whether a loop turn or
 * fire() runs it, and that no task stays queued.
 */
#include "QuorvelAds/services/PausableTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

// What a scenario does to its timer, in order.
enum class Op {
  run,                    // run the main loop for `duration` of virtual time
  // Used where a fire date must pass with no loop turn, so that a pause or a release happens while
  // the firing is still queued and kRunDue then decides its fate.
  advanceWithoutRunning,  // move the clock only: a due firing stays queued
  runDue,                 // run what is due now
  pause,
  resume,
  start,
  stop,
  fire,
  release,     // the owner drops its reference
  // As RestingDoesNothingUntilStarted shows, a resting timer ignores pause, resume and fire; only
  // start or startAfter sets it going again.
  rest,
  startAfter,  // with `duration` as the first interval
};

// duration is zero unless set; only run, advanceWithoutRunning and startAfter read it, so the
// constants below leave it out.
struct Step {
  Op op;
  Duration duration{};
};

Step run(Duration duration) { return {Op::run, duration}; }
Step advanceWithoutRunning(Duration duration) { return {Op::advanceWithoutRunning, duration}; }
constexpr Step kRunDue{Op::runDue};
constexpr Step kPause{Op::pause};
constexpr Step kResume{Op::resume};
constexpr Step kStart{Op::start};
constexpr Step kStop{Op::stop};
constexpr Step kFire{Op::fire};
constexpr Step kRelease{Op::release};
constexpr Step kRest{Op::rest};
Step startAfter(Duration duration) { return {Op::startAfter, duration}; }

// firings is compared with EXPECT_EQ on doubles, so it must hold exact values; virtual time keeps
// whole and half seconds exact.
struct Scenario {
  std::string name;
  bool repeats;
  Duration interval;
  std::vector<Step> steps;
  std::vector<double> firings;  // seconds since the timer was made
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class PausableTimerTest : public ::testing::Test {
 protected:
  testing::TestEnvironment env;

  // The block captures this; the timer lives in the test body, so the fixture outlives every call
  // of it.
  PausableTimer::Block record() {
    return [this](PausableTimer&) { firings.push_back(elapsed()); };
  }
  // start is read right before the timer is made in the test body, and virtual time does not move
  // between, so elapsed() counts from the timer's creation.
  double elapsed() const { return secondsFromDuration(EventLoop::main().now() - start); }

  // env is declared above start, so the test environment is built before start reads the main
  // loop's clock.
  const MonotonicTime start = EventLoop::main().now();
  std::vector<double> firings;
};

class PausableTimerScenarioTest : public PausableTimerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PausableTimerScenarioTest, FiresAtTheExpectedTimes) {
  const Scenario& scenario = GetParam();
  std::shared_ptr<PausableTimer> timer = PausableTimer::scheduled(scenario.interval, scenario.repeats, record());
  EventLoop& loop = EventLoop::main();
  for (const Step& step : scenario.steps) {
    switch (step.op) {
      case Op::run: loop.runFor(step.duration); break;
      case Op::advanceWithoutRunning: env.clock().advance(step.duration); break;
      case Op::runDue: loop.runUntilIdle(); break;
      case Op::pause: timer->pause(); break;
      case Op::resume: timer->resume(); break;
      case Op::start: timer->start(); break;
      case Op::stop: timer->stop(); break;
      case Op::fire: timer->fire(); break;
      case Op::release: timer.reset(); break;
      case Op::rest: timer->rest(); break;
      case Op::startAfter: timer->startAfter(step.duration); break;
    }
  }
  EXPECT_EQ(firings, scenario.firings);
}

// Worked: PauseTwiceKeepsTheFirstRemainder pauses at 2 s of 5, leaving 3; the second pause changes
// nothing, resume at 13 s fires at 16. ResumedRepeating pauses at 3 s with 2 left, resumes at 13,
// fires at 15 and then every 5 s: 20, 25. StartAfterOnPausedTakesItsOwnInterval calls startAfter(1
// s) at 3 s, firing at 4, then repeats on the 5 s interval to 9.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, PausableTimerScenarioTest,
    ::testing::Values(
        // The second pause finds a paused timer: the remainder stays 3 s.
        Scenario{"PauseTwiceKeepsTheFirstRemainder", false, 5s,
                 {run(2s), kPause, run(1s), kPause, run(10s), kResume, run(10s)}, {16}},
        Scenario{"StartOnPausedTakesTheFullInterval", false, 5s, {run(2s), kPause, run(1s), kStart, run(10s)}, {8}},
        // Paused after the fire date passed, before the loop fired: -1 s left.
        Scenario{"NegativeRemainderFiresAtTheNextTurn", false, 5s,
                 {advanceWithoutRunning(6s), kPause, kRunDue, kResume, kRunDue, run(10s)}, {6}},
        Scenario{"FiredOneShotIsNotRevivedByPauseAndResume", false, 2s, {run(3s), kPause, kResume, run(10s)}, {2}},
        Scenario{"StartRunsAFiredOneShotAgain", false, 2s, {run(3s), kStart, run(10s)}, {2, 5}},
        Scenario{"ResumedRepeatingFiresAfterTheRemainderThenEveryInterval", true, 5s,
                 {run(3s), kPause, run(10s), kResume, run(12s)}, {15, 20, 25}},
        Scenario{"StartOnRunningKeepsTheFireDate", false, 5s, {run(2s), kStart, run(10s)}, {5}},
        Scenario{"ResumeOnRunningOrStoppedDoesNothing", true, 5s, {run(2s), kResume, run(4s), kStop, kResume, run(10s)},
                 {5}},
        Scenario{"FireOnOneShotRunsItOnceAndStopsIt", false, 5s, {run(1s), kFire, kFire, run(10s), kResume, run(10s)},
                 {1}},
        Scenario{"FireOnRepeatingKeepsTheSchedule", true, 5s, {run(1s), kFire, run(9s)}, {1, 5, 10}},
        Scenario{"FireOnPausedOrStoppedDoesNothing", true, 5s,
                 {run(1s), kPause, kFire, run(10s), kResume, kStop, kFire, run(10s)}, {}},
        Scenario{"ReleaseDropsAQueuedFiring", false, 5s, {advanceWithoutRunning(6s), kRelease, kRunDue, run(10s)}, {}},
        // Resting, it neither fires nor answers a pause, a resume or a fire;
        // started, it goes on from then.
        Scenario{"RestingDoesNothingUntilStarted", true, 5s,
                 {run(2s), kRest, run(10s), kPause, kResume, kFire, run(10s), startAfter(3s), run(10s)}, {25, 30}},
        Scenario{"StartAfterMovesARunningTimer", false, 5s, {run(1s), startAfter(1s), run(10s)}, {2}},
        Scenario{"StartAfterRunsAFiredOneShotAgain", false, 2s, {run(3s), startAfter(4s), run(10s)}, {2, 7}},
        Scenario{"StartAfterOnPausedTakesItsOwnInterval", true, 5s, {run(2s), kPause, run(1s), startAfter(1s), run(6s)},
                 {4, 9}}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

// Both timers' blocks reset the pointer that holds them: polled is repeating yet fires only once
// at 1 s in 5 s, and fired is fired by hand at 5 s.
TEST_F(PausableTimerTest, CallbackMayReleaseTheTimerThatRunsIt) {
  // Counted before either timer exists, so the last check shows neither left a task on the loop.
  const std::size_t pendingBefore = EventLoop::main().pendingTaskCount();
  std::shared_ptr<PausableTimer> polled;
  polled = PausableTimer::scheduled(1s, true, [&](PausableTimer&) {
    firings.push_back(elapsed());
    polled.reset();
  });
  EventLoop::main().runFor(5s);
  EXPECT_EQ(firings, (std::vector<double>{1}));
  EXPECT_EQ(polled, nullptr);

  std::shared_ptr<PausableTimer> fired;
  fired = PausableTimer::scheduled(1s, false, [&](PausableTimer&) {
    firings.push_back(elapsed());
    fired.reset();
  });
  // fire() runs the block at once, with no loop turn: firings already holds 5 on the next line.
  fired->fire();
  EXPECT_EQ(firings, (std::vector<double>{1, 5}));
  EXPECT_EQ(fired, nullptr);
  EXPECT_EQ(EventLoop::main().pendingTaskCount(), pendingBefore);
}

}  // namespace
}  // namespace QuorvelAds
