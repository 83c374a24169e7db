/*
 * Implements the shared interstitial container: it builds and places the overlay views, presents
 * the controller, and drives the skip countdown, the reward clock and the display time-out.
 * Control enters through show, whose presentation completion registers the background and
 * foreground observers, calls start and then tells the unit adDidShow. start does nothing unless
 * isShowing holds, and it splits on adReady_ between the time-out and the countdown with the
 * reward clock. closed_ is set once by close, and afterwards close, resume and the time-out do
 * nothing. Timers, observers and alert actions capture a weak self, so they do nothing once the
 * controller is released.
 */
#include "QuorvelAds/InterstitialViewController.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "QuorvelAds/InterstitialOrientation.h"
#include "QuorvelAds/RewardWarningAlert.h"
#include "QuorvelAds/core/ButtonImages.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/units/ServerDelay.h"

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

// Worked example: 2.5 becomes 3 and prints "3", and -0.3 becomes -0.0 then 0.0 and prints "0".
std::string countdownText(double seconds) {
  // Adding +0.0 turns a -0.0 (the ceiling of a value in (-1, 0)) into 0.0.
  const double whole = std::ceil(seconds) + 0.0;
  // Printed from the double itself, so that no value overflows an integer
  // type; 320 characters hold every finite double in fixed notation.
  char text[320];
  // Precision 0 with fixed notation prints no fraction and no decimal point, so 3.0 gives "3".
  const std::to_chars_result printed = std::to_chars(text, text + sizeof text, whole, std::chars_format::fixed, 0);
  // If the conversion fails, the label gets an empty text.
  if (printed.ec != std::errc()) return {};
  return std::string(text, printed.ptr);
}

// The time-out length is read once, here. The unit is held weakly, so every later use of unit()
// must handle a released owner.
InterstitialViewController::InterstitialViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : ad_(std::move(ad)), loadTimeoutDuration_(Env::adDisplayTimeout()), unit_(std::move(unit)) {
  setModalPresentationStyle(ModalPresentationStyle::fullScreen);
}

bool InterstitialViewController::isShowing() const {
  // presentingViewController is already set while the presentation is under way, so
  // isBeingPresented keeps start from running before the presentation completes.
  return !closed_ && presentingViewController() != nullptr && !isBeingPresented();
}

void InterstitialViewController::sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const {
  // If the unit has been released, the callback is dropped.
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->sendToHost(std::move(callback));
}

StoreOverlayRelay& InterstitialViewController::storeOverlay() {
  if (!storeOverlay_) {
    // The relay is made lazily. Its JavaScript calls reach the page through a weak self, so the
    // relay does not keep the controller alive.
    storeOverlay_ = StoreOverlayRelay::create(
        ad_.adResponse,
        [controller = weakSelf()](std::string_view call) {
          if (const std::shared_ptr<InterstitialViewController> self = controller.lock()) {
            self->contentView().callJS(call);
          }
        },
        unit_);
  }
  return *storeOverlay_;
}

InterfaceOrientationMask InterstitialViewController::supportedInterfaceOrientations() const {
  return interstitialOrientations(ad_.logicalSize);
}

void InterstitialViewController::loadView() {
  ViewController::loadView();
  View& root = *view();
  root.setBackgroundColor(kBlack);
  loadingView_->setBackgroundColor(kBlack);
  root.addSubview(loadingView_);

  makeRound(*closeView_, closeSize);
  // weakSelf relies on shared_from_this, so the view may only be loaded while a shared_ptr owns
  // the controller.
  closeView_->addTouchUpInsideAction(weakSelf().lock(), &InterstitialViewController::userDidTapClose);
  // Template rendering lets the white tint colour the icon.
  closeView_->setImage(closeIconImage().withRenderingMode(Image::RenderingMode::alwaysTemplate));
  closeView_->setTintColor(kWhite);
  root.addSubview(closeView_);

  makeRound(*countdownView_, countdownSize);
  countdownView_->setFont(Font::boldSystemFont(14));
  countdownView_->setTextAlignment(TextAlignment::center);
  countdownView_->setTextColor(kWhite);
  root.addSubview(countdownView_);
}

