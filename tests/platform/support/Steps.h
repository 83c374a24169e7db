// Steps: what one thread tells another that waits on it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/support/HTTPTestSupport.h"

namespace QuorvelAds::testing {

// The steps one thread has taken, for another to wait on within the
// real-wait bound: taking one locks a mutex and wakes a condition variable,
// which take no memory, so a thread that memory is short for (which cannot
// set a promise) can say that it got there.
class Steps {
 public:
  void take() {
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }
  // Whether `count` steps were taken before the bound ran out.
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kRealWaitLimit, [&] { return taken_ >= count; });
  }
  int taken() {
    const std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int taken_ = 0;
};

}  // namespace QuorvelAds::testing
