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
#include "QuorvelAds/platform/MainThread.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QUORVEL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace QuorvelAds {
namespace {

// Captured by a callback: notes on which thread it was destroyed.
class Watched {
 public:
  explicit Watched(std::shared_ptr<std::optional<bool>> destroyedOnMainThread)
      : destroyedOnMainThread_(std::move(destroyedOnMainThread)) {}
  Watched(Watched&& other) noexcept = default;
  ~Watched() {
    if (destroyedOnMainThread_) *destroyedOnMainThread_ = isMainThread();
  }

 private:
  std::shared_ptr<std::optional<bool>> destroyedOnMainThread_;
};

TEST(MainLoopCallbackAllocationTest, ACallbackLetGoOfElsewhereWithoutMemoryIsKeptNotDestroyedThere) {
  testing::TestEnvironment environment;
  const auto destroyedOnMainThread = std::make_shared<std::optional<bool>>();
#if defined(QUORVEL_ADDRESS_SANITIZER)
  __lsan_disable();  // the callback is kept by design: not a leak
#endif
  std::optional completion = onMainLoop([watched = Watched(destroyedOnMainThread)](int) {});
#if defined(QUORVEL_ADDRESS_SANITIZER)
  __lsan_enable();
#endif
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
