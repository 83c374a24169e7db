// EventLoop: the run loop of one thread, and the SDK's own view of every
// RunLoop (RunLoop.h is the part a host sees). It runs posted tasks, delayed
// tasks and timers (see Timer.h) in the order they fall due on its clock;
// ties run in the order they were posted or scheduled.
//
// - `EventLoop::main()` is the main run loop, the same object as
//   `RunLoop::main()`, which the host runs on the process's main thread
//   (`run()` until `stop()`). The SDK posts its main-queue work there from
//   any thread.
// - `EventLoop::current()` is the loop of the calling thread: the main loop on
//   the main thread, a serial queue's loop on its worker thread, and a loop of
//   its own, created on first use, on any other thread. Work scheduled on such
//   a loop runs only while its thread runs it; the thread holds it until it
//   ends (others may hold it longer). Making it throws std::bad_alloc when
//   memory runs out; nothing a thread keeps for its loop registers a
//   destructor with the C library, which would end the process without
//   memory.
// - Time comes from the loop's clock. A loop on a VirtualClock never waits:
//   tests drive it with `runFor` (move virtual time forward, running
//   everything that falls due, in order), `VirtualClock::advance` followed by
//   `runUntilIdle` (move time without running, then run what is overdue),
//   `pendingTaskCount` and `nextDelay`. A test program gives the main loop its
//   virtual clock with `installMainClock`.
//
// Posting is thread-safe. Running (run, runUntilIdle, runFor, runUntil)
// belongs to the one thread that owns the loop; tasks run without any lock
// held, so they may post, schedule timers or stop the loop. Nothing a task
// or a timer holds is destroyed under the loop's lock: a post that memory
// does not suffice for throws std::bad_alloc having changed nothing, its
// task destroyed on the posting thread after the lock is let go (its node
// in the schedule is made before the lock is taken), and a task that ran,
// or a timer's block released, goes without the lock too, so that what
// they hold may take it again as it goes (a timer of this loop, the last
// reference to a serial queue, which posts its stop).
//
// Whose tasks: what is posted through an EventLoop (`post`, `postDelayed`,
// through it as a TaskQueue, or a serial queue's) and every timer's block are
// the SDK's own, and run under dropIfMemoryRunsOut (OutOfMemory.h): memory
// that runs out in one drops that task, with a line in the SDK log, and the
// loop goes on. The host holds the main loop as `RunLoop::main()`, a handle
// on the same loop whose posts are the host's tasks: they run bare, and what
// they throw leaves `run()` (or whichever call runs the loop), as does an
// exception that leaves the host's code inside one of the SDK's tasks
// (callHost: delegates, adapters, the host's view controllers and their
// transitions' completions). Whoever posts a task of the SDK's keeps to
// this: the task's own work may be dropped whole when memory runs out, so
// what must not be lost (an outcome, a place) is handed on or given back
// by work that catches for itself first. After each task of the SDK's, the
// loop writes the lines kept for want of memory (writeKeptDropLines), and
// only then lets go of what a posted task captured: whoever waits for that
// release waits for the loop's whole turn.
//
// Rescheduling a timer that was ever scheduled takes no memory (it moves in
// its own node, which it keeps while its block runs, so that a repeating
// timer's block may move its own timer too: the date it sets replaces the
// next period), so that work holding a timer made in advance can still
// reach the loop when memory has run out. A one-shot timer ends when its
// block returns, also when the block moved its fire date.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/RunLoop.h"

namespace QuorvelAds {

class VirtualClock;
class HostRunLoop;
namespace detail {
struct TimerState;
}

class EventLoop final : public RunLoop, public std::enable_shared_from_this<EventLoop> {
 public:
  // A new loop on `clock` (a SystemClock, or a VirtualClock for tests).
  static std::shared_ptr<EventLoop> create(std::shared_ptr<Clock> clock);

  // The process's main run loop: made on first use, in static storage (it
  // takes no memory, so this never throws), and never destroyed.
  static EventLoop& main();

