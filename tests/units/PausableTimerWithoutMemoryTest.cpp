// An ad's clocks stop and go on with its cover whatever memory does: pausing,
// resuming and restarting a paused timer take no memory, and the timer then
// fires as it would have; so do resting a timer and starting a resting one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/services/PausableTimer.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

// Runs `step` with every allocation failing: it goes through all the same.
template <class Step>
void withoutMemory(Step step) {
  testing::armAllocationFailure(testing::AllocationFailure::fromThenOn, 0);
  step();
  EXPECT_FALSE(testing::disarmAllocationFailure());
}

class PausableTimerWithoutMemoryTest : public ::testing::Test {
 protected:
  PausableTimerWithoutMemoryTest() { firings.reserve(8); }

  // Notes each firing's time since the test began.
  PausableTimer::Block record() {
    return [this](PausableTimer&) { firings.push_back(secondsFromDuration(loop.now() - start)); };
  }

  testing::TestEnvironment env;
  EventLoop& loop = EventLoop::main();
  const MonotonicTime start = loop.now();
  std::vector<double> firings;
};

TEST_F(PausableTimerWithoutMemoryTest, PauseResumeAndRestartTakeNoMemory) {
  const auto timer = PausableTimer::scheduled(5s, false, record());
  loop.runFor(2s);
  withoutMemory([&] { timer->pause(); });
  loop.runFor(10s);
  withoutMemory([&] { timer->resume(); });
  loop.runFor(2s);
  withoutMemory([&] {
    timer->pause();
    timer->start();
  });
  loop.runFor(10s);
  EXPECT_EQ(firings, (std::vector<double>{19}));
}

TEST_F(PausableTimerWithoutMemoryTest, ARestingTimerStartsAndRestsWithoutMemory) {
  const auto timer = PausableTimer::resting(1s, true, record());
  loop.runFor(5s);
  withoutMemory([&] { timer->startAfter(3s); });
  loop.runFor(4500ms);
  withoutMemory([&] { timer->rest(); });
  loop.runFor(5s);
  withoutMemory([&] { timer->start(); });
  loop.runFor(1s);
  EXPECT_EQ(firings, (std::vector<double>{8, 9, 15.5}));
}

}  // namespace
}  // namespace QuorvelAds
