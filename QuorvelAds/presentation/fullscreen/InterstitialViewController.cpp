#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <utility>

#include "QuorvelAds/core/ButtonImages.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/SafeAreaInsets.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/services/ServerDelay.h"

namespace QuorvelAds {
namespace {

constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};

// The white ring around the close button and the countdown label.
void makeRound(View& view, double size) {
  view.setBackgroundColor(Env::overlayColor());
  view.setBorderColor(kWhite);
  view.setBorderWidth(2);
  view.setCornerRadius(size * 0.5);
  view.setClipsToBounds(true);
}

}  // namespace

std::string countdownText(double seconds) {
  // Adding +0.0 turns a -0.0 (the ceiling of a value in (-1, 0)) into 0.0.
  const double whole = std::ceil(seconds) + 0.0;
  // Printed from the double itself, so that no value overflows an integer
  // type; 320 characters hold every finite double in fixed notation.
  char text[320];
  const std::to_chars_result printed = std::to_chars(text, text + sizeof text, whole, std::chars_format::fixed, 0);
  if (printed.ec != std::errc()) return {};
  return std::string(text, printed.ptr);
}

InterstitialViewController::InterstitialViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : FullScreenAdViewController(std::move(ad), std::move(unit)) {}

void InterstitialViewController::loadView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  ViewController::loadView();
  View& root = *view();
  root.setBackgroundColor(kBlack);
  loadingView_->setBackgroundColor(kBlack);
  root.addSubview(loadingView_);

  makeRound(*closeView_, closeSize);
  closeView_->addTouchUpInsideAction(weakSelf<InterstitialViewController>().lock(),
                                     &InterstitialViewController::userDidTapClose);
  closeView_->setImage(closeIconImage().withRenderingMode(Image::RenderingMode::alwaysTemplate));
  closeView_->setTintColor(kWhite);
  root.addSubview(closeView_);

  makeRound(*countdownView_, countdownSize);
  countdownView_->setFont(Font::boldSystemFont(14));
  countdownView_->setTextAlignment(TextAlignment::center);
  countdownView_->setTextColor(kWhite);
  root.addSubview(countdownView_);
}

void InterstitialViewController::viewDidLoad() {
  QUORVEL_ASSERT_MAIN_THREAD();
  View& root = *view();
  root.bringSubviewToFront(*countdownView_);
  root.bringSubviewToFront(*closeView_);
  root.bringSubviewToFront(*loadingView_);
}

void InterstitialViewController::viewDidLayoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  View& root = *view();
  loadingView_->setFrame(root.bounds());
  const EdgeInsets insets = safeAreaInsetsIfAvailable(root);
  const double width = root.frame().width();
  closeView_->setFrame(
      Rect(width - insets.right - closeSize - closeOffset, insets.top + closeOffset, closeSize, closeSize));
  countdownView_->setFrame(Rect(width - insets.right - countdownSize - countdownOffset, insets.top + countdownOffset,
                                countdownSize, countdownSize));
}

void InterstitialViewController::makeRewardClock() {
  if (!ad().isRewarded) return;
  rewardTimer_ = PausableTimer::parked(delayFromServerSeconds(ad().reward.delaySeconds()), kRewardRetryInterval, true,
                                       [controller = weakSelf<InterstitialViewController>()](PausableTimer&) {
                                         if (const auto self = controller.lock()) self->rewardEarned();
                                       });
}

void InterstitialViewController::startAd() {
  // What takes no memory first: the reward clock and the views. A countdown
  // that memory does not suffice for leaves the close button to the
  // deadline.
  if (rewardTimer_) rewardTimer_->resume();
  loadingView_->setHidden(true);
  countdownRemainingSeconds_ = secondsFromDuration(delayFromServerSeconds(ad().skipDelaySeconds));
  if (countdownRemainingSeconds_ > 0) {
    countdownView_->setHidden(false);
    closeView_->setHidden(true);
    dropIfMemoryRunsOut("An interstitial's countdown", [&] { startCountdown(); });
  } else {
    countdownView_->setHidden(true);
    closeView_->setHidden(false);
  }
}

