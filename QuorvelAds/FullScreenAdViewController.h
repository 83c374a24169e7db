// FullScreenAdViewController: what every full-screen controller of an
// interstitial shares, whatever draws its creative (the controllers with a
// close button and a countdown, InterstitialViewController.h, and the
// unified page that draws its own, UnifiedInterstitialViewController.h):
//
// - show: will-show to the host, then the presenter presents the controller
//   without animation; once presented: the controller follows the app's
//   background (pause) and foreground (resume) moves, "Displaying
//   interstitial", `start`, and the unit's adDidShow.
// - start (the subclass's; at the presentation, and once its creative is
//   ready) begins with `beginStart`: nothing unless presented and not closed;
//   while the creative is not ready, the display time-out (once per
//   controller; Env::adDisplayTimeout seconds of unpaused time, read when the
//   controller is built), and when it runs out the unit fails the display
//   with adDisplayTimedOut; once ready, the App Store overlay's events reach
//   the creative's page and the subclass starts its ad.
// - pause: "Pausing interstitial"; the subclass's clocks, the overlay and the
//   content stop. resume: nothing while another controller (the App Store
//   sheet, the reward warning) is presented on top, or after close;
//   otherwise "Resuming interstitial" and all of them go on. The content's
//   own part pauses the display time-out, and resumes it while the creative
//   is not ready.
// - close (once, and only while presented): will-hide to the host, the
//   overlay taken down and silenced, then the presenter dismisses the
//   controller (with anything it presents) without animation; the unit's
//   adDidHide follows. After close the controller starts nothing: readiness,
//   a resume or the time-out during the dismissal do nothing.
// - The reward warning of a rewarded ad closed early (RewardWarningAlert.h):
//   the ad pauses under it; close closes, continue resumes.
// - Orientations by the ad's logical size (InterstitialOrientation.h); the
//   status bar and the home indicator hidden.
//
// Every callback of a timer, notification, alert or presentation holds the
// controller weakly. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/HTMLView.h"
#include "QuorvelAds/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/InterstitialViewControllerProtocol.h"
#include "QuorvelAds/StoreOverlayRelay.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/units/Ad.h"
#include "QuorvelAds/units/PausableTimer.h"

namespace QuorvelAds {

class FullScreenAdViewController : public InterstitialViewControllerProtocol {
 public:
  // InterstitialViewControllerProtocol.
  void show(ViewController& presenter) override;
  void close() override;
  void pause() override;
  void resume() override;

  virtual void start() = 0;
  void startLoadTimeout();
  // The close request of the user or of the page.
  virtual void closeTapped() = 0;
  virtual void pauseContent();
  virtual void resumeContent();
  // The page the App Store overlay's notifications go to.
  virtual HTMLView& contentView() = 0;

  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return true; }
  InterfaceOrientationMask supportedInterfaceOrientations() const override;

  const Ad& ad() const { return ad_; }
  bool adReady() const { return adReady_; }
  double loadTimeoutDuration() const { return loadTimeoutDuration_; }
  const std::shared_ptr<PausableTimer>& loadTimeoutTimer() const { return loadTimeoutTimer_; }
  // The App Store overlay, made on first use.
  StoreOverlayRelay& storeOverlay();
  // The unit that owns the controller; none once it is gone.
  std::shared_ptr<InterstitialViewControllerDelegate> unit() const { return unit_.lock(); }

 protected:
  FullScreenAdViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  // Presented (the presentation has completed) and not closed: the only
  // time the controller starts anything. A creative that gets ready while
  // the presentation is under way starts with the presentation's own start,
  // once.
  bool isShowing() const;
  bool isClosed() const { return closed_; }
  // The first steps of every `start` (see above); true when the subclass
  // goes on to start its ad.
  bool beginStart();
  // The creative has become ready: the display time-out stops and `start`
  // runs.
  void creativeBecameReady();
  // The subclass's clocks, which pause first and resume first.
  virtual void pauseClocks() {}
  virtual void resumeClocks() {}
  // Pauses the ad and presents the reward warning over it: closing runs
  // `beforeClose` and then `close`; continuing resumes the ad.
  void showRewardWarning(std::function<void()> beforeClose);
  void sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const;
  // This controller as `Self`, held weakly (by a callback).
  template <class Self = FullScreenAdViewController>
  std::weak_ptr<Self> weakSelf() {
    return std::static_pointer_cast<Self>(shared_from_this());
  }

 private:
  void presentationCompleted();
  void loadTimedOut();

  const Ad ad_;
  std::shared_ptr<StoreOverlayRelay> storeOverlay_;
  bool adReady_ = false;
  bool closed_ = false;
  const double loadTimeoutDuration_;
  std::shared_ptr<PausableTimer> loadTimeoutTimer_;
  NotificationObservation backgroundObservation_;
  NotificationObservation foregroundObservation_;
  const std::weak_ptr<InterstitialViewControllerDelegate> unit_;
};

}  // namespace QuorvelAds
