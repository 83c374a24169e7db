// ObservableProperty: a property of a platform object that others observe for
// changes, as the player's layer and item report theirs (key-value
// observing). `observe` gives an observation that the observer keeps; every
// later change of the value calls its handler with the new value (no report
// of the value at the time of observing, and none when a set keeps the
// value).
//
// Threads: the platform may change such a property on any thread, and the
// handlers run on the thread that changed it, without any lock held (they may
// read the property). Invalidating an observation (or destroying it) stops
// later reports; a report already under way on another thread may still
// finish. Handlers that reach main-thread objects therefore hold them weakly
// and go through the main run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace QuorvelAds {

// One observation of a property: move-only; invalidating or destroying it
// ends the reports.
class KeyValueObservation {
 public:
  KeyValueObservation() = default;
  KeyValueObservation(KeyValueObservation&&) noexcept = default;
  KeyValueObservation& operator=(KeyValueObservation&& other) noexcept {
    if (this != &other) {
      invalidate();
      cancel_ = std::move(other.cancel_);
    }
    return *this;
  }
  KeyValueObservation(const KeyValueObservation&) = delete;
  KeyValueObservation& operator=(const KeyValueObservation&) = delete;
  ~KeyValueObservation() { invalidate(); }

  void invalidate() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  template <class T>
  friend class ObservableProperty;
  explicit KeyValueObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

  std::function<void()> cancel_;
};

template <class T>
class ObservableProperty {
 public:
  explicit ObservableProperty(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}
  ObservableProperty(const ObservableProperty&) = delete;
  ObservableProperty& operator=(const ObservableProperty&) = delete;

  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Stores `value`; when it differs from the stored one, calls every handler
  // with it on the calling thread. A set that memory does not suffice for
  // throws having changed nothing.
  void set(T value) {
    std::vector<std::shared_ptr<const Handler>> handlers;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value == value) return;
      handlers.reserve(state_->observers.size());
      for (const auto& entry : state_->observers) handlers.push_back(entry.second);
      state_->value = value;
    }
    for (const auto& handler : handlers) (*handler)(value);
  }

  // A call that memory does not suffice for throws having changed nothing;
  // the handler goes then without the lock, as what it holds may observe or
  // set this property as it goes.
  [[nodiscard]] KeyValueObservation observe(std::function<void(const T&)> handler) {
    // What takes memory is made before the handler is listed, the
    // observation too: if the listing fails, it finds nothing to end.
    const auto shared = std::make_shared<const Handler>(std::move(handler));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(state_->mutex);
      id = state_->nextID++;
    }
    // The observation may outlive the property: it holds the state weakly.
    KeyValueObservation observation([weakState = std::weak_ptr<State>(state_), id] {
      const std::shared_ptr<State> state = weakState.lock();
      if (!state) return;
      std::shared_ptr<const Handler> removed;  // released outside the lock
      std::lock_guard stateLock(state->mutex);
      std::erase_if(state->observers, [&](auto& entry) {
        if (entry.first != id) return false;
        removed = std::move(entry.second);
        return true;
      });
    });
    std::lock_guard lock(state_->mutex);
    state_->observers.emplace_back(id, shared);
    return observation;
  }

 private:
  using Handler = std::function<void(const T&)>;
  struct State {
    explicit State(T initial) : value(std::move(initial)) {}
    mutable std::mutex mutex;
    T value;
    std::uint64_t nextID = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const Handler>>> observers;
  };

  std::shared_ptr<State> state_;
};

}  // namespace QuorvelAds
