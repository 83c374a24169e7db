// InterstitialViewControllerDelegate: what the full-screen controllers need
// of the interstitial unit that owns them (QVInterstitial's implementation).
// A controller holds its unit weakly through this type, and strongly while
// it is presented (so that a unit the host lets go keeps its ad working
// until it is closed), and does nothing that needs the unit once it is gone.
// The unit's impression, click-through and reporter are those of
// VASTCreativeDelegate, through which the VAST controller's creative reaches
// the unit; an impression after the display has failed counts nothing. Main
// thread only.
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/presentation/video/VASTCreativeDelegate.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/units/QVInterstitialDelegate.h"

namespace QuorvelAds {

class InterstitialViewControllerProtocol;

class InterstitialViewControllerDelegate : public VASTCreativeDelegate {
 public:
  using HostCallback = std::function<void(QVInterstitialDelegate& delegate, QVInterstitial& interstitial)>;

  // Calls the host's delegate with the unit (sendToDelegate: nothing once
  // the host's delegate is gone; an optional callback the host did not
  // implement passes silently).
  virtual void sendToHost(HostCallback callback) = 0;
  // The unit's reporter, for the controller's errors.
  virtual const std::shared_ptr<Logger>& logger() const = 0;
  // The controller the unit holds now; none once it has been hidden.
  virtual std::shared_ptr<InterstitialViewControllerProtocol> controller() const = 0;

  // The unit's steps that its controller reports.
  virtual void adDidShow() = 0;
  virtual void adDidHide() = 0;

  // A controller that cannot go on showing the ad (or cannot show it): the
  // unit fails with `error`, its controller is closed (will-hide) and the
  // host hears did-fail-to-display; did-hide follows when the dismissal
  // completes. A failure during the presentation ends the display's
  // callbacks there: the presentation's end brings no did-show (adDidShow).
  // Once the display has failed or is over, a later failure changes nothing:
  // one did-fail-to-display per show.
  virtual void failDisplay(const Tolvar_Error& error) = 0;
  // A rewarded ad has earned its reward: will-reward-user, unless the
  // display has failed.
  virtual void rewardUser() = 0;
};

}  // namespace QuorvelAds
