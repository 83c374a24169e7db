// Watchdog: a bound on steps that hang for good when they fail (a call that
// deadlocks), for a test's child process (a death test's): while one lives,
// another thread waits, on a condition variable and within the real-wait
// bound, for each step to end, and ends the process with status 3, naming
// the step, when one does not. So a test whose step deadlocks fails in
// bounded time instead of hanging. The waiting thread takes no memory once
// it runs: failures armed on the steps' thread (failing_allocator.h) are
// never its.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/support/HTTPTestSupport.h"

namespace QuorvelAds::testing {

class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      over_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A step begins (text that lasts): it has the whole bound to end, which
  // the next step, or the end of the watch, says it did.
  void step(const char* name) {
    {
      const std::lock_guard lock(mutex_);
      step_ = name;
      ++steps_;
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!over_) {
      const unsigned long seen = steps_;
      if (!changed_.wait_for(lock, kRealWaitLimit, [&] { return over_ || steps_ != seen; })) {
        std::fprintf(stderr, "did not return: %s\n", step_);
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const char* step_ = "the first step";
  unsigned long steps_ = 0;
  bool over_ = false;
  std::thread thread_;
};

}  // namespace QuorvelAds::testing
