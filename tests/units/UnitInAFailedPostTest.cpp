// A task holding its unit's last reference, handed to the main run loop when
// memory refuses the post: by the host (RunLoop::main(), which any thread
// may call; here the main thread, where a unit is let go) or by the SDK
// itself. The post throws std::bad_alloc, the unit goes with the task, on
// the calling thread once the loop's lock is let go (its logger invalidates
// its flush timer on that same loop as it goes), and the loop runs on. For
// every kind of unit, made through the public interface. Swept over every
// allocation of the post, in a child process whose steps are bounded
// (ChildChecks.h): a post that deadlocks ends the child and fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/Quorvel.h"
#include "platform/support/ChildChecks.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;

constexpr long kMostAllocations = 50;

struct Kind {
  const char* name;
  std::function<std::shared_ptr<void>()> make;
};

struct Post {
  const char* name;
  std::function<void(Task task)> post;
};

// One run, the allocation after the next `n` failed.
testing::SweptRun postWithFailure(const Kind& kind, const Post& post, long n) {
  std::shared_ptr<void> unit = kind.make();
  const std::weak_ptr<void> held = unit;
  Task task = [unit = std::move(unit)] {};
  const std::size_t pending = EventLoop::main().pendingTaskCount();
  bool threw = false;
  testing::armAllocationFailure(AllocationFailure::once, n);
  try {
    post.post(std::move(task));
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  if (!testing::disarmAllocationFailure()) {
    EventLoop::main().discardPendingTasks();
    return {false};
  }
  if (!threw) return {true, "memory refused the post and it did not throw"};
  if (!held.expired()) return {true, "the unit was not let go"};
  // Its logger's flush timer went with it.
  if (EventLoop::main().pendingTaskCount() != pending - 1) return {true, "the main loop's schedule changed otherwise"};
  bool ran = false;
  RunLoop::main().post([&ran] { ran = true; });
  EventLoop::main().runUntilIdle();
  if (!ran) return {true, "the loop did not run on"};
  return {true};
}

// Gives the exit status: 0 when every post of every kind of unit, at every
// allocation, returned and held to the above.
int everyUnitInAPostThatMemoryRefuses() {
  testing::TestEnvironment environment;
  // Process-wide, made once: the host's handle on the main loop.
  RunLoop::main();
  const Kind kinds[] = {
      {"interstitial", [] { return std::shared_ptr<void>(Quorvel::initInterstitialAdUnitFor("failedpost")); }},
      {"banner",
       [] { return std::shared_ptr<void>(Quorvel::initBannerAdUnitFor("failedpost", QVConstants::phoneBanner())); }},
      {"native", [] { return std::shared_ptr<void>(Quorvel::initNativeAdUnitFor("failedpost")); }},
  };
  const Post posts[] = {
      {"the host's post", [](Task task) { RunLoop::main().post(std::move(task)); }},
      {"the host's post for later", [](Task task) { RunLoop::main().postDelayed(1s, std::move(task)); }},
      {"the SDK's post", [](Task task) { EventLoop::main().post(std::move(task)); }},
      {"the SDK's post for later", [](Task task) { EventLoop::main().postDelayed(1s, std::move(task)); }},
  };
  std::vector<std::string> steps;
  for (const Kind& kind : kinds) {
    for (const Post& post : posts) steps.push_back(std::string(kind.name) + ", " + post.name);
  }
  testing::Watchdog watchdog;
  auto step = steps.begin();
  for (const Kind& kind : kinds) {
    for (const Post& post : posts) {
      watchdog.check((step++)->c_str(), [&] {
        return testing::firstWrongInSweep(kMostAllocations, [&](long n) { return postWithFailure(kind, post, n); });
      });
    }
  }
  return watchdog.status();
}

TEST(UnitInAFailedPostDeathTest, TheUnitGoesAndThePostThrowsForEveryKindOfUnit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(everyUnitInAPostThatMemoryRefuses()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
