// InterstitialViewController: the full-screen container of an interstitial
// whose creative a subclass supplies (the HTML page, the VAST video), on the
// shared full-screen steps (FullScreenAdViewController.h: showing, closing,
// the display time-out, pausing and resuming, the App Store overlay). It adds
// what the two share beyond those: the black background and the loading
// cover, the round close button and skip-countdown label in the top-right
// corner, the skip countdown, and the reward clock of a rewarded ad with its
// early-close warning.
//
// Views, from the bottom: the subclass's content, the countdown label, the
// close button, the loading cover. The button and the label (30 points,
// round, white-bordered on the overlay colour) share one place, 10 points in
// from the top-right corner of the safe area (of the whole view below
// feature level 11, SafeAreaInsets.h); one of them is visible at a time.
//
// - The ad's start (once it is showing, ready and not paused): a rewarded
//   ad's reward clock starts, the loading cover goes, and the skip countdown
//   starts (or the close button shows at once for no delay); the countdown
//   is dropped alone, named, when memory does not suffice for it.
// - The reward clock of a rewarded ad, made with the controller (when the ad
//   loads: makeRewardClock) and parked until the start, so that starting,
//   pausing, resuming and firing it take no memory: when the reward delay
//   has run out in time on screen, the reward is earned and the unit hears
//   rewardUser (will-reward-user), once. A try that memory does not suffice
//   for (named "A try of an interstitial's will-reward") leaves the reward
//   owed: the clock fires again every second until the unit has heard of
//   it, and the close tries it once more before will-hide (the unit takes
//   a reward only until its did-hide), never twice.
// - Countdown: every 0.5 s of unpaused time, starting at once, the label shows
//   the seconds left rounded up (as a decimal integer, "0" rather than "-0");
//   the first tick at or below 0 shows the close button instead. A second
//   countdown while one runs reports fatalCountdownError and changes nothing
//   else.
// - The close deadline (FullScreenAdViewController.h) comes the skip delay,
//   as the countdown shows it, after the display time-out; it takes the
//   loading cover and the countdown away and shows the close button, so that
//   the user's tap at its place lands on it whatever memory did to the
//   start; its line ("The close button of an interstitial came up at its
//   deadline") is kept until memory allows when it does not suffice
//   (logErrorOrKeep, OutOfMemory.h).
// - closeTapped (the close button, or the page): a rewarded ad that has
//   started and whose reward is not yet earned (its clock running or
//   paused) shows the warning, whose close ends the reward clock. Otherwise
//   `close`.
// - pause and resume stop and restart the countdown and the reward clock
//   first; the close stops both (no reward is earned once the ad is
//   closing; one earned and owed is still told).
//
// A negative or non-finite skip delay or reward delay counts as 0. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/services/PausableTimer.h"

namespace QuorvelAds {

class InterstitialViewController : public FullScreenAdViewController {
 public:
  static constexpr double closeSize = 30;
  static constexpr double closeOffset = 10;
  static constexpr double countdownSize = 30;
  static constexpr double countdownOffset = 10;
  static constexpr double countdownIntervalSeconds = 0.5;

  void closeTapped() override;
  // Starts the skip countdown (the ad's start does).
  void startCountdown();

  // The close button's action.
  virtual void userDidTapClose(Button& button);

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  const std::shared_ptr<View>& loadingView() const { return loadingView_; }
  const std::shared_ptr<Button>& closeView() const { return closeView_; }
  const std::shared_ptr<Label>& countdownView() const { return countdownView_; }
  const std::shared_ptr<PausableTimer>& countdownTimer() const { return countdownTimer_; }
  const std::shared_ptr<PausableTimer>& rewardTimer() const { return rewardTimer_; }

 protected:
  InterstitialViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  // Makes the reward clock of a rewarded ad (see above); each kind's
  // `create` calls it, with makeCloseDeadline.
  void makeRewardClock();
  void startAd() override;
  double closeDeadlineDelaySeconds() const override;
  void revealCloseControl() override;
  bool closeControlComing() const override;
  void pauseClocks() override;
  void resumeClocks() override;
  void stopClocks() override;
  void settleBeforeClose() override;

 private:
  void countdownTick(PausableTimer& timer);
  // The reward clock fired (or the video ended): the unit hears of the
  // reward, unless it has already.
  void rewardEarned();

  const std::shared_ptr<View> loadingView_ = std::make_shared<View>();
  const std::shared_ptr<Button> closeView_ = std::make_shared<Button>();
  const std::shared_ptr<Label> countdownView_ = std::make_shared<Label>();
  double countdownRemainingSeconds_ = 0;
  std::shared_ptr<PausableTimer> countdownTimer_;
  std::shared_ptr<PausableTimer> rewardTimer_;
};

// The countdown label's text for `seconds` left: rounded up, as a decimal
// integer; never "-0".
std::string countdownText(double seconds);

}  // namespace QuorvelAds
