// onMainLoop and onMainThread: the one way a callback that may be called on
// any thread (an HTTP session's queue, a platform thread reporting a change)
// reaches what belongs to the main thread. Each binds a callback and gives a
// callable that, called as f(args...) on any thread, posts to the main run
// loop a task that runs the callback there with the arguments (copied or
// moved into the task, and handed to the callback as rvalues):
//
//   onMainLoop(weakOwner, [](Owner& owner, Args... args) { ... })
//     For reports that may come any number of times (a property's changes)
//     and completions of an object that may go first. The task locks the
//     owner when it runs, on the main thread, and does nothing once the owner
//     is gone; the owner is never held by the callable.
//
//   onMainLoop([captures](Args... args) { ... })
//     For a completion, called once, that holds what it needs (a strong
//     owner) until it has run: the call hands the callback, with all it
//     captures, over to the task, so that nothing of it stays behind on the
//     calling thread; later calls do nothing.
//
// onMainThread is the same, except that a call made on the main thread runs
// the callback at once, before it returns. Calling a callable as an rvalue
// (a temporary, or std::move(f)(args...)) always hands its callback over to
// the call, whichever the form.
//
// A call that cannot post its task (memory exhausted) throws and leaves the
// callable as it was, so that a completion can be called again, with an
// error (its arguments may be gone); what must end in an outcome whatever
// happens keeps a way of its own that takes no memory (a load's fallback,
// core/AdLoad.h). The task is one of the SDK's (EventLoop.h): a callback
// that runs out of memory on the main loop is dropped there with a log line
// (OutOfMemory.h), so one that must hand something on catches for itself
// first, and one that calls the host's code does so through callHost, so
// that what the host throws reaches the host.
//
// Release: the callback, with all it captures, is destroyed on the main
// thread whichever holder goes last (the callable's copies, the tasks in
// flight): a thread other than the main one that lets go of the last
// reference (a session queue dropping a completion it never called, a copy
// that outlives its task) posts the destruction to the main run loop. So
// nothing of the main thread that a callback holds (a unit, a view) is
// released on another thread; when memory does not suffice for that post,
// the callback is kept, never destroyed, rather than released there.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"

namespace QuorvelAds {
namespace detail {

// What DeleteOnMainThread hands to the main run loop: destroyed there, and
// kept, never destroyed, when let go of on another thread (a task that could
// not be posted).
template <class T>
class MainThreadOwned {
 public:
  explicit MainThreadOwned(T* held) : held_(held) {}
  MainThreadOwned(const MainThreadOwned&) = delete;
  MainThreadOwned& operator=(const MainThreadOwned&) = delete;
  ~MainThreadOwned() {
    if (isMainThread()) delete held_;
  }

 private:
  T* const held_;
};

// Destroys what it is given on the main thread: at once there, otherwise
// through the main run loop (a task that is dropped unrun still destroys it
// there). When memory does not suffice for the task, what it was to destroy
// is kept for the life of the process: a deleter must not throw, and what
// belongs to the main thread is never destroyed elsewhere.
struct DeleteOnMainThread {
  template <class T>
  void operator()(T* held) const noexcept {
    if (isMainThread()) {
      delete held;
      return;
    }
    try {
      EventLoop::main().post([owned = std::make_shared<MainThreadOwned<T>>(held)] {});
    } catch (...) {
    }
  }
};

// How many times a bound callback may be called.
enum class Calls { once, repeatedly };
// What a call on the main thread does.
enum class OnMainThread { post, runAtOnce };

template <class Callback, Calls calls, OnMainThread onMainThread>
class MainLoopCallback {
 public:
  explicit MainLoopCallback(Callback callback) : callback_(new Callback(std::move(callback)), DeleteOnMainThread()) {}

  // A callback called repeatedly shares itself with each task.
  template <class... Args>
    requires(calls == Calls::repeatedly)
  void operator()(Args&&... args) const& {
    Shared shared = callback_;
    deliver(shared, std::forward<Args>(args)...);
  }