// The subclass's content sits lowest. These calls leave the loading cover on top, then the close
// button, then the countdown label.
void InterstitialViewController::viewDidLoad() {
  View& root = *view();
  root.bringSubviewToFront(*countdownView_);
  root.bringSubviewToFront(*closeView_);
  root.bringSubviewToFront(*loadingView_);
}

void InterstitialViewController::viewDidLayoutSubviews() {
  View& root = *view();
  // The loading cover fills the whole view, including the area outside the safe area.
  loadingView_->setFrame(root.bounds());
  const EdgeInsets insets = root.safeAreaInsets();
  const double width = root.frame().width();
  // Example: with a width of 390, a right inset of 0 and a top inset of 47, the frame is x = 390 -
  // 0 - 30 - 10 = 350, y = 57, and 30 by 30. The countdown label gets the same frame.
  closeView_->setFrame(
      Rect(width - insets.right - closeSize - closeOffset, insets.top + closeOffset, closeSize, closeSize));
  countdownView_->setFrame(Rect(width - insets.right - countdownSize - countdownOffset, insets.top + countdownOffset,
                                countdownSize, countdownSize));
}

void InterstitialViewController::show(ViewController& presenter) {
  // The host hears will-show before the presentation begins, even though the rest waits for its
  // completion.
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillShow);
  presenter.present(shared_from_this(), false, [controller = weakSelf()] {
    if (const std::shared_ptr<InterstitialViewController> self = controller.lock()) self->presentationCompleted();
  });
}

void InterstitialViewController::presentationCompleted() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // A later presentation replaces both observations.
  backgroundObservation_ =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<InterstitialViewController> self = controller.lock()) self->pause();
      });
  foregroundObservation_ =
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<InterstitialViewController> self = controller.lock()) self->resume();
      });
  sdkLog().debug("Displaying interstitial");
  // start runs before adDidShow, so the unit hears of the display after the countdown or the
  // time-out has begun.
  start();
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->adDidShow();
}

void InterstitialViewController::start() {
  if (!isShowing()) return;
  if (!adReady_) {
    // The creative is not ready, so only the time-out starts. The countdown and the reward clock
    // wait for a later start.
    startLoadTimeout();
    return;
  }
  storeOverlay().listen();
  // Example: a skip delay of 5 gives 5 seconds and starts the countdown. A delay of 0 shows the
  // close button at once.
  countdownRemainingSeconds_ = secondsFromDuration(delayFromServerSeconds(ad_.skipDelaySeconds));
  if (countdownRemainingSeconds_ > 0) {
    startCountdown();
    countdownView_->setHidden(false);
    closeView_->setHidden(true);
  } else {
    countdownView_->setHidden(true);
    closeView_->setHidden(false);
  }
  if (ad_.isRewarded) {
    // The reward timer fires once and is stopped in its own callback. closeTapped reads isPending
    // on it to decide whether the reward was earned.
    rewardTimer_ = PausableTimer::scheduled(delayFromServerSeconds(ad_.reward.delaySeconds()), false,
                                            [controller = weakSelf()](PausableTimer& timer) {
                                              const auto self = controller.lock();
                                              if (!self) return;
                                              self->sendToHost(&QVInterstitialDelegate::qvInterstitialWillRewardUser);
                                              timer.stop();
                                            });
  }
}

void InterstitialViewController::startLoadTimeout() {
  // Once per controller: a time-out that ran out is not started again.
  if (loadTimeoutTimer_) return;
  loadTimeoutTimer_ = PausableTimer::scheduled(durationFromSeconds(loadTimeoutDuration_), false,
                                               [controller = weakSelf()](PausableTimer&) {
                                                 if (const auto self = controller.lock()) self->loadTimedOut();
                                               });
}

void InterstitialViewController::loadTimedOut() {
  // A time-out that falls due during the dismissal must not fail a display that has already been
  // closed.
  if (closed_) return;
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    // failDisplay closes this controller, reports the failure and tells the host the display
    // failed.
    owner->failDisplay(makeSDKError(Tolvar_SDKError::Reason::adDisplayTimedOut, ""));
  }
}

