// One run of a memory sweep (protobuf/failing_allocator.h): the failure is
// armed at the start of the steps under test and disarmed once they have run
// and the loop is idle. A step of the host's (a call of the SDK's interface)
// or of the platform's (played by the test) that throws std::bad_alloc is
// noted and the run goes on; an exception that leaves the main loop is noted
// apart.
#pragma once

#include <cstddef>
#include <new>

#include "QuorvelAds/platform/EventLoop.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds::testing {

// How a sweep fails allocations, as its output names it.
inline const char* modeName(AllocationFailure mode) {
  return mode == AllocationFailure::once ? "once" : "from then on";
}

class ArmedRun {
 public:
  ArmedRun(AllocationFailure mode, long n) { armAllocationFailure(mode, n); }
  ~ArmedRun() { disarm(); }
  ArmedRun(const ArmedRun&) = delete;
  ArmedRun& operator=(const ArmedRun&) = delete;

  // A call of the host's or the platform's; gives whether it threw.
  template <class Call>
  bool call(Call&& step) {
    try {
      step();
      return false;
    } catch (const std::bad_alloc&) {
      ++callsThatThrew;
      return true;
    }
  }
  // Runs the main loop until idle; gives whether it threw.
  bool runLoop() {
    try {
      EventLoop::main().runUntilIdle();
      return false;
    } catch (const std::bad_alloc&) {
      ++loopThrows;
      return true;
    }
  }
  // Lets the answers of the requests sent so far arrive, the test's own work
  // counting for nothing, and runs the main loop, until all is quiet (as
  // TestEnvironment::runUntilIdle does). With the environment's transport
  // holding its answers, what the loop runs, and so which allocation fails,
  // does not depend on the other threads' timing.
  void settle(TestEnvironment& env) {
    std::size_t sent = 0;
    std::size_t ran = 0;
    do {
      {
        const AllocationFailurePause pause;
        sent = env.letAnswersArrive();
      }
      ran = runOnce([] { return EventLoop::main().runUntilIdle(); });
    } while (ran > 0 || env.transport().requestCount() != sent);
  }
  // Runs the main loop for `duration` of virtual time, settling after each
  // `step` of it.
  void advance(TestEnvironment& env, Duration duration, Duration step) {
    for (Duration passed{}; passed < duration; passed += step) {
      runOnce([step] {
        EventLoop::main().runFor(step);
        return std::size_t{0};
      });
      settle(env);
    }
  }
  // Gives whether an armed allocation failed.
  bool disarm() {
    if (!armed_) return failureCame_;
    armed_ = false;
    failureCame_ = disarmAllocationFailure();
    return failureCame_;
  }

  int callsThatThrew = 0;
  int loopThrows = 0;

 private:
  template <class Run>
  std::size_t runOnce(Run&& run) {
    try {
      return run();
    } catch (const std::bad_alloc&) {
      ++loopThrows;
      return 1;
    }
  }

  bool armed_ = true;
  bool failureCame_ = false;
};

}  // namespace QuorvelAds::testing
