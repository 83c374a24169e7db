// later: a step of the host app that runs after a delay on the main run loop,
// as the user or the platform acts a moment later, and only while the object
// that runs it still exists.
#pragma once

#include <chrono>
#include <memory>

#include "QuorvelAds/platform/RunLoop.h"

namespace QuorvelDemo {

// A call of the SDK's that memory did not suffice for, and that changed
// nothing (it threw std::bad_alloc: showAdWith, renderAd), is made again
// this much later, as the integration guide has a host do, up to
// kMostTriesWithoutMemory times in all; then the host gives the step up.
inline constexpr auto kTryAgainWithoutMemory = std::chrono::milliseconds(250);
inline constexpr int kMostTriesWithoutMemory = 4;

// Runs (*owner.*step)() after `delay`, unless `owner` is gone by then.
template <class Owner>
void later(const std::shared_ptr<Owner>& owner, std::chrono::milliseconds delay, void (Owner::*step)()) {
  QuorvelAds::RunLoop::main().postDelayed(delay, [weakOwner = std::weak_ptr<Owner>(owner), step] {
    if (std::shared_ptr<Owner> self = weakOwner.lock()) {
      ((*self).*step)();
    }
  });
}

}  // namespace QuorvelDemo
