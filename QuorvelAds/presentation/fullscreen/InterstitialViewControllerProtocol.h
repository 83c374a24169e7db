// InterstitialViewControllerProtocol: how the interstitial unit drives the
// full-screen controller it built for its ad, whichever kind it is. Only view
// controllers adopt it, so it is a view controller itself: the unit presents
// clicks' App Store sheets from it and asks it whether it is presented. The
// unit holds its controller strongly through this type and never learns its
// class. Main thread only.
#pragma once

#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

class InterstitialViewControllerProtocol : public ViewController {
 public:
  // Presents the controller from the host's `presenter`; only the first
  // call acts.
  virtual void show(ViewController& presenter) = 0;
  // Whether `show` has acted: from before the host hears will-show on, also
  // once the ad has gone.
  virtual bool showStarted() const = 0;
  // Takes the controller down (a controller that is not presented, or that
  // is closing already, ignores it).
  virtual void close() = 0;
  // The ad is covered (the app went to the background, a sheet or an alert
  // is on top): its clocks stop.
  virtual void pause() = 0;
  // The ad is uncovered: its clocks go on.
  virtual void resume() = 0;
};

}  // namespace QuorvelAds
