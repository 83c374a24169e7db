/*
 * Tests Timer on an EventLoop that runs on a VirtualClock, so virtual time passes only through
 * runFor, advance or the clock itself. The fixture's record gives blocks that append their name
 * and the virtual seconds since the fixture was made. Each test schedules timers or tasks, runs
 * the loop, and compares the recorded firings with the loop's pending tasks, its next delay and
 * each timer's validity and fire date.
 */
#include "QuorvelAds/platform/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/VirtualClock.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

// A loop on virtual time that records when each timer block ran, as the
// virtual time elapsed since the fixture was made.
class TimerTest : public ::testing::Test {
 protected:
  // The name is copied into the closure; the elapsed time is read when the block runs, not when it
  // is made.
  std::function<void()> record(std::string name) {
    return [this, name] { firings.push_back({name, elapsed()}); };
  }
  // Virtual seconds since the fixture was made.
  double elapsed() const { return secondsFromDuration(clock->now() - start); }

  struct Firing {
    std::string name;
    double at;
    bool operator==(const Firing&) const = default;
    // Lets gtest print a Firing that does not match as name@seconds.
    friend std::ostream& operator<<(std::ostream& os, const Firing& firing) {
      return os << firing.name << "@" << firing.at << "s";
    }
  };

  // Members start in declaration order: the loop is built on this clock, and start reads it
  // afterwards.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<EventLoop> loop = EventLoop::create(clock);
  const MonotonicTime start = clock->now();
  std::vector<Firing> firings;
};

// A 5s repeating timer run for 12s fires at 5 and 10; its next fire date is 15, so the one pending
// task is due in 15 - 12 = 3s.
TEST_F(TimerTest, RepeatingTimerFiresAtEachIntervalUntilInvalidated) {
  Timer timer = Timer::scheduled(*loop, 5s, true, record("flush"));

  loop->runFor(12s);
  EXPECT_EQ(firings, (std::vector<Firing>{{"flush", 5}, {"flush", 10}}));
  EXPECT_TRUE(timer.isValid());
  EXPECT_EQ(timer.fireDate(), start + 15s);
  EXPECT_EQ(loop->pendingTaskCount(), 1u);
  EXPECT_EQ(loop->nextDelay(), Duration(3s));

  timer.invalidate();
  loop->runFor(20s);
  EXPECT_EQ(firings.size(), 2u);
  EXPECT_FALSE(timer.isValid());
  EXPECT_EQ(loop->pendingTaskCount(), 0u);
  EXPECT_EQ(loop->nextDelay(), std::nullopt);
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndIsThenInvalid) {
  Timer timer = Timer::scheduled(*loop, 2s, false, [&] {
    // Still valid while its block runs.
    EXPECT_TRUE(timer.isValid());
    firings.push_back({"expiry", elapsed()});
  });

  loop->runFor(10s);
  EXPECT_EQ(firings, (std::vector<Firing>{{"expiry", 2}}));
  EXPECT_FALSE(timer.isValid());
  // A spent one-shot timer still reports the date it fired at.
  EXPECT_EQ(timer.fireDate(), start + 2s);
  EXPECT_EQ(loop->pendingTaskCount(), 0u);
}

// Assigning over `reassigned` cancels its first schedule, so "replaced", due at 1s, never fires;
// only the replacement fires, at 2s.
TEST_F(TimerTest, OwnerGoingOrInvalidatingCancelsTheTimer) {
  std::optional<Timer> owned = Timer::scheduled(*loop, 1s, true, record("owned"));
  Timer invalidated = Timer::scheduled(*loop, 1s, true, record("invalidated"));
  Timer reassigned = Timer::scheduled(*loop, 1s, false, record("replaced"));

  owned.reset();
  invalidated.invalidate();
  reassigned = Timer::scheduled(*loop, 2s, false, record("replacement"));

  loop->runFor(5s);
  EXPECT_EQ(firings, (std::vector<Firing>{{"replacement", 2}}));
}

