// Waiting for a queue of the SDK's (a serial queue, the main loop) to be
// done with what was posted to it: a test's wait for another thread's step.
//
// A loop's turn for a task of the SDK's does not end with the task: the loop
// then writes the lines kept for want of memory (OutOfMemory.h), and only
// after that lets go of what the task captured (EventLoop.h). So a wait that
// ends when the task runs lets the test go on while the queue still writes:
// a line said before is then missing from what the test reads of the log,
// and one that the test's thread says afterwards, while its memory fails,
// can be written by the queue. The wait here ends when the task is let go.
#pragma once

#include <future>
#include <memory>
#include <utility>

#include "QuorvelAds/platform/TaskQueue.h"

namespace QuorvelAds::testing {

// Posts an empty task to `queue`; the future given is ready once the
// queue's turn for it is over, and so its turns for every task posted
// before it (the queue runs them in order).
inline std::future<void> turnOver(TaskQueue& queue) {
  // Says so when the last copy of the task, the queue's, lets go of it.
  class Marker {
   public:
    std::future<void> over() { return over_.get_future(); }
    ~Marker() { over_.set_value(); }

   private:
    std::promise<void> over_;
  };
  auto marker = std::make_shared<Marker>();
  std::future<void> over = marker->over();
  queue.post([marker = std::move(marker)] {});
  return over;
}

}  // namespace QuorvelAds::testing
