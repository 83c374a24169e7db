// RunLoop: the main run loop, which the host runs on the process's main
// thread for as long as the SDK works: `RunLoop::main().run()`, until
// `stop()`. The SDK posts its main-thread work there from any thread and
// delivers every callback of the ad units on it; the host may post its own
// tasks too.
//
// Tasks run in the order they fall due, ties in the order they were posted.
// Posting and `stop` are thread-safe; `run` belongs to the main thread. Tasks
// run without any lock held, so they may post or stop the loop. A post that
// memory does not suffice for throws std::bad_alloc having changed nothing;
// its task is destroyed then, on the posting thread, with no lock of the
// loop's held (TaskQueue.h): what it holds (an ad unit's last reference,
// say) goes as if the host had let go of it there.
//
// Exceptions: a task the host posts here runs as it is, and whatever it
// throws leaves `run()` to the host; so does whatever leaves the host's own
// code when the SDK or the platform calls it from their tasks: its
// delegates, its adapters, its view controllers' appearance calls and the
// completions it passes to present and dismiss (ViewController.h). The
// SDK's own tasks on this loop never end it for want of memory: one that
// runs out (std::bad_alloc) drops what it was doing, says so in the SDK's
// log, and the loop goes on.
//
// Memory: the loop takes none of its own. It is made, with the handle
// `main()` gives, in static storage, on first use; so `main()`, `run()` and
// `stop()` never throw std::bad_alloc for want of the loop, also when memory
// has run out before the host's first call: what leaves `run()` was thrown
// by the host's code, and the next `run()` goes on with the next task.
// `post` and `postDelayed` take memory for the task they keep: when it does
// not suffice they throw std::bad_alloc having posted nothing (the task is
// released unrun).
#pragma once

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/TaskQueue.h"

namespace QuorvelAds {

class QUORVEL_EXPORT RunLoop : public TaskQueue {
 public:
  // The process's main run loop, made on first use in static storage (this
  // takes no memory, and never throws) and never destroyed.
  static RunLoop& main();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop() override;

  // Runs tasks as they fall due until `stop()`.
  virtual void run() = 0;

  // Makes the current `run()` (or, if none is running, the next one) return
  // after the task in progress.
  virtual void stop() = 0;

 protected:
  RunLoop() = default;
};

}  // namespace QuorvelAds
