// Queue: the reporter's bounded first-in-first-out queue. It holds at most
// `maxSize` entries; adding one to a full queue first drops the oldest, so
// the newest entries are the ones kept and adding never blocks on room.
//
// Every operation takes the queue's own lock exactly once and calls nothing
// that locks while holding it, so a reporter's two queues never wait on each
// other. Callable from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace QuorvelAds {

template <class T>
class Queue {
 public:
  explicit Queue(std::size_t maxSize) : maxSize_(maxSize) {}

  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  std::size_t maxSize() const { return maxSize_; }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  // Appends `element`, dropping the oldest entries while the queue is full.
  void enqueue(T element) {
    std::lock_guard lock(mutex_);
    appendLocked(std::move(element));
  }

  // Appends `elements` in order behind what is queued; each one obeys the
  // same capacity rule as enqueue, so a long list pushes out older entries
  // (and, beyond the capacity, its own first elements).
  void enqueueAll(std::vector<T> elements) {
    std::lock_guard lock(mutex_);
    for (T& element : elements) appendLocked(std::move(element));
  }

  // Every entry, oldest first; the queue is left empty. When memory does not
  // suffice for the list (std::bad_alloc), the queue keeps them all.
  std::vector<T> dequeueAll() {
    std::vector<T> taken;
    std::lock_guard lock(mutex_);
    taken.reserve(entries_.size());
    std::move(entries_.begin(), entries_.end(), std::back_inserter(taken));
    entries_.clear();
    return taken;
  }

 private:
  void appendLocked(T element) {
    // A queue without room keeps nothing.
    if (maxSize_ == 0) return;
    while (entries_.size() + 1 > maxSize_) entries_.pop_front();
    entries_.push_back(std::move(element));
  }

  const std::size_t maxSize_;
  mutable std::mutex mutex_;
  std::deque<T> entries_;
};

}  // namespace QuorvelAds
