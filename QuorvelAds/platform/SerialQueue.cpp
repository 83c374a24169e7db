#include "QuorvelAds/platform/SerialQueue.h"

#include <pthread.h>

#include <new>
#include <system_error>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/OutOfMemory.h"

namespace QuorvelAds {

// The queue's thread: runs `loop` until it is stopped. Nothing leaves it
// (an exception out of a thread's function ends the process): the loop drops
// a task that runs out of memory itself, and a task that lets out any other
// exception is dropped here, with a line, and the loop goes on. What the
// thread touches takes no memory of its own: its current loop is a plain
// pointer (EventLoop.cpp), the SDK's thread-locals are placed when the
// library is loaded, and other modules' as the loop starts to run
// (ModuleThreadStorage.h).
void SerialQueue::run(EventLoop& loop) noexcept {
  EventLoop::setCurrent(&loop);
  while (true) {
    try {
      loop.run();
      break;
    } catch (...) {
      logErrorOrKeep("A task of a serial queue was dropped: it threw an exception");
    }
  }
  EventLoop::setCurrent(nullptr);
}

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name)), loop_(EventLoop::create(SystemClock::shared())) {
  try {
    thread_ = std::thread([loop = loop_, threadName = name_.substr(0, 15)] {
      pthread_setname_np(pthread_self(), threadName.c_str());
      run(*loop);
    });
  } catch (const std::system_error& error) {
    // No room for the thread's stack: memory that ran out, as the SDK's
    // guards know it (OutOfMemory.h).
    if (error.code() == std::errc::resource_unavailable_try_again) throw std::bad_alloc();
    throw;
  }
}

SerialQueue::~SerialQueue() {
  // The stop goes behind what is queued, so that the queue runs it first;
  // when memory does not suffice for that task, the loop stops after the task
  // in hand (dropping the rest) rather than the destructor throwing.
  try {
    loop_->post([loop = loop_.get()] { loop->stop(); });
  } catch (const std::bad_alloc&) {
    loop_->stop();
  }
  if (isCurrent()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::post(Task task) { loop_->post(std::move(task)); }

void SerialQueue::postDelayed(Duration delay, Task task) { loop_->postDelayed(delay, std::move(task)); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace QuorvelAds
