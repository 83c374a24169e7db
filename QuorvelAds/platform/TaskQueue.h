// The one interface through which work is handed to another thread's loop:
// the main run loop, a serial queue, or a test's virtual run loop.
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
  // from any thread; returns at once.
  virtual void post(Task task) = 0;

  // Runs `task` on the queue once `delay` has passed on the queue's clock
  // (at once when `delay` is not positive). Callable from any thread.
  virtual void postDelayed(Duration delay, Task task) = 0;
};

}  // namespace QuorvelAds
