// VisibilityTracker: the visibility poll of an ad shown in views the host
// lays out (a banner view, a native ad's views), with what follows from it:
// the ad's view-through impression, the `show` timing and the ad's first
// display. Its owner says what counts as on screen and does the display
// (VisibilityTrackerDelegate).
//
// Poll: from `start`, every kInterval (0.1 s) the owner is asked whether
// the ad is on screen (adOnScreen), and the answer is the ad's visibility;
// a turn without an answer changes nothing, and so does every turn while
// the app is in the background (Application::state): nothing of the ad is
// seen there, so nothing is counted; the first turn after the return sees
// it as it is. `stopAndHide` stops the poll
// and counts the ad hidden at once (a banner view taken out of its
// superview); `start` lets a stopped poll go on.
//
// Visibility starts hidden. Each change to visible is a sighting: it starts
// the impression, records `show` (before anything the display records; each
// dropped alone when memory runs out in it, once per sighting) and, while
// the ad is not displayed, displays it (displayAd). Each change to hidden
// ends the impression that a sighting started, and only such a one. The ad
// counts as displayed from the first sighting with the ad there (also
// during displayAd, which the owner may read), unless memory runs out in
// the display before it has got as far as the host's code: that display is
// dropped and tried again at the next turn that sees the ad, so that it is
// displayed once. What the host's code in it throws goes on (StepCalls.h),
// the ad displayed. The impression and `show` follow every change.
// Once the owner's ad has failed (adFailed), a sighting does none of this:
// nothing of a failed ad counts, but an impression started before the
// failure still ends.
//
// Before the ad has arrived: the first sighting goes through (its display
// fails the owner, and the ad stays not displayed); later ones do nothing
// until the ad is there. When it arrives while the ad is seen, the first
// turn that finds it is a sighting.
//
// Ownership: the owner holds the tracker as a member and is its delegate;
// the tracker holds the poll's timer, so releasing the owner ends the poll.
// Each turn holds the owner (the pointer `start` takes) while it runs, so a
// callback may release it. Main thread only.
#pragma once

#include <chrono>
#include <memory>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/services/PausableTimer.h"
#include "QuorvelAds/services/VisibilityTrackerDelegate.h"

namespace QuorvelAds {

class VisibilityTracker {
 public:
  // How often the owner is asked whether the ad is on screen.
  static constexpr Duration kInterval = std::chrono::milliseconds(100);

  explicit VisibilityTracker(VisibilityTrackerDelegate& owner) : owner_(owner) {}
  VisibilityTracker(const VisibilityTracker&) = delete;
  VisibilityTracker& operator=(const VisibilityTracker&) = delete;

  // The last visibility seen.
  bool visible() const { return visible_; }
  // The ad has been displayed (with the ad there).
  bool displayed() const { return displayed_; }
  // The poll's timer; none before `prepare` or the first `start`.
  const std::shared_ptr<PausableTimer>& timer() const { return timer_; }

  // Makes the poll's timer ahead of `start`, stopped, so that starting and
  // stopping the poll take no memory (a banner view's starts as the host
  // puts the view in its layout, inside the host's call). `owner`: the
  // owner, which the turns lock (a turn after it is gone does nothing).
  void prepare(std::weak_ptr<const void> owner);
  // Starts the poll, first turn after kInterval, or lets a stopped one go
  // on (making its timer first when `prepare` did not).
  void start(std::weak_ptr<const void> owner);
  void stopAndHide();
  // Ends the view-through impression when one is under way (a sighting
  // started it and the ad has not been hidden since): for an owner that goes
  // while its ad is seen, or whose ad fails then.
  void endImpressionUnderWay();

 private:
  void turn();
  void visibilityChanged(bool visible);
  void sighted();

  VisibilityTrackerDelegate& owner_;
  bool visible_ = false;
  bool displayed_ = false;
  // A sighting found no ad and went through; the next ones wait for it.
  bool seenBeforeAd_ = false;
  // The impression and `show` of the sighting under way are counted (with
  // the ad there).
  bool sightingCounted_ = false;
  std::shared_ptr<PausableTimer> timer_;
};

}  // namespace QuorvelAds