  // Gives the main run loop the clock `clock` instead of the system clock.
  // Only for test programs (a VirtualClock) and only before anything has
  // used `main()`; a later call stops the process.
  static void installMainClock(std::shared_ptr<Clock> clock);

  // The calling thread's loop (see above).
  static EventLoop& current();

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop() override;

  const Clock& clock() const { return *clock_; }
  MonotonicTime now() const { return clock_->now(); }

  // TaskQueue: thread-safe. The SDK's tasks (see above).
  void post(Task task) override;
  void postDelayed(Duration delay, Task task) override;

  // RunLoop. On a virtual clock `run()` only runs what is due and what gets
  // posted.
  void run() override;
  void stop() override;

  // Runs everything due now, including tasks those tasks post for now.
  // Returns the number of tasks and timer firings run.
  std::size_t runUntilIdle();

  // Runs what falls due, waiting in real time for posts from other threads,
  // until `done()` holds (checked after each batch) or `realTimeLimit` has
  // passed. Gives `done()`. For tests that wait for work of other threads.
  bool runUntil(const std::function<bool()>& done, Duration realTimeLimit);

  // Virtual clock only (stops the process otherwise): moves the clock forward
  // by `duration`, running every task and timer firing that falls due, in
  // order, each at its own time.
  void runFor(Duration duration);

  // Tasks and scheduled timers waiting to run (due or not).
  std::size_t pendingTaskCount() const;

  // Drops every posted task still waiting (due or not) without running it,
  // and gives how many there were. Timers stay scheduled: they belong to
  // their owners. For test environments, between tests.
  std::size_t discardPendingTasks();

  // Time until the next task or timer falls due (zero when one is due
  // already); nothing when none waits.
  std::optional<Duration> nextDelay() const;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  EventLoop(PassKey, std::shared_ptr<Clock> clock);

 private:
  friend class Timer;
  friend class SerialQueue;
  friend class HostRunLoop;

  // Position in the schedule: due time, then order of scheduling.
  using Key = std::pair<MonotonicTime, std::uint64_t>;
  enum class Poster { sdk, host };
  struct PostedTask {
    Task task;
    Poster poster;
  };
  using Entry = std::variant<PostedTask, std::shared_ptr<detail::TimerState>>;
  using Schedule = std::map<Key, Entry>;
  friend struct detail::TimerState;

  // Makes `loop` the calling thread's current loop, or none (a serial
  // queue's thread, whose queue owns the loop). Takes no memory.
  static void setCurrent(EventLoop* loop) noexcept;

  void enqueue(MonotonicTime due, Task task, Poster poster);
  void postDelayed(Duration delay, Task task, Poster poster);
  // Runs the first entry due at or before `limit`, if any; on a virtual clock
  // the clock is first moved to the entry's due time. Called with `lock` held;
  // releases it while the entry runs.
  bool runOneDue(std::unique_lock<std::mutex>& lock, MonotonicTime limit);
  // Runs the block of the timer taken out of the schedule in `scheduled`,
  // and puts a repeating one back in the same node.
  void fireTimer(std::unique_lock<std::mutex>& lock, Schedule::node_type scheduled);
  // After a timer's block, however it ended (a host's exception included):
  // takes back the node lent to it, and puts a repeating timer back in the
  // schedule at its next fire date unless the block moved it. Called with
  // `lock` held.
  void afterFiring(std::unique_lock<std::mutex>& lock, detail::TimerState& timer, MonotonicTime firedAt);

  // Timer support, called with mutex_ held.
  void scheduleTimerLocked(const std::shared_ptr<detail::TimerState>& timer);
  void unscheduleTimerLocked(detail::TimerState& timer);

  const std::shared_ptr<Clock> clock_;
  VirtualClock* const virtualClock_;  // clock_ when it is virtual

  mutable std::mutex mutex_;
  std::condition_variable wakeUp_;
  Schedule schedule_;
  std::uint64_t nextSequence_ = 0;
  bool stopRequested_ = false;
};

}  // namespace QuorvelAds
