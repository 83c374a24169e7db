// KeptReading: a fact read from the system and kept between asks, so that
// asking costs a lock instead of a read. It is read again on the first ask
// after it has aged past its limit on the given clock, or after its source
// said it may have changed.
//
// Thread-safe: one asker at a time reads; the others wait for that reading.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {

template <class T>
class KeptReading {
 public:
  // `clock` must outlive the reading.
  KeptReading(Duration maximumAge, const Clock& clock) : maximumAge_(maximumAge), clock_(clock) {}

  KeptReading(const KeptReading&) = delete;
  KeptReading& operator=(const KeptReading&) = delete;

  // The kept value, or a new one from `read()` when there is none yet, when
  // `changed()` holds, or when the kept one has reached the maximum age.
  // `changed` is asked first, under the lock, so that a change announced
  // while `read` runs is seen at the next ask.
  template <class Changed, class Read>
  T get(Changed&& changed, Read&& read) const {
    std::lock_guard lock(mutex_);
    const bool announced = std::forward<Changed>(changed)();
    const MonotonicTime now = clock_.now();
    if (!value_ || announced || now - readAt_ >= maximumAge_) {
      value_ = std::forward<Read>(read)();
      readAt_ = now;
    }
    return *value_;
  }

  template <class Read>
  T get(Read&& read) const {
    return get([] { return false; }, std::forward<Read>(read));
  }

 private:
  const Duration maximumAge_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable MonotonicTime readAt_{};
};

}  // namespace QuorvelAds
