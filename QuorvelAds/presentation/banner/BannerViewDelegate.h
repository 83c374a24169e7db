// BannerViewDelegate: how a banner view (BannerView.h) reaches its unit, the
// banner ad unit. The view holds it weakly and calls it on the main thread;
// once the unit is gone, the view skips every step that needs it (errors
// are then dropped).
#pragma once

#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/ImpressionTracker.h"

namespace QuorvelAds {

class BannerViewDelegate {
 public:
  virtual ~BannerViewDelegate() = default;

  // The banner was displayed with its creative loaded: the unit fires its
  // impression URLs and tells the host.
  virtual void trackImpression() = 0;
  // The creative was clicked through to `url`.
  virtual void handleClick(const URL& url) = 0;
  // The banner failed: the unit records it and counts as failed; the view
  // tells the host itself when it must (notifyDidFailToDisplay).
  virtual void fail(const Tolvar_Error& error) = 0;
  // The host hears that the banner could not be displayed, if it listens.
  virtual void notifyDidFailToDisplay() = 0;
  // An error of the view, for the unit's reporter.
  virtual void logError(const Tolvar_Error& error) = 0;
  // The unit's lifecycle timing, where the view records `show`.
  virtual AdTimingLogger& timingLogger() = 0;
  // The ad's view-through impression, started and ended with the view's
  // visibility; none while the unit has no ad.
  virtual ImpressionTracker* impTracker() = 0;
};

}  // namespace QuorvelAds
