// BannerViewDelegate: how a banner view (BannerView.h) reaches its unit, the
// banner ad unit. The view holds it weakly and calls it on the main thread;
// once the unit is gone, the view skips every step that needs it (errors
// are then dropped; the unit closes the view as it goes, BannerViewBase.h).
// The unit's impression, click-through and reporter are those of
// VASTCreativeDelegate, through which the VAST banner's creative reaches the
// unit.
#pragma once

#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/presentation/video/VASTCreativeDelegate.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/ImpressionTracker.h"

namespace QuorvelAds {

class BannerViewDelegate : public VASTCreativeDelegate {
 public:
  // The banner failed: the unit records it and counts as failed; the view
  // tells the host itself when it must (notifyDidFailToDisplay).
  virtual void fail(const Tolvar_Error& error) = 0;
  // The host hears that the banner could not be displayed, if it listens.
  virtual void notifyDidFailToDisplay() = 0;
  // The ad has failed (it expired, or its video could not play): a creative
  // that has not started never starts, and the ad fails no second time.
  virtual bool adFailed() const = 0;
  // The unit's lifecycle timing, where the view records `show`.
  virtual AdTimingLogger& timingLogger() = 0;
  // The ad's view-through impression, started and ended with the view's
  // visibility; none while the unit has no ad.
  virtual ImpressionTracker* impTracker() = 0;
};

}  // namespace QuorvelAds