// The countdown fires at 1, 2 and 3s and invalidates itself on the third tick; selfDestroying
// fires once at 1s and destroys its own Timer from inside its block.
TEST_F(TimerTest, BlockMayInvalidateOrDestroyItsOwnTimer) {
  int ticks = 0;
  Timer countdown;
  countdown = Timer::scheduled(*loop, 1s, true, [&] {
    if (++ticks == 3) countdown.invalidate();
  });
  std::optional<Timer> selfDestroying;
  selfDestroying = Timer::scheduled(*loop, 1s, true, [&] {
    firings.push_back({"self", elapsed()});
    selfDestroying.reset();
  });

  loop->runFor(10s);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(firings, (std::vector<Firing>{{"self", 1}}));
  EXPECT_EQ(loop->pendingTaskCount(), 0u);
}

// Moving the fire date: the timer fires at the new date; a repeating timer
// keeps its interval from there on.
struct FireDateMove {
  std::string name;
  bool repeats;
  Duration interval;
  Duration moveAt;       // elapsed time when the fire date is set
  Duration newFireDate;  // relative to the start
  std::vector<double> expectedFirings;  // seconds
};

// Shows the case name in gtest's failure output.
void PrintTo(const FireDateMove& move, std::ostream* os) { *os << move.name; }

class TimerFireDateTest : public TimerTest, public ::testing::WithParamInterface<FireDateMove> {};

TEST_P(TimerFireDateTest, FiresAtTheMovedDate) {
  const FireDateMove& move = GetParam();
  Timer timer = Timer::scheduled(*loop, move.interval, move.repeats, record("t"));
  // The loop runs up to moveAt, the date is moved, and the rest of the run brings the total to
  // 12s.
  loop->runFor(move.moveAt);
  timer.setFireDate(start + move.newFireDate);
  EXPECT_EQ(timer.fireDate(), start + move.newFireDate);
  loop->runFor(12s - move.moveAt);

  std::vector<double> times;
  for (const Firing& firing : firings) times.push_back(firing.at);
  EXPECT_EQ(times, move.expectedFirings);
}

// For example, RepeatingKeepsItsIntervalFromTheNewDate moves a 5s timer to 2s at 1s, giving 2, 7
// and 12; RepeatingPushedBack moves a 4s timer to 9s at 3s, before its fire at 4s, and its next
// fire at 13s falls past the 12s run.
INSTANTIATE_TEST_SUITE_P(
    Moves, TimerFireDateTest,
    ::testing::Values(FireDateMove{"OneShotLater", false, 5s, 1s, 8s, {8}},
                      FireDateMove{"OneShotEarlier", false, 5s, 1s, 3s, {3}},
                      FireDateMove{"OneShotIntoThePastFiresAtTheNextTurn", false, 5s, 2s, 0s, {2}},
                      FireDateMove{"RepeatingKeepsItsIntervalFromTheNewDate", true, 5s, 1s, 2s, {2, 7, 12}},
                      FireDateMove{"RepeatingPushedBack", true, 4s, 3s, 9s, {9}}),
    [](const auto& paramInfo) { return paramInfo.param.name; });

TEST_F(TimerTest, FireDateOfAnInvalidTimerDoesNotMove) {
  Timer timer = Timer::scheduled(*loop, 1s, false, record("spent"));
  loop->runFor(1s);
  ASSERT_FALSE(timer.isValid());

  // The spent timer ignores the new date: fireDate stays at 1s and nothing is scheduled.
  timer.setFireDate(start + 5s);
  EXPECT_EQ(timer.fireDate(), start + 1s);
  EXPECT_EQ(loop->pendingTaskCount(), 0u);
  loop->runFor(10s);
  EXPECT_EQ(firings.size(), 1u);
}

