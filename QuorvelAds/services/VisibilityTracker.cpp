#include "QuorvelAds/services/VisibilityTracker.h"

#include <optional>
#include <utility>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/ui/Application.h"

namespace QuorvelAds {

void VisibilityTracker::prepare(std::weak_ptr<const void> owner) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (timer_) return;
  // The timer goes with this tracker, which goes with the owner: a turn that
  // can lock the owner finds the tracker.
  timer_ = PausableTimer::scheduled(kInterval, true, [this, owner = std::move(owner)](PausableTimer&) {
    if (const std::shared_ptr<const void> held = owner.lock()) turn();
  });
  timer_->pause();
}

void VisibilityTracker::start(std::weak_ptr<const void> owner) {
  QUORVEL_ASSERT_MAIN_THREAD();
  prepare(std::move(owner));
  timer_->start();
}

void VisibilityTracker::stopAndHide() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Paused rather than let go, so that the next start takes no memory.
  if (timer_) timer_->pause();
  visibilityChanged(false);
}

void VisibilityTracker::endImpressionUnderWay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The impression tracker ends only an impression under way: only this
  // tracker's sightings start one.
  if (ImpressionTracker* impression = owner_.viewThroughImpression()) impression->endImpression();
}

void VisibilityTracker::turn() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!Application::shared().isActive()) return;
  // A turn that memory does not suffice for is named; the next one looks
  // again.
  dropIfMemoryRunsOut("A visibility check of an ad", [&] {
    if (const std::optional<bool> onScreen = owner_.adOnScreen()) visibilityChanged(*onScreen);
  });
}

void VisibilityTracker::visibilityChanged(bool visible) {
  if (visible == visible_) {
    // Seen while the ad was on its way, or while its display ran out of
    // memory: the first turn that finds it (and the memory) displays it.
    if (visible && !displayed_ && owner_.hasAd()) sighted();
    return;
  }
  visible_ = visible;
  if (!visible) {
    sightingCounted_ = false;
    endImpressionUnderWay();
    return;
  }
  sighted();
}

void VisibilityTracker::sighted() {
  // Nothing of a failed ad counts.
  if (owner_.adFailed()) return;
  const bool hasAd = owner_.hasAd();
  if (!hasAd) {
    if (seenBeforeAd_) return;
    seenBeforeAd_ = true;
  }
  // Once per sighting with the ad there, each step dropped alone when memory
  // runs out in it: a display tried again finds them done.
  if (!sightingCounted_) {
    sightingCounted_ = hasAd;
    dropIfMemoryRunsOut("The start of an ad's view-through impression", [&] {
      if (ImpressionTracker* impression = owner_.viewThroughImpression()) impression->startImpression();
    });
    dropIfMemoryRunsOut("The show timing of an ad", [&] {
      if (AdTimingLogger* timing = owner_.timingForShow()) timing->observe(AdTimingLogger::Event::show);
    });
  }
  if (displayed_) return;
  if (!hasAd) {
    owner_.displayAd();
    return;
  }
  // Displayed from here (the owner's display reads it) unless memory runs
  // out before the display has got as far as the host's code (its
  // impression callback): then it is tried again at the next turn. What the
  // host's code throws goes on.
  displayed_ = true;
  StepCalls calls;
  if (!calls.runSDK("The display of an ad", [&] { owner_.displayAd(); })) displayed_ = false;
  calls.finish();
}

}  // namespace QuorvelAds
