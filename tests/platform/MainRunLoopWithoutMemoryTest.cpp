// The main run loop where memory has run out before the host's first touch
// of it: the loop is made in static storage, so RunLoop::main() and the
// host's run() and stop() take no memory, and a host's loop that catches
// what leaves run() never spins on the loop's own want of memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "QuorvelAds/platform/RunLoop.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;

// In a process of its own, where nothing has made the main loop yet.
TEST(MainRunLoopWithoutMemoryDeathTest, IsMadeAndRunsWithoutMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
        int caught = 0;
        RunLoop::main().stop();
        // The guide's loop: what leaves run() is the host's.
        for (;;) {
          try {
            RunLoop::main().run();
            break;
          } catch (const std::bad_alloc&) {
            if (++caught == 3) break;
          }
        }
        const bool allocationFailed = testing::disarmAllocationFailure();
        std::exit(caught == 0 && !allocationFailed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace QuorvelAds
