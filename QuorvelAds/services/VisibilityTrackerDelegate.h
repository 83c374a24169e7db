// VisibilityTrackerDelegate: what the owner of a VisibilityTracker (a banner
// view, a native ad unit) gives it: what counts as its ad being on screen,
// whether the ad has arrived, where the ad's view-through impression and
// `show` go, whether the ad has failed, and the ad's first display. The
// owner holds the tracker, which calls it on the main thread.
#pragma once

#include <optional>

#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/services/ImpressionTracker.h"

namespace QuorvelAds {

class VisibilityTrackerDelegate {
 public:
  virtual ~VisibilityTrackerDelegate() = default;

  // Whether the ad is on screen at this turn of the poll; none when there
  // is nothing to look at, and the turn changes nothing.
  virtual std::optional<bool> adOnScreen() = 0;
  // The ad has arrived (the ad a native unit loads after its views may be
  // prepared; a banner view is built for its ad).
  virtual bool hasAd() const = 0;
  // The ad's view-through impression, and the timing that records `show`;
  // none while there is none (no ad yet, or the unit is gone), and that
  // step is skipped.
  virtual ImpressionTracker* viewThroughImpression() = 0;
  virtual AdTimingLogger* timingForShow() = 0;
  // The ad has failed (a banner's): from then on a sighting counts nothing,
  // neither the impression nor `show` nor the display; an impression
  // started before still ends. By default an ad never stops counting.
  virtual bool adFailed() const { return false; }
  // The ad is seen and not yet displayed: show it for the first time. The
  // tracker counts it as displayed already when the ad has arrived;
  // otherwise the owner fails for want of the ad.
  virtual void displayAd() = 0;
};

}  // namespace QuorvelAds
