// InterstitialViewController: the full-screen container of an interstitial
// whose creative a subclass supplies (the HTML page, the VAST video). It
// owns what they share: the black background and the loading cover, the
// round close button and skip-countdown label in the top-right corner, the
// skip countdown, the reward clock of a rewarded ad and its early-close
// warning, the display time-out while the creative is not ready, pausing and
// resuming, the orientations, and the App Store overlay of the creative's
// page (StoreOverlayRelay).
//
// Views, from the bottom: the subclass's content, the countdown label, the
// close button, the loading cover. The button and the label (30 points,
// round, white-bordered on the overlay colour) share one place, 10 points in
// from the top-right corner of the safe area; one of them is visible at a
// time.
//
// Life:
// - show: will-show to the host, then the presenter presents the controller
//   without animation; once presented: the controller follows the app's
//   background (pause) and foreground (resume) moves, "Displaying
//   interstitial", `start`, and the unit's adDidShow.
// - start (at the presentation, and by the subclass once its creative is
//   ready): only once presented. Not ready: the display time-out starts
//   (once per controller; Env::adDisplayTimeout seconds of unpaused time, read
//   when the controller is built); when it runs out the unit fails the display
//   with adDisplayTimedOut. Ready: the overlay's events reach the page, the
//   skip countdown starts (or the close button shows at once for no delay),
//   and a rewarded ad's reward clock starts anew (will-reward-user when it
//   runs out).
// - Countdown: every 0.5 s of unpaused time, starting at once, the label shows
//   the seconds left rounded up (as a decimal integer, "0" rather than "-0");
//   the first tick at or below 0 shows the close button instead. A second
//   start while it runs reports fatalCountdownError and changes nothing else.
// - closeTapped (the close button, or the page): a rewarded ad whose reward is
//   not yet earned pauses and shows the warning (RewardWarningAlert.h): close
//   ends the reward clock and closes, continue resumes. Otherwise `close`.
// - pause: "Pausing interstitial"; the countdown, the reward clock, the
//   overlay and the content stop. resume: nothing while another controller is
//   presented on top; otherwise "Resuming interstitial" and all of them go on.
// - close (once, and only while presented): will-hide to the host, the
//   overlay taken down and silenced, then the presenter dismisses the
//   controller (with anything it presents) without animation; the unit's
//   adDidHide follows. After close the controller starts nothing: readiness,
//   a resume or the time-out during the dismissal do nothing.
//
// A negative or non-finite skip delay or reward delay counts as 0. Every
// callback of a timer, notification, alert or presentation holds the
// controller weakly. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/HTMLView.h"
#include "QuorvelAds/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/InterstitialViewControllerProtocol.h"
#include "QuorvelAds/StoreOverlayRelay.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/units/Ad.h"
#include "QuorvelAds/units/PausableTimer.h"

namespace QuorvelAds {

class InterstitialViewController : public InterstitialViewControllerProtocol {
 public:
  static constexpr double closeSize = 30;
  static constexpr double closeOffset = 10;
  static constexpr double countdownSize = 30;
  static constexpr double countdownOffset = 10;
  static constexpr double countdownIntervalSeconds = 0.5;

  // InterstitialViewControllerProtocol.
  void show(ViewController& presenter) override;
  void close() override;
  void pause() override;
  void resume() override;

  virtual void start();
  void startLoadTimeout();
  void closeTapped();
  virtual void pauseContent();
  virtual void resumeContent();
  void startCountdown();
  // The view the page notifications go to.
  virtual HTMLView& contentView() = 0;

  // The close button's action.
  virtual void userDidTapClose(Button& button);

  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return true; }
  InterfaceOrientationMask supportedInterfaceOrientations() const override;
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  const Ad& ad() const { return ad_; }
  bool adReady() const { return adReady_; }
  const std::shared_ptr<View>& loadingView() const { return loadingView_; }
  const std::shared_ptr<Button>& closeView() const { return closeView_; }
  const std::shared_ptr<Label>& countdownView() const { return countdownView_; }
  double countdownRemainingSeconds() const { return countdownRemainingSeconds_; }
  const std::shared_ptr<PausableTimer>& countdownTimer() const { return countdownTimer_; }
  const std::shared_ptr<PausableTimer>& rewardTimer() const { return rewardTimer_; }
  double loadTimeoutDuration() const { return loadTimeoutDuration_; }
  const std::shared_ptr<PausableTimer>& loadTimeoutTimer() const { return loadTimeoutTimer_; }
  // The App Store overlay, made on first use.
  StoreOverlayRelay& storeOverlay();

 protected:
  InterstitialViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  // Presented (the presentation has completed) and not closed: the only
  // time the controller starts anything. A creative that gets ready while
  // the presentation is under way starts with the presentation's own start,
  // once.
  bool isShowing() const;
  void setAdReady() { adReady_ = true; }
  std::shared_ptr<InterstitialViewControllerDelegate> unit() const { return unit_.lock(); }
  void sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const;
  // This controller as `Self`, held weakly (by a callback).
  template <class Self = InterstitialViewController>
  std::weak_ptr<Self> weakSelf() {
    return std::static_pointer_cast<Self>(shared_from_this());
  }

 private:
  void presentationCompleted();
  void countdownTick(PausableTimer& timer);
  void loadTimedOut();
  void showRewardWarning();

  const Ad ad_;
  std::shared_ptr<StoreOverlayRelay> storeOverlay_;
  bool adReady_ = false;
  bool closed_ = false;
  const std::shared_ptr<View> loadingView_ = std::make_shared<View>();
  const std::shared_ptr<Button> closeView_ = std::make_shared<Button>();
  const std::shared_ptr<Label> countdownView_ = std::make_shared<Label>();
  double countdownRemainingSeconds_ = 0;
  std::shared_ptr<PausableTimer> countdownTimer_;
  std::shared_ptr<PausableTimer> rewardTimer_;
  const double loadTimeoutDuration_;
  std::shared_ptr<PausableTimer> loadTimeoutTimer_;
  NotificationObservation backgroundObservation_;
  NotificationObservation foregroundObservation_;
  const std::weak_ptr<InterstitialViewControllerDelegate> unit_;
};

// The countdown label's text for `seconds` left: rounded up, as a decimal
// integer; never "-0".
std::string countdownText(double seconds);

}  // namespace QuorvelAds
