// What a test's child process (a death test's) checks, when a step may hang
// for good if it fails (a call that deadlocks): each step is bounded by a
// watchdog, and notes what went wrong in it; the child exits with the
// status the checks give, so that a step that deadlocks fails the test in
// bounded time instead of hanging it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/support/HTTPTestSupport.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds::testing {

// While one lives, another thread waits, on a condition variable and within
// the real-wait bound, for each step to end, and ends the process with
// status 3, naming the step, when one does not. The waiting thread takes no
// memory once it runs: failures armed on the steps' thread
// (failing_allocator.h) are never its.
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

  // Runs the step `name`, which gives what went wrong in it, or nothing;
  // what went wrong is written to stderr with its name.
  template <class Step>
  void check(const char* name, Step&& step) {
    this->step(name);
    if (const char* wrong = step()) {
      std::fprintf(stderr, "%s: %s\n", name, wrong);
      wentWrong_ = true;
    }
  }

  // The child's exit status: 0 when no step checked went wrong.
  int status() const { return wentWrong_ ? 1 : 0; }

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
  bool wentWrong_ = false;
  std::thread thread_;
};

// One run of an allocation sweep: whether the failure armed came, and what
// went wrong in it, if anything.
struct SweptRun {
  bool failureCame;
  const char* wrong = nullptr;
};

// Sweeps `run(n)` over the allocations of a step (sweepAllocationFailures):
// gives what went wrong first, or that no allocation of the step failed, or
// that the sweep did not reach its end; nothing when all went right.
template <class Run>
const char* firstWrongInSweep(long most, Run&& run) {
  const char* wrong = nullptr;
  const long runs = sweepAllocationFailures(most, [&](long n) {
    const SweptRun swept = run(n);
    if (wrong == nullptr) wrong = swept.wrong;
    return swept.failureCame;
  });
  if (runs == 0) return "no allocation of it failed";
  if (runs < 0) return "it took more allocations than the sweep";
  return wrong;
}

}  // namespace QuorvelAds::testing
