// A callback bound to the main run loop whose last reference goes on another
// thread while memory runs out: the post that would release it on the main
// thread cannot be made, and it is kept for the life of the process instead,
// never destroyed on that thread, and nothing ends the process.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "platform/support/Watched.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

// The leak checker's, present only in sanitizer builds.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace QuorvelAds {
namespace {

TEST(MainLoopCallbackAllocationTest, ACallbackLetGoOfElsewhereWithoutMemoryIsKeptNotDestroyedThere) {
  testing::TestEnvironment environment;
  const auto destroyedOnMainThread = std::make_shared<std::optional<bool>>();
  // The callback is kept by design: the leak checker is told so.
  if (__lsan_disable != nullptr) __lsan_disable();
  std::optional completion = onMainLoop([watched = testing::Watched(destroyedOnMainThread)](int) {});
  if (__lsan_enable != nullptr) __lsan_enable();
  std::thread([&] {
    testing::failAllocationAfter(0);
    completion.reset();
    testing::failAllocationAfter(-1);
  }).join();
  EventLoop::main().runUntilIdle();
  EXPECT_FALSE(destroyedOnMainThread->has_value());
}

}  // namespace
}  // namespace QuorvelAds
