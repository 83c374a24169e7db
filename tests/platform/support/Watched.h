// Watched: what a test's callback captures to learn where it was released.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "QuorvelAds/platform/MainThread.h"

namespace QuorvelAds::testing {

// Notes, when destroyed, whether that was on the main thread (a moved-from
// one notes nothing).
class Watched {
 public:
  explicit Watched(std::shared_ptr<std::optional<bool>> destroyedOnMainThread)
      : destroyedOnMainThread_(std::move(destroyedOnMainThread)) {}
  Watched(Watched&& other) noexcept = default;
  ~Watched() {
    if (destroyedOnMainThread_) *destroyedOnMainThread_ = isMainThread();
  }

 private:
  std::shared_ptr<std::optional<bool>> destroyedOnMainThread_;
};

}  // namespace QuorvelAds::testing
