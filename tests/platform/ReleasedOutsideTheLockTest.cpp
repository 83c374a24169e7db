// What a call gives back or replaces goes once its lock is let go, so that
// what it held the last reference to may take that lock again as it goes.
// A post, a delayed post, a timer's schedule or a serial queue's post that
// memory refuses destroys the callable it was handed on the calling thread
// and throws std::bad_alloc having changed nothing (what the callable holds:
// a timer of the same loop, which its release invalidates; a serial queue,
// whose release posts its stop to its own loop), swept over every
// allocation of the call. A log handle's sink, the device platform and a
// product sheet's pending load, replaced, and a property's observation that
// memory refuses, let go of what they held (whose release uses the same
// object) the same way. In children whose steps are bounded (ChildChecks.h): a
// call that deadlocks ends the child and fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/ObservableProperty.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/log/LogHandle.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "platform/support/ChildChecks.h"
#include "protobuf/failing_allocator.h"
#include "support/FakeDevicePlatform.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;

constexpr long kMostAllocations = 50;

using Callable = std::function<void()>;

struct Case {
  const char* name;
  // Whether the callable holds a serial queue's last reference (and is
  // handed to that queue); otherwise it holds a timer of the main loop.
  bool holdsItsQueue;
  // Hands `callable` over: to the main loop, or to `queue`.
  std::function<void(SerialQueue* queue, Callable callable)> handOver;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a task the SDK posts", false,
       [](SerialQueue*, Callable callable) { EventLoop::main().post(std::move(callable)); }},
      {"a task the SDK posts for later", false,
       [](SerialQueue*, Callable callable) { EventLoop::main().postDelayed(1h, std::move(callable)); }},
      {"a task the host posts", false,
       [](SerialQueue*, Callable callable) { RunLoop::main().post(std::move(callable)); }},
      {"a task the host posts for later", false,
       [](SerialQueue*, Callable callable) { RunLoop::main().postDelayed(1h, std::move(callable)); }},
      {"a timer's block", false,
       [](SerialQueue*, Callable callable) { Timer::scheduled(EventLoop::main(), 1h, false, std::move(callable)); }},
      {"a serial queue's task", true, [](SerialQueue* queue, Callable callable) { queue->post(std::move(callable)); }},
      {"a serial queue's task for later", true,
       [](SerialQueue* queue, Callable callable) { queue->postDelayed(1ms, std::move(callable)); }},
  };
  return all;
}

// One run of a case, the allocation after the next `n` failed.
testing::SweptRun handOverWithFailure(const Case& c, long n) {
  std::weak_ptr<void> held;
  Callable callable;
  SerialQueue* queue = nullptr;
  if (c.holdsItsQueue) {
    auto made = std::make_shared<SerialQueue>("test.failedpost");
    queue = made.get();
    held = made;
    callable = [made = std::move(made)] {};
  } else {
    auto timer = std::make_shared<Timer>(Timer::scheduled(EventLoop::main(), 1h, false, [] {}));
    held = timer;
    callable = [timer = std::move(timer)] {};
  }
  const std::size_t pending = EventLoop::main().pendingTaskCount();
  bool threw = false;
  testing::armAllocationFailure(AllocationFailure::once, n);
  try {
    c.handOver(queue, std::move(callable));
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  if (!testing::disarmAllocationFailure()) {
    // Went through: the main loop drops it, or its serial queue runs it.
    EventLoop::main().discardPendingTasks();
    return {false};
  }
  if (!threw) return {true, "memory refused it and it did not throw"};
  if (!held.expired()) return {true, "what it was handed was not released"};
  // The held timer went with the callable; nothing else changed.
  if (EventLoop::main().pendingTaskCount() != pending - (c.holdsItsQueue ? 0 : 1)) {
    return {true, "the main loop's schedule changed"};
  }
  return {true};
}

// Gives the exit status: 0 when every case, at every allocation, returned
// and held to the above.
int everyHandOverThatMemoryRefuses() {
  testing::TestEnvironment environment;
  // Process-wide, made once: the host's handle on the main loop.
  RunLoop::main();
  testing::Watchdog watchdog;
  for (const Case& c : cases()) {
    watchdog.check(c.name, [&] {
      return testing::firstWrongInSweep(kMostAllocations, [&](long n) { return handOverWithFailure(c, n); });
    });
  }
  return watchdog.status();
}

TEST(ReleasedOutsideTheLockDeathTest, WhatAHandOverThatMemoryRefusesGivesBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(everyHandOverThatMemoryRefuses()), ::testing::ExitedWithCode(0), "");
}

