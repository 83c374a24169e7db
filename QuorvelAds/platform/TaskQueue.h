// The one interface through which work is handed to another thread's loop:
// the main run loop, a serial queue, or a test's virtual run loop.
//
// What becomes of an exception a task throws is the queue's to say. The
// SDK's own loops and queues drop a task of the SDK's that runs out of
// memory, log it and go on; the main run loop as the host holds it
// (RunLoop.h) hands back to the host whatever the host's tasks throw.
#pragma once

#include <functional>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/Duration.h"

namespace QuorvelAds {

using Task = std::function<void()>;

class QUORVEL_EXPORT TaskQueue {
 public:
  virtual ~TaskQueue() = default;

  // Runs `task` on the queue after every task posted before it. Callable
  // from any thread; returns at once. When memory does not suffice to keep
  // the task, throws std::bad_alloc having changed nothing: the task is
  // destroyed before the call returns, on the calling thread, after the
  // queue's lock is let go, so that what it holds may use the queue as it
  // goes (post to it, or end a timer of it).
  virtual void post(Task task) = 0;

  // Runs `task` on the queue once `delay` has passed on the queue's clock
  // (at once when `delay` is not positive). Callable from any thread; when
  // memory does not suffice, as `post`.
  virtual void postDelayed(Duration delay, Task task) = 0;
};

}  // namespace QuorvelAds
