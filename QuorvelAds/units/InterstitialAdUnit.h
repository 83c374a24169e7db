// InterstitialAdUnit: the SDK's interstitial ad unit behind QVInterstitial,
// which the host sees. It loads one ad (AdLoad.h, BidPayload.h), builds the
// full-screen controller for the ad's markup, and turns what the controller
// and the click handler report into the host's callbacks (sendToDelegate),
// error reports to its Logger and lifecycle steps to its AdTimingLogger.
//
// Load (AdUnitLifecycle): the request asks for a slot of the main screen's
// size; a missing ad is fatalDataError "catastrophic error: nil interstitial
// ad". The ad's controller comes by its markup and starts loading its
// creative at once: HTML gets an HTMLInterstitialViewController; VAST a
// VASTInterstitialViewController, once its creative's video URL parses
// (otherwise creativeInvalidVideoURL with the text fails the load); unified
// HTML a UnifiedInterstitialViewController; native markup or none fails the
// load with adResponseInvalidCreativeType (the creative type's name). Every
// load failure reaches the host on a later turn of the main loop, never
// inside requestAd.
//
// Show (showAdWith), checks in order: not ready: showInterstitialCalledBeforeReady
// "state was <state>" (reported only); no controller: fatalControllerError;
// shown already (its show has begun: from before the host hears will-show,
// so that a show from inside will-show is refused too):
// showInterstitialCalledWhileShowing (reported only); no ad: fatalDataError;
// then `show` is timed (once: not again after a will-show that threw, which
// leaves the controller as it was), and the app's orientations for
// the key window (DevicePlatform) must take the ad's shape
// (InterstitialOrientation.h), else adOrientationMismatch "mask: <mask in
// decimal>, size: <size>". Failures that are not only reported fail the unit
// and send qvInterstitialDidFailToDisplay. The unit stays ready while its ad
// is on screen; the expiry runs on until the impression, a failure or the
// hiding stops it.
//
// A failed display (the expiry, the checks above, or the controller's
// failDisplay: its presenter refused it, its creative failed or never got
// ready) fails the unit, closes a controller that is presented or coming up
// (will-hide, then did-hide once it is gone) and sends did-fail-to-display,
// also when the host's will-hide threw (its exception goes on after it):
// once per show, since a display that has failed, or is over, takes no
// further failure. Nothing counts afterwards: the controller starts nothing
// once closed, and the unit drops an impression and a reward unless it is
// ready.
//
// The controller is the unit's until it is presented; then its presenter
// holds it, and it holds the unit until its dismissal ends, so that a unit
// the host lets go keeps its ad working until it is closed. A dismissal of
// the ad's screen that the host asks for itself (of its presenter, of the ad,
// or of a screen the presenter is over) closes the ad as its close does: the
// controller's will-hide, then adDidHide when the dismissal ends, which
// completes the unit (a later show is refused as not ready). The App Store
// sheet of a click is presented over the controller and goes with its
// dismissal; the click handler takes down one still up when it goes with
// the unit (ClickHandler.h).
//
// From the controller: adDidShow starts the view-through impression (dropped
// alone where memory does not suffice for it), then did-show, while the unit
// is ready (not after a failure during the
// presentation, whose did-fail-to-display the host has heard, nor after a
// did-hide: neither follows them); adDidHide ends a started
// view-through impression, drops the controller and completes the unit, then
// did-hide; trackImpression stops the expiry, times `display`, fetches the
// impression URLs and sends the impression callback (every time it is
// called while the ad is ready); rewardUser sends will-reward-user while the
// ad is ready; handleClick hands the URL to the click handler with the
// controller as presenter and, once the click is made, times `click` and
// sends the click callback, also when the host's callback of the click
// (will-leave-application) threw: its exception goes on after it. A click
// that memory does not suffice for is dropped whole, named, and the host
// hears nothing of it. The App Store sheet pauses the controller
// while it is up (modalWillShow, once the sheet's presentation has begun)
// and resumes it when it is gone (modalDidHide, which answers every
// modalWillShow, also after the click handler's fall-back): a click whose
// sheet cannot come up leaves the controller running.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerProtocol.h"
#include "QuorvelAds/units/AdUnitLifecycle.h"
#include "QuorvelAds/units/AdUnitLifecycleDelegate.h"
#include "QuorvelAds/units/QVInterstitial.h"

namespace QuorvelAds {

class InterstitialAdUnit final : public QVInterstitial,
                                 public InterstitialViewControllerDelegate,
                                 public AdUnitLifecycleDelegate,
                                 public std::enable_shared_from_this<InterstitialAdUnit> {
 public:
  // `adUnitID`: valid UTF-8 (Quorvel::initInterstitialAdUnitFor makes it so).
  static std::shared_ptr<InterstitialAdUnit> create(std::string adUnitID);

  ~InterstitialAdUnit() override;

  // QVInterstitial.
  std::shared_ptr<QVInterstitialDelegate> delegate() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::delegate");
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<QVInterstitialDelegate> delegate) override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::setDelegate");
    delegate_ = std::move(delegate);
  }
  bool ready() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::ready");
    return lifecycle_.state() == AdState::ready;
  }
  void requestAd(std::optional<std::string> payload) override;
  void showAdWith(ViewController& presenter) override;

  // InterstitialViewControllerDelegate.
  void sendToHost(HostCallback callback) override;
  const std::shared_ptr<Logger>& logger() const override { return lifecycle_.logger(); }
  std::shared_ptr<InterstitialViewControllerProtocol> controller() const override {
    return controller_ ? controller_ : presentedController_.lock();
  }
  void adDidShow() override;
  void adDidHide() override;
  void failDisplay(const Tolvar_Error& error) override;
  void rewardUser() override;
  void trackImpression() override;
  bool handleClick(const URL& url, StepCalls& calls) override;

  // AdUnitLifecycleDelegate.
  Size adSlotSize() const override;
  std::optional<Tolvar_Error> prepareAd(const Ad& ad) override;
  void notifyDidLoad() override;
  void notifyDidFailToLoad() override;
  void notifyDidFailToDisplay() override;

  // ClickHandlerDelegate, and InterstitialViewControllerDelegate's logError:
  // to the reporter.
  void logError(const Tolvar_Error& error) override;
  void modalWillShow() override;
  void modalDidShow() override {}
  void modalWillHide() override {}
  void modalDidHide() override;
  void willLeaveApplication() override;

  const std::string& adUnitID() const { return lifecycle_.adUnitID(); }
  const AdTimingLogger& timingLogger() const { return lifecycle_.timingLogger(); }
  AdState state() const { return lifecycle_.state(); }
  const std::optional<Ad>& ad() const { return lifecycle_.ad(); }
  const std::shared_ptr<ClickHandler>& clickHandler() const { return lifecycle_.clickHandler(); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  InterstitialAdUnit(PassKey, std::string adUnitID);

 private:
  AdUnitLifecycle lifecycle_;
  // The ad's controller: held here until it is presented; from then on its
  // presenter holds it, and it holds this unit until its dismissal ends.
  std::shared_ptr<InterstitialViewControllerProtocol> controller_;
  std::weak_ptr<InterstitialViewControllerProtocol> presentedController_;
  std::weak_ptr<QVInterstitialDelegate> delegate_;
  // Only a view-through impression that was started is ended.
  bool viewThroughStarted_ = false;
};

}  // namespace QuorvelAds
