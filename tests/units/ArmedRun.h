// One run of a memory sweep (protobuf/failing_allocator.h): the failure is
// armed at the start of the steps under test and disarmed once they have run
// and the loop is idle. A step of the host's (a call of the SDK's interface)
// or of the platform's (played by the test) that throws std::bad_alloc is
// noted and the run goes on; an exception that leaves the main loop is noted
// apart.
#pragma once

#include <new>

#include "QuorvelAds/platform/EventLoop.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds::testing {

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
  // Runs the main loop for `duration` of virtual time; gives whether it threw.
  bool runLoopFor(Duration duration) {
    try {
      EventLoop::main().runFor(duration);
      return false;
    } catch (const std::bad_alloc&) {
      ++loopThrows;
      return true;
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
  bool armed_ = true;
  bool failureCame_ = false;
};

}  // namespace QuorvelAds::testing