  // A completion hands itself over to its one task.
  template <class... Args>
    requires(calls == Calls::once)
  void operator()(Args&&... args) & {
    deliver(callback_, std::forward<Args>(args)...);
  }

  template <class... Args>
  void operator()(Args&&... args) && {
    deliver(callback_, std::forward<Args>(args)...);
  }

 private:
  using Shared = std::shared_ptr<const Callback>;

  // What a task carries to the main loop: the callback and its arguments.
  // The task owns it alone, so that all of it goes on the main thread; when
  // the task cannot be posted and goes with the failed post, the parcel gives
  // the callback back to the caller that was posting it.
  template <class Arguments>
  struct Parcel {
    explicit Parcel(Arguments values) : arguments(std::move(values)) {}
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;
    ~Parcel() {
      if (postingOnThisThread == this) *givenBackTo = std::move(callback);
    }

    Arguments arguments;
    Shared callback;
    Shared* givenBackTo = nullptr;
  };

  // The parcel this thread is posting, while it posts it.
  static inline thread_local const void* postingOnThisThread = nullptr;

  // Hands `callback` over to a task that calls it with `args`; leaves it as
  // it was when the task cannot be made or posted.
  template <class... Args>
  static void deliver(Shared& callback, Args&&... args) {
    if (!callback) return;  // a completion called again
    if constexpr (onMainThread == OnMainThread::runAtOnce) {
      if (isMainThread()) {
        const Shared running = std::move(callback);
        std::invoke(*running, std::forward<Args>(args)...);
        return;
      }
    }
    using Arguments = std::tuple<std::decay_t<Args>...>;
    auto parcel = std::make_shared<Parcel<Arguments>>(Arguments(std::forward<Args>(args)...));
    Parcel<Arguments>& carried = *parcel;
    Task task = [parcel = std::move(parcel)] {
      std::apply([&](auto&... values) { std::invoke(*parcel->callback, std::move(values)...); }, parcel->arguments);
    };
    carried.callback = std::move(callback);
    carried.givenBackTo = &callback;
    postingOnThisThread = &carried;
    try {
      EventLoop::main().post(std::move(task));
    } catch (...) {
      // The parcel went with the task, and gave the callback back.
      postingOnThisThread = nullptr;
      throw;
    }
    postingOnThisThread = nullptr;
  }

  Shared callback_;
};

// The callback of a weak owner: `callback(owner, args...)` while the owner
// lives.
template <class Owner, class Callback>
struct WhileOwnerLives {
  std::weak_ptr<Owner> owner;
  Callback callback;

  template <class... Args>
  void operator()(Args&&... args) const {
    if (const std::shared_ptr<Owner> locked = owner.lock()) std::invoke(callback, *locked, std::forward<Args>(args)...);
  }
};

// A completion, and a weak owner's callback, delivered as `onMainThread` says.
template <OnMainThread onMainThread, class Callback>
auto completion(Callback callback) {
  return MainLoopCallback<Callback, Calls::once, onMainThread>(std::move(callback));
}

template <OnMainThread onMainThread, class Owner, class Callback>
auto whileOwnerLives(std::weak_ptr<Owner> owner, Callback callback) {
  using Bound = WhileOwnerLives<Owner, Callback>;
  return MainLoopCallback<Bound, Calls::repeatedly, onMainThread>(Bound{std::move(owner), std::move(callback)});
}

}  // namespace detail

template <class Callback>
auto onMainLoop(Callback callback) {
  return detail::completion<detail::OnMainThread::post>(std::move(callback));
}

template <class Owner, class Callback>
auto onMainLoop(std::weak_ptr<Owner> owner, Callback callback) {
  return detail::whileOwnerLives<detail::OnMainThread::post>(std::move(owner), std::move(callback));
}

template <class Callback>
auto onMainThread(Callback callback) {
  return detail::completion<detail::OnMainThread::runAtOnce>(std::move(callback));
}

template <class Owner, class Callback>
auto onMainThread(std::weak_ptr<Owner> owner, Callback callback) {
  return detail::whileOwnerLives<detail::OnMainThread::runAtOnce>(std::move(owner), std::move(callback));
}

}  // namespace QuorvelAds
