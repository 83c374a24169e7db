// SerialQueue: a worker thread that runs the tasks posted to it one at a
// time, in order; the callback queue of an HTTP session. Its thread's
// current run loop (EventLoop::current()) is the queue's loop, so timers made
// by its tasks fire there. Runs on the system clock. Its tasks are the SDK's:
// one that runs out of memory is dropped with a log line (OutOfMemory.h),
// and the queue's thread goes on; so does it past a task that throws
// anything else (dropped, with its own line): nothing leaves the thread.
// Its thread starts and ends without memory of its own: the queue holds the
// thread's current loop, which registers no destructor with the C library.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/TaskQueue.h"

namespace QuorvelAds {

class SerialQueue final : public TaskQueue {
 public:
  // `name` names the thread (up to 15 characters are kept). Throws
  // std::bad_alloc when the system has no room for another thread.
  explicit SerialQueue(std::string name);

  // Runs the tasks posted so far, drops delayed tasks not yet due, and joins
  // the thread (from a task of the queue itself: lets the thread finish).
  ~SerialQueue() override;

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(Task task) override;
  void postDelayed(Duration delay, Task task) override;

  // Whether the caller is running on this queue's thread.
  bool isCurrent() const;

  const std::string& name() const { return name_; }

 private:
  // The thread's function: runs `loop` until it stops.
  static void run(EventLoop& loop) noexcept;

  const std::string name_;
  const std::shared_ptr<EventLoop> loop_;
  std::thread thread_;
};

}  // namespace QuorvelAds
