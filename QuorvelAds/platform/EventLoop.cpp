#include "QuorvelAds/platform/EventLoop.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QuorvelAds/platform/FatalError.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/ModuleThreadStorage.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/StaticShared.h"
#include "QuorvelAds/platform/TimerState.h"
#include "QuorvelAds/platform/VirtualClock.h"

namespace QuorvelAds {
namespace {

// The main loop's clock as installed by a test program, and whether main()
// has been made. Constant-initialised, never destroyed (std::mutex has
// nothing to destroy here).
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit std::mutex mainClockMutex;
constinit std::shared_ptr<Clock>* installedMainClock = nullptr;
constinit bool mainCreated = false;

// The calling thread's loop, other than the main thread's: a serial queue's
// (the queue owns it) or one made by current() (its thread owns it, below).
// A plain pointer, constant-initialised: a thread_local with a destructor
// registers that destructor with the C library on its first touch on each
// thread, which allocates, and ends the process when memory has run out.
thread_local constinit EventLoop* tCurrentLoop = nullptr;

// The loop current() made for a thread that is neither the main thread nor a
// serial queue's, owned by that thread through a key of the thread library
// whose destructor releases it as the thread ends. Setting a key's value
// takes no memory (for the first keys, which live in each thread's own
// descriptor) or fails with an error, where a destructor that the C library
// registers aborts without memory.
void releaseThreadsOwnLoop(void* owner) {
  tCurrentLoop = nullptr;
  delete static_cast<std::shared_ptr<EventLoop>*>(owner);
}

pthread_key_t threadsOwnLoopKey() {
  // A failure leaves the key unmade for a later call to try again.
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    if (pthread_key_create(&made, &releaseThreadsOwnLoop) != 0) throw std::bad_alloc();
    return made;
  }();
  return key;
}

// Repeating intervals below this would make a loop spin.
constexpr Duration kMinimumRepeatInterval = std::chrono::microseconds(100);

// What the log names when memory runs out in one of the SDK's tasks.
constexpr std::string_view kSDKTask = "A task of the SDK";
constexpr std::string_view kSDKTimerTask = "A timer's task of the SDK";

}  // namespace

// The main run loop as the host holds it: the same loop, whose posts are the
// host's tasks (EventLoop.h).
class HostRunLoop final : public RunLoop {
 public:
  void post(Task task) override {
    EventLoop::main().postDelayed(Duration::zero(), std::move(task), EventLoop::Poster::host);
  }
  void postDelayed(Duration delay, Task task) override {
    EventLoop::main().postDelayed(delay, std::move(task), EventLoop::Poster::host);
  }
  void run() override { EventLoop::main().run(); }
  void stop() override { EventLoop::main().stop(); }
};

// The main loop and the host's handle on it are made in static storage, so
// that neither RunLoop::main() nor the host's first run() can fail for want
// of memory for the loop itself; neither is ever destroyed.
RunLoop& RunLoop::main() {
  alignas(HostRunLoop) static constinit unsigned char room[sizeof(HostRunLoop)] = {};
  static RunLoop* const loop = ::new (static_cast<void*>(room)) HostRunLoop;
  return *loop;
}

RunLoop::~RunLoop() = default;

std::shared_ptr<EventLoop> EventLoop::create(std::shared_ptr<Clock> clock) {
  return std::make_shared<EventLoop>(PassKey(), std::move(clock));
}

EventLoop::EventLoop(PassKey, std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), virtualClock_(dynamic_cast<VirtualClock*>(clock_.get())) {}

EventLoop::~EventLoop() = default;

EventLoop& EventLoop::main() {
  // Made without memory (see RunLoop::main), with its clock: the system's,
  // made so too, or a test program's.
  static constinit StaticShared<EventLoop> room;
  static EventLoop* const loop = [] {
    std::lock_guard lock(mainClockMutex);
    mainCreated = true;
    const std::shared_ptr<Clock>& clock =
        installedMainClock != nullptr ? *installedMainClock : std::static_pointer_cast<Clock>(SystemClock::shared());
    return room.make(PassKey(), clock).get();
  }();
  return *loop;
}

void EventLoop::installMainClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(mainClockMutex);
  if (mainCreated) fatalError("EventLoop::installMainClock called after the main run loop was created");
  delete installedMainClock;
  installedMainClock = new std::shared_ptr<Clock>(std::move(clock));
}

