// An ad's clocks stop and go on with its cover whatever memory does: pausing,
// resuming and restarting a paused timer take no memory, and the timer then
// fires as it would have.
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

TEST(PausableTimerWithoutMemoryTest, PauseResumeAndRestartTakeNoMemory) {
  testing::TestEnvironment env;
  EventLoop& loop = EventLoop::main();
  const MonotonicTime start = loop.now();
  std::vector<double> firings;
  firings.reserve(8);
  const auto timer = PausableTimer::scheduled(
      5s, false, [&](PausableTimer&) { firings.push_back(secondsFromDuration(loop.now() - start)); });
  loop.runFor(2s);
  // Every allocation fails: each step goes through all the same.
  const auto withoutMemory = [](auto step) {
    testing::armAllocationFailure(testing::AllocationFailure::fromThenOn, 0);
    step();
    EXPECT_FALSE(testing::disarmAllocationFailure());
  };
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

}  // namespace
}  // namespace QuorvelAds
