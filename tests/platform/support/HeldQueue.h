// HeldQueue: a task queue for tests that runs nothing until the test runs
// it, one task at a time, oldest first, on the test's thread (delayed tasks
// too, without their delay): a decode queue as slow as the test wants, or a
// callback queue whose completions the test looks at before they run.
// Posting is thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "QuorvelAds/platform/TaskQueue.h"

namespace QuorvelAds::testing {

class HeldQueue final : public TaskQueue {
 public:
  void post(Task task) override {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void postDelayed(Duration /*delay*/, Task task) override { post(std::move(task)); }

  // Runs the oldest task held; false when none is.
  bool runNext() {
    Task task;
    {
      const std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace QuorvelAds::testing
