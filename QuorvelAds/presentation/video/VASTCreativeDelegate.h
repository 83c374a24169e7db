// VASTCreativeDelegate: what a VAST creative (VASTCreative.h) needs of the ad
// unit it is shown for: the unit's impression, its click-through and its
// reporter. The banner's and the interstitial's unit protocols
// (BannerViewDelegate, InterstitialViewControllerDelegate) extend it, so that
// their owner hands the creative its own weak link to the unit. Called on the
// main thread; the creative holds the unit weakly and skips every step that
// needs it once it is gone.
#pragma once

#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class VASTCreativeDelegate {
 public:
  virtual ~VASTCreativeDelegate() = default;

  // The ad was displayed with its creative loaded: the unit fires its
  // impression URLs and tells the host.
  virtual void trackImpression() = 0;
  // The creative was clicked through to `url`: the unit's click, made whole
  // or not at all (ClickHandler.h). False when memory did not suffice for
  // it: it was dropped whole and named in the log, the host heard nothing
  // of it, and the caller leaves out its own steps of the click (its
  // trackers). The host's callbacks of the click run in `calls`, which keeps
  // what they throw for the caller to finish after its own steps.
  virtual bool handleClick(const URL& url, StepCalls& calls) = 0;
  // An error of the creative, for the unit's reporter.
  virtual void logError(const Tolvar_Error& error) = 0;
};

}  // namespace QuorvelAds