EventLoop& EventLoop::current() {
  if (isMainThread()) return main();
  if (tCurrentLoop == nullptr) {
    const pthread_key_t key = threadsOwnLoopKey();
    auto owner = std::make_unique<std::shared_ptr<EventLoop>>(create(SystemClock::shared()));
    if (pthread_setspecific(key, owner.get()) != 0) throw std::bad_alloc();
    tCurrentLoop = owner.release()->get();
  }
  return *tCurrentLoop;
}

void EventLoop::setCurrent(EventLoop* loop) noexcept { tCurrentLoop = loop; }

void EventLoop::post(Task task) { enqueue(clock_->now(), std::move(task), Poster::sdk); }

void EventLoop::postDelayed(Duration delay, Task task) { postDelayed(delay, std::move(task), Poster::sdk); }

void EventLoop::postDelayed(Duration delay, Task task, Poster poster) {
  const MonotonicTime now = clock_->now();
  enqueue(delay > Duration::zero() ? addSaturating(now, delay) : now, std::move(task), poster);
}

void EventLoop::enqueue(MonotonicTime due, Task task, Poster poster) {
  // Held out here: the schedule's node is made before the task moves into
  // it, so that a task whose node memory refuses stays here and goes once
  // the lock is let go, since what it holds may take this loop's lock as it
  // goes.
  PostedTask posted{std::move(task), poster};
  {
    std::lock_guard lock(mutex_);
    schedule_.emplace(Key{due, nextSequence_++}, std::move(posted));
  }
  wakeUp_.notify_all();
}

void EventLoop::run() {
  // The thread that runs a loop (the main thread, a serial queue's) places
  // the thread-locals of the modules loaded by dlopen now, while memory is
  // there, so that neither its tasks nor the process's exit, which touch
  // them, need any (ModuleThreadStorage.h).
  placeModuleThreadStorage();
  std::unique_lock lock(mutex_);
  while (!stopRequested_) {
    if (runOneDue(lock, clock_->now())) continue;
    if (schedule_.empty() || virtualClock_ != nullptr) {
      wakeUp_.wait(lock);
    } else {
      // The system clock is the steady clock, so a due time is a real deadline.
      const MonotonicTime due = schedule_.begin()->first.first;
      wakeUp_.wait_until(lock, std::chrono::time_point<std::chrono::steady_clock, Duration>(due.time_since_epoch()));
    }
  }
  stopRequested_ = false;
}

void EventLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wakeUp_.notify_all();
}

std::size_t EventLoop::runUntilIdle() {
  std::size_t count = 0;
  std::unique_lock lock(mutex_);
  while (runOneDue(lock, clock_->now())) ++count;
  return count;
}

bool EventLoop::runUntil(const std::function<bool()>& done, Duration realTimeLimit) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeLimit;
  while (true) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    auto wakeAt = deadline;
    if (!schedule_.empty()) {
      const MonotonicTime due = schedule_.begin()->first.first;
      if (due <= clock_->now()) continue;  // posted meanwhile
      if (virtualClock_ == nullptr) {
        wakeAt = std::min(wakeAt, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::time_point<std::chrono::steady_clock, Duration>(due.time_since_epoch())));
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wakeUp_.wait_until(lock, wakeAt);
  }
}

void EventLoop::runFor(Duration duration) {
  if (virtualClock_ == nullptr) fatalError("EventLoop::runFor needs a loop on a VirtualClock");
  const MonotonicTime target = addSaturating(clock_->now(), duration);
  {
    std::unique_lock lock(mutex_);
    while (runOneDue(lock, target)) {
    }
  }
  virtualClock_->advanceTo(target);
}

std::size_t EventLoop::pendingTaskCount() const {
  std::lock_guard lock(mutex_);
  return schedule_.size();
}