TEST_F(TimerTest, FireRunsTheBlockAtOnce) {
  Timer oneShot = Timer::scheduled(*loop, 5s, false, record("oneShot"));
  Timer repeating = Timer::scheduled(*loop, 5s, true, record("repeating"));
  loop->runFor(1s);

  // fire runs the block at once at elapsed 1s; the one-shot timer becomes invalid, and the
  // repeating one keeps its fire at 5s.
  oneShot.fire();
  repeating.fire();
  EXPECT_EQ(firings, (std::vector<Firing>{{"oneShot", 1}, {"repeating", 1}}));
  EXPECT_FALSE(oneShot.isValid());
  EXPECT_TRUE(repeating.isValid());
  EXPECT_EQ(repeating.fireDate(), start + 5s);  // schedule unchanged

  oneShot.fire();  // invalid: nothing
  loop->runFor(4s);
  EXPECT_EQ(firings, (std::vector<Firing>{{"oneShot", 1}, {"repeating", 1}, {"repeating", 5}}));
}

TEST_F(TimerTest, LateLoopFiresOnceAndSkipsMissedPeriods) {
  Timer timer = Timer::scheduled(*loop, 5s, true, record("poll"));

  // The clock passes 5, 10 and 15s without the loop running, so the timer is overdue: one task is
  // pending and due now.
  clock->advance(17s);  // time passes without the loop running
  EXPECT_EQ(loop->pendingTaskCount(), 1u);
  EXPECT_EQ(loop->nextDelay(), Duration::zero());

  // It fires once at 17s, not once per missed period, and its next date becomes 20s, the first
  // multiple of 5s after 17s.
  EXPECT_EQ(loop->runUntilIdle(), 1u);
  EXPECT_EQ(firings, (std::vector<Firing>{{"poll", 17}}));
  EXPECT_EQ(timer.fireDate(), start + 20s);
}

TEST_F(TimerTest, PauseAndResumeThroughTheFireDateKeepTheRemainder) {
  // How an owner pauses a timer: remember the time left, invalidate; resume:
  // a fresh timer whose first fire date is now plus the time left.
  std::optional<Timer> timer = Timer::scheduled(*loop, 5s, true, record("tick"));
  loop->runFor(3s);
  // Fire date 5s minus now 3s leaves 2s.
  const Duration remaining = timer->fireDate() - loop->now();
  timer->invalidate();

  loop->runFor(10s);
  timer = Timer::scheduled(*loop, 5s, true, record("tick"));
  // The loop is now at 13s, so the timer fires at 13 + 2 = 15s and then every 5s, at 20s; the run
  // ends at 21s.
  timer->setFireDate(loop->now() + remaining);
  loop->runFor(8s);

  EXPECT_EQ(remaining, Duration(2s));
  EXPECT_EQ(firings, (std::vector<Firing>{{"tick", 15}, {"tick", 20}}));
}

TEST_F(TimerTest, TimersAndTasksDueTogetherRunInSchedulingOrder) {
  Timer a = Timer::scheduled(*loop, 3s, false, record("timer A"));
  loop->postDelayed(1s, record("delayed B"));
  Timer c = Timer::scheduled(*loop, 3s, false, record("timer C"));
  loop->post(record("task D"));
  loop->postDelayed(3s, record("delayed E"));

  // D, posted without a delay, runs at 0s and B at 1s; A, C and E are all due at 3s and run in the
  // order they were scheduled.
  loop->runFor(3s);
  EXPECT_EQ(firings, (std::vector<Firing>{
                         {"task D", 0}, {"delayed B", 1}, {"timer A", 3}, {"timer C", 3}, {"delayed E", 3}}));
}

TEST_F(TimerTest, TimerOutlivingItsLoopIsInvalid) {
  Timer timer = Timer::scheduled(*loop, 1s, true, record("orphan"));
  // With its loop gone the timer is invalid, and fire and setFireDate do nothing.
  loop.reset();

  EXPECT_FALSE(timer.isValid());
  timer.fire();
  timer.setFireDate(start);
  EXPECT_TRUE(firings.empty());
}

}  // namespace
}  // namespace QuorvelAds