// A serial queue's task that posts to its own queue a task holding the
// queue's last reference, when memory refuses that post. Gives the exit
// status: 0 when the post threw and the queue went, on its own thread.
int aQueueLetGoFromItsOwnTask() {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool threw = false;
  };
  const auto outcome = std::make_shared<Outcome>();
  auto queue = std::make_shared<SerialQueue>("test.owntask");
  const std::weak_ptr<SerialQueue> held = queue;
  SerialQueue& itself = *queue;
  testing::Watchdog watchdog;
  watchdog.check("a serial queue's task that posts its queue's last reference to it", [&]() -> const char* {
    itself.post([&itself, outcome, last = std::move(queue)]() mutable {
      Task task = [last = std::move(last)] {};
      bool threw = false;
      testing::failOneAllocationAfter(0);
      try {
        itself.post(std::move(task));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      testing::failAllocationAfter(-1);
      const std::lock_guard lock(outcome->mutex);
      outcome->returned = true;
      outcome->threw = threw;
      outcome->changed.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->changed.wait_for(lock, testing::kRealWaitLimit, [&] { return outcome->returned; })) {
      return "the queue's task did not return";
    }
    if (!outcome->threw) return "memory refused the post and it did not throw";
    if (!held.expired()) return "the queue was not let go";
    return nullptr;
  });
  return watchdog.status();
}

TEST(ReleasedOutsideTheLockDeathTest, ASerialQueueLetGoFromItsOwnTaskByAPostThatMemoryRefuses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(aQueueLetGoFromItsOwnTask()), ::testing::ExitedWithCode(0), "");
}

// `object`, held by a reference whose release runs `step` first.
template <class T>
std::shared_ptr<T> releasedWith(std::shared_ptr<T> object, std::function<void()> step) {
  T* const raw = object.get();
  return std::shared_ptr<T>(raw, [object = std::move(object), step = std::move(step)](T*) mutable {
    step();
    object.reset();
  });
}

struct Replacement {
  const char* name;
  // Replaces (or has memory refuse) what is held by a reference whose
  // release calls the same object again, and sets `released` as it goes;
  // gives what went wrong, or nothing.
  std::function<const char*(bool& released)> run;
};

// Gives the exit status: 0 when every replacement returned and let go of
// what it replaced.
int everyReplacementLetsGoOutsideTheLock() {
  testing::TestEnvironment environment;
  const Replacement replacements[] = {
      {"a log handle's sink",
       [](bool& released) -> const char* {
         LogHandle handle("com.quorvel.test", "locks", nullptr);
         handle.setSink(releasedWith<LogSink>(std::make_shared<CapturingLogSink>(), [&] {
           handle.write(LogLevel::error, "a sink went", {});
           released = true;
         }));
         handle.setSink(std::make_shared<CapturingLogSink>());
         return nullptr;
       }},
      {"the device platform",
       [](bool& released) -> const char* {
         DevicePlatform::replace(
             releasedWith<const DevicePlatform>(std::make_shared<testing::FakeDevicePlatform>(), [&] {
               DevicePlatform::current();
               released = true;
             }));
         DevicePlatform::replace(std::make_shared<testing::FakeDevicePlatform>());
         return nullptr;
       }},
      {"a product sheet's pending load",
       [](bool& released) -> const char* {
         const auto sheet = std::make_shared<ProductSheet>();
         sheet->loadProduct({}, [held = releasedWith(std::make_shared<int>(), [&] {
                                   sheet->isLoading();
                                   released = true;
                                 })](bool, std::optional<PlatformError>) {});
         sheet->loadProduct({}, [](bool, std::optional<PlatformError>) {});
         return nullptr;
       }},
      {"a property's observation that memory refuses",
       [](bool& released) -> const char* {
         ObservableProperty<bool> property;
         const char* wrong = testing::firstWrongInSweep(kMostAllocations, [&](long n) -> testing::SweptRun {
           bool releasedNow = false;
           std::function<void(const bool&)> handler = [held = releasedWith(std::make_shared<int>(), [&] {
                                                         property.get();
                                                         releasedNow = true;
                                                       })](const bool&) {};
           bool threw = false;
           testing::armAllocationFailure(AllocationFailure::once, n);
           try {
             const KeyValueObservation observation = property.observe(std::move(handler));
           } catch (const std::bad_alloc&) {
             threw = true;
           }
           const bool failed = testing::disarmAllocationFailure();
           if (failed && !threw) return {true, "memory refused it and it did not throw"};
           if (threw && !releasedNow) return {true, "its handler was kept"};
           return {failed};
         });
         released = true;
         return wrong;
       }},
  };
  testing::Watchdog watchdog;
  for (const Replacement& replacement : replacements) {
    watchdog.check(replacement.name, [&] {
      bool released = false;
      const char* wrong = replacement.run(released);
      return wrong == nullptr && !released ? "what it replaced was kept" : wrong;
    });
  }
  return watchdog.status();
}

TEST(ReleasedOutsideTheLockDeathTest, WhatAReplacementOrARefusedObservationLetsGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(everyReplacementLetsGoOutsideTheLock()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