void InterstitialViewController::rewardEarned() {
  if (rewardState() == Reward::told) return;
  StepCalls calls;
  // Owed when the unit did not hear of it: the clock fires again shortly.
  if (tryToTellTheReward(calls)) rewardTimer_->stop();
  calls.finish();
}

double InterstitialViewController::closeDeadlineDelaySeconds() const {
  // The countdown shows the close button at its first tick at or past the
  // skip delay.
  const double skip = secondsFromDuration(delayFromServerSeconds(ad().skipDelaySeconds));
  return std::ceil(skip / countdownIntervalSeconds) * countdownIntervalSeconds;
}

bool InterstitialViewController::closeControlComing() const {
  return FullScreenAdViewController::closeControlComing() || (countdownTimer_ && countdownTimer_->isRunning());
}

void InterstitialViewController::revealCloseControl() {
  if (loadingView_->isHidden() && countdownView_->isHidden() && !closeView_->isHidden()) return;
  // Kept until memory allows when it does not suffice now: it says why the
  // button came.
  logErrorOrKeep("The close button of an interstitial came up at its deadline");
  if (countdownTimer_) countdownTimer_->stop();
  loadingView_->setHidden(true);
  countdownView_->setHidden(true);
  closeView_->setHidden(false);
}

void InterstitialViewController::startCountdown() {
  if (countdownTimer_ && countdownTimer_->isRunning()) {
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
      owner->logger()->logError(
          makeSDKError(Tolvar_SDKError::Reason::fatalCountdownError,
                       "catastrophic error: attempted to start countdown timer while already active"));
    }
    return;
  }
  countdownTimer_ = PausableTimer::scheduled(
      durationFromSeconds(countdownIntervalSeconds), true,
      [controller = weakSelf<InterstitialViewController>()](PausableTimer& timer) {
        if (const auto self = controller.lock()) self->countdownTick(timer);
      });
  // The label shows its first value at once.
  countdownTimer_->fire();
}

void InterstitialViewController::countdownTick(PausableTimer& timer) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (countdownRemainingSeconds_ <= 0) {
    timer.stop();
    closeView_->setHidden(false);
    countdownView_->setHidden(true);
  }
  countdownView_->setText(countdownText(countdownRemainingSeconds_));
  countdownRemainingSeconds_ -= countdownIntervalSeconds;
}

void InterstitialViewController::userDidTapClose(Button& /*button*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A close that memory does not suffice for is named, and the ad stays up
  // whole for the user's next tap.
  dropIfMemoryRunsOut("An interstitial's close", [&] { closeTapped(); });
}

void InterstitialViewController::closeTapped() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!takesCloseRequests()) return;
  // Not earned while the clock runs or is paused, once the ad has started.
  if (rewardTimer_ && started() && rewardState() == Reward::waiting && rewardTimer_->isPending()) {
    showRewardWarning([controller = weakSelf<InterstitialViewController>()] {
      const std::shared_ptr<InterstitialViewController> self = controller.lock();
      if (self && self->rewardTimer_) self->rewardTimer_->stop();
    });
    return;
  }
  close();
}

void InterstitialViewController::pauseClocks() {
  if (countdownTimer_) countdownTimer_->pause();
  if (rewardTimer_) rewardTimer_->pause();
}

void InterstitialViewController::resumeClocks() {
  if (countdownTimer_) countdownTimer_->resume();
  // Parked until the ad starts.
  if (rewardTimer_ && started()) rewardTimer_->resume();
}

void InterstitialViewController::stopClocks() {
  if (countdownTimer_) countdownTimer_->stop();
  // A reward earned and owed is tried on until the unit has heard of it.
  if (rewardTimer_ && rewardState() != Reward::owed) rewardTimer_->stop();
}

void InterstitialViewController::settleBeforeClose() {
  // Owed: tried now, before will-hide; a try that memory refuses again
  // leaves the clock on it.
  if (rewardState() == Reward::owed) rewardEarned();
}

}  // namespace QuorvelAds