std::size_t EventLoop::discardPendingTasks() {
  std::vector<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = schedule_.begin(); entry != schedule_.end();) {
      if (auto* posted = std::get_if<PostedTask>(&entry->second)) {
        dropped.push_back(std::move(posted->task));
        entry = schedule_.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  // Released here, outside the lock: their captures may post or own timers.
  return dropped.size();
}

std::optional<Duration> EventLoop::nextDelay() const {
  std::lock_guard lock(mutex_);
  if (schedule_.empty()) return std::nullopt;
  return std::max(Duration::zero(), schedule_.begin()->first.first - clock_->now());
}

bool EventLoop::runOneDue(std::unique_lock<std::mutex>& lock, MonotonicTime limit) {
  if (schedule_.empty()) return false;
  auto first = schedule_.begin();
  const MonotonicTime due = first->first.first;
  if (due > limit) return false;
  if (virtualClock_ != nullptr) virtualClock_->advanceTo(due);
  // Taken out whole: a repeating timer goes back in the same node, so that
  // keeping it scheduled takes no memory.
  Schedule::node_type taken = schedule_.extract(first);

  if (auto* posted = std::get_if<PostedTask>(&taken.mapped())) {
    Task running = std::move(posted->task);
    const Poster poster = posted->poster;
    lock.unlock();
    if (poster == Poster::host) {
      running();
    } else {
      dropIfMemoryRunsOut(kSDKTask, running);
      writeKeptDropLines();
    }
    // Whatever the task captured is released before the lock is taken again:
    // its destructors may touch this loop.
    running = nullptr;
    lock.lock();
  } else {
    fireTimer(lock, std::move(taken));
  }
  return true;
}

void EventLoop::fireTimer(std::unique_lock<std::mutex>& lock, Schedule::node_type scheduled) {
  const std::shared_ptr<detail::TimerState> timer = std::get<std::shared_ptr<detail::TimerState>>(scheduled.mapped());
  timer->scheduledAt.reset();
  if (!timer->valid || !timer->block) return;
  const MonotonicTime firedAt = timer->fireDate;
  std::shared_ptr<const std::function<void()>> block = timer->block;
  // Lent to the timer while its block runs: a repeating timer's block that
  // moves its own fire date puts it back in the schedule (a one-shot timer
  // ends after its block all the same, afterFiring).
  timer->firingNode = std::move(scheduled);
  lock.unlock();
  try {
    dropIfMemoryRunsOut(kSDKTimerTask, *block);
  } catch (...) {
    // A host's exception left the block: the timer's own step, its next
    // schedule, is made first, and the exception goes on after it.
    block.reset();
    lock.lock();
    afterFiring(lock, *timer, firedAt);
    throw;
  }
  writeKeptDropLines();
  block.reset();
  lock.lock();
  afterFiring(lock, *timer, firedAt);
}

void EventLoop::afterFiring(std::unique_lock<std::mutex>& lock, detail::TimerState& timer, MonotonicTime firedAt) {
  // Empty when the timer was moved meanwhile (it is scheduled in it).
  Schedule::node_type scheduled = std::move(timer.firingNode);
  if (!timer.valid) return;
  if (!timer.repeats) {
    timer.valid = false;
    auto released = std::move(timer.block);
    if (timer.scheduledAt) unscheduleTimerLocked(timer);
    lock.unlock();
    released.reset();
    lock.lock();
    return;
  }
  // The block moved the fire date itself: keep its choice.
  if (timer.scheduledAt) return;
  const Duration interval = std::max(timer.interval, kMinimumRepeatInterval);
  const MonotonicTime now = clock_->now();
  MonotonicTime next = addSaturating(firedAt, interval);
  if (next <= now) {
    // Late by whole periods: skip the missed firings, keep the cadence.
    const auto missed = (now - firedAt) / interval;
    next = addSaturating(firedAt, interval * (missed + 1));
  }
  timer.fireDate = next;
  scheduled.key() = Key{next, nextSequence_++};
  timer.scheduledAt = scheduled.key();
  schedule_.insert(std::move(scheduled));
  wakeUp_.notify_all();
}

void EventLoop::scheduleTimerLocked(const std::shared_ptr<detail::TimerState>& timer) {
  const Key key{timer->fireDate, nextSequence_++};
  // A scheduled timer moves in its own node: moving a fire date takes no
  // memory (a load's fallback is moved so when memory has run out), and a
  // first schedule that cannot be made leaves the timer as it was.
  Schedule::node_type node;
  if (timer->scheduledAt) {
    node = schedule_.extract(*timer->scheduledAt);
  } else if (timer->firingNode) {
    node = std::move(timer->firingNode);
  }
  if (node) {
    node.key() = key;
    schedule_.insert(std::move(node));
  } else {
    schedule_.emplace(key, timer);
  }
  timer->scheduledAt = key;
  wakeUp_.notify_all();
}

void EventLoop::unscheduleTimerLocked(detail::TimerState& timer) {
  if (!timer.scheduledAt) return;
  schedule_.erase(*timer.scheduledAt);
  timer.scheduledAt.reset();
}

}  // namespace QuorvelAds