void InterstitialViewController::startCountdown() {
  // A running countdown is left untouched. Starting a second timer would tick twice as fast.
  if (countdownTimer_ && countdownTimer_->isRunning()) {
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
      owner->logger()->logError(
          makeSDKError(Tolvar_SDKError::Reason::fatalCountdownError,
                       "catastrophic error: attempted to start countdown timer while already active"));
    }
    return;
  }
  // The timer repeats every 0.5 s until countdownTick stops it.
  countdownTimer_ = PausableTimer::scheduled(durationFromSeconds(countdownIntervalSeconds), true,
                                             [controller = weakSelf()](PausableTimer& timer) {
                                               if (const auto self = controller.lock()) self->countdownTick(timer);
                                             });
  // The label shows its first value at once.
  countdownTimer_->fire();
}

void InterstitialViewController::countdownTick(PausableTimer& timer) {
  // Trace with 1.2 seconds left: the ticks show "2", then "1" at 0.7, then "1" at 0.2. At -0.3 the
  // timer stops, the close button appears, and the hidden label is set to "0".
  if (countdownRemainingSeconds_ <= 0) {
    timer.stop();
    closeView_->setHidden(false);
    countdownView_->setHidden(true);
  }
  countdownView_->setText(countdownText(countdownRemainingSeconds_));
  // The decrement comes after the text, so every value, including the first, is shown before it
  // drops.
  countdownRemainingSeconds_ -= countdownIntervalSeconds;
}

void InterstitialViewController::userDidTapClose(Button& /*button*/) { closeTapped(); }

void InterstitialViewController::closeTapped() {
  // A paused reward clock has not earned the reward either.
  if (ad_.isRewarded && rewardTimer_ && rewardTimer_->isPending()) {
    showRewardWarning();
    return;
  }
  close();
}

void InterstitialViewController::showRewardWarning() {
  // The close action stops the reward clock first, so will-reward-user cannot fire after an early
  // close. The continue action resumes.
  std::shared_ptr<AlertController> alert = makeRewardWarningAlert(
      ad_.reward,
      [controller = weakSelf()] {
        const std::shared_ptr<InterstitialViewController> self = controller.lock();
        if (!self) return;
        if (self->rewardTimer_) self->rewardTimer_->stop();
        self->close();
      },
      [controller = weakSelf()] {
        if (const std::shared_ptr<InterstitialViewController> self = controller.lock()) self->resume();
      });
  // Pausing first freezes the countdown and the reward clock while the alert is up. resume refuses
  // while anything is presented on top.
  pause();
  present(std::move(alert), true);
}

void InterstitialViewController::close() {
  const std::shared_ptr<ViewController> presenter = presentingViewController();
  // closed_ is set before any callback runs, so repeated calls, such as failDisplay after a user
  // close, do nothing. A controller that was never presented is not marked closed.
  if (closed_ || !presenter) return;
  closed_ = true;
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillHide);
  storeOverlay().close();
  // Through the presenter, so that the controller goes with whatever it
  // presents (the App Store sheet, the reward warning).
  presenter->dismiss(false, [controller = weakSelf()] {
    const std::shared_ptr<InterstitialViewController> self = controller.lock();
    if (!self) return;
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = self->unit()) owner->adDidHide();
  });
}

void InterstitialViewController::pause() {
  sdkLog().debug("Pausing interstitial");
  // Only timers that have been made are paused. Any of them may still be unset if the creative
  // never got ready.
  if (countdownTimer_) countdownTimer_->pause();
  if (rewardTimer_) rewardTimer_->pause();
  storeOverlay().pause();
  pauseContent();
}

void InterstitialViewController::resume() {
  // resume does nothing after close, and nothing while something is presented on top.
  if (presentedViewController() || closed_) return;
  sdkLog().debug("Resuming interstitial");
  if (countdownTimer_) countdownTimer_->resume();
  if (rewardTimer_) rewardTimer_->resume();
  storeOverlay().resume();
  resumeContent();
}

void InterstitialViewController::pauseContent() {
  // This is the subclass hook. The base only pauses the display time-out.
  if (loadTimeoutTimer_) loadTimeoutTimer_->pause();
}

void InterstitialViewController::resumeContent() {
  // The time-out resumes only while the creative is still not ready and the controller is
  // presented. Once the creative is ready, the time-out stays paused.
  if (!adReady_ && presentingViewController() && loadTimeoutTimer_) loadTimeoutTimer_->resume();
}

}  // namespace QuorvelAds
