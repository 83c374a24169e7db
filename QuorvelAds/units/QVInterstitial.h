// QVInterstitial: an interstitial ad unit: one full-screen ad, an HTML page
// or a video, optionally rewarded.
//
// The host gets a unit from Quorvel::initInterstitialAdUnitFor and owns it
// (the SDK keeps none once the outcome of a request has been delivered), sets
// its delegate, calls requestAd once and waits for qvInterstitialDidLoad.
// Then it calls showAdWith with the view controller that is to present the
// ad: the ad covers the screen until the user (or the ad) closes it, or the
// host dismisses it itself (its presenter's dismiss: the ad then closes as
// by its close), and the delegate hears will-show, did-show, the
// impression, clicks, the reward of a rewarded ad, will-hide and did-hide.
// An ad that expires or cannot be shown is reported with
// qvInterstitialDidFailToDisplay; reasons go to the SDK's log
// (QVInterstitialDelegate.h, which gives the order of the callbacks), never
// to the host. A unit loads and shows at most one ad; the next ad needs a
// new unit.
//
// The host may let go of its unit once the ad is on screen: the ad works on
// until it is closed, and the unit goes with it. The ad's App Store sheet
// (the sheet of a click, over the ad) goes with the ad when it closes, and
// none of the unit's is left up when the unit goes.
//
// Every callback comes on the main thread, where the host calls the unit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/units/QVInterstitialDelegate.h"

namespace QuorvelAds {

class QUORVEL_EXPORT QVInterstitial {
 public:
  QVInterstitial(const QVInterstitial&) = delete;
  QVInterstitial& operator=(const QVInterstitial&) = delete;
  virtual ~QVInterstitial() = default;

  // The host's delegate, held weakly: none once the host let it go. Neither
  // call takes memory (nor does ready): they never throw.
  virtual std::shared_ptr<QVInterstitialDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<QVInterstitialDelegate> delegate) = 0;

  // Whether an ad is loaded and can be shown (also while it is on screen).
  virtual bool ready() const = 0;

  // Loads the unit's ad: with no payload from the ad server (an API key must
  // be set), with the bid payload won in the host's header-bidding auction
  // (base64 text) from the payload alone. The outcome comes later, always:
  // qvInterstitialDidLoad or qvInterstitialDidFailToLoad. Only the first
  // call acts.
  //
  // When memory does not suffice even to begin the load, it throws
  // std::bad_alloc having changed nothing, so the call may be made again;
  // once it has returned, the outcome comes whatever memory does.
  virtual void requestAd(std::optional<std::string> payload) = 0;

  // Shows the loaded ad over `presenter`, which must be in a window and
  // present nothing else: a presenter that cannot present it fails the show
  // at once (will-show, will-hide, qvInterstitialDidFailToDisplay, did-hide,
  // all inside this call) and the unit is done. Before the ad is ready, while
  // it is on screen or coming up (from its will-show on, also inside its
  // callbacks), or for an ad whose shape the app's orientations cannot take,
  // it shows nothing (the last with qvInterstitialDidFailToDisplay alone;
  // the others are refused with a line in the SDK's log,
  // showInterstitialCalledBeforeReady or showInterstitialCalledWhileShowing,
  // and change nothing). An exception that leaves a callback made inside
  // this call leaves the call too; one that leaves will-show leaves the unit
  // as it was, ready, for the next showAdWith.
  //
  // When memory runs out before the ad's show begins, it throws
  // std::bad_alloc having changed nothing: no callback, nothing presented,
  // the unit still ready, so the call may be made again (before the ad
  // expires). Memory that runs out once the show has begun never reaches the
  // host here: a presentation that runs out fails the display (will-show,
  // will-hide, qvInterstitialDidFailToDisplay, did-hide, inside this call).
  virtual void showAdWith(ViewController& presenter) = 0;

 protected:
  QVInterstitial() = default;
};

}  // namespace QuorvelAds
