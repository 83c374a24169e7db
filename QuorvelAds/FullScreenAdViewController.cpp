/*
 * Runs the shared life of a full-screen interstitial controller. A presentation's completion hands
 * off to presentationCompleted, which subscribes to the app's background and foreground
 * notifications and calls the subclass's start. Each start passes through beginStart, which lets
 * it continue only while showing with a ready creative, and otherwise arms the display time-out.
 * creativeBecameReady stops that time-out and reruns start. Once close sets closed_, later
 * readiness, resumes and time-outs do nothing. The App Store relay is made on first use and sends
 * its script calls back to contentView through a weak handle.
 */
#include "QuorvelAds/FullScreenAdViewController.h"

#include <string>
#include <utility>

#include "QuorvelAds/InterstitialOrientation.h"
#include "QuorvelAds/RewardWarningAlert.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/ui/Application.h"

namespace QuorvelAds {

// The time-out length is copied from Env once, here, so a later change to the setting does not
// reach a controller already built.
FullScreenAdViewController::FullScreenAdViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : ad_(std::move(ad)), loadTimeoutDuration_(Env::adDisplayTimeout()), unit_(std::move(unit)) {
  setModalPresentationStyle(ModalPresentationStyle::fullScreen);
}

bool FullScreenAdViewController::isShowing() const {
  // All three must hold. isBeingPresented rules out the stretch between present and its
  // completion, so a creative ready then waits for presentationCompleted's start.
  return !closed_ && presentingViewController() != nullptr && !isBeingPresented();
}

void FullScreenAdViewController::sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const {
  // With the unit gone the callback is dropped, not kept for later.
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->sendToHost(std::move(callback));
}

StoreOverlayRelay& FullScreenAdViewController::storeOverlay() {
  // Any caller creates the relay if it is missing, so pause or close before any start still builds
  // one.
  if (!storeOverlay_) {
    storeOverlay_ = StoreOverlayRelay::create(
        ad_.adResponse,
        [controller = weakSelf()](std::string_view call) {
          if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) {
            self->contentView().callJS(call);
          }
        },
        unit_);
  }
  return *storeOverlay_;
}

InterfaceOrientationMask FullScreenAdViewController::supportedInterfaceOrientations() const {
  return interstitialOrientations(ad_.logicalSize);
}

void FullScreenAdViewController::show(ViewController& presenter) {
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillShow);
  // shared_from_this needs the controller to be owned by a shared_ptr already, which create-style
  // factories provide. Will-show has gone out before this call, and adDidShow comes only from the
  // completion.
  presenter.present(shared_from_this(), false, [controller = weakSelf()] {
    if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->presentationCompleted();
  });
}

void FullScreenAdViewController::presentationCompleted() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Stored in members, so the subscriptions end when the controller does.
  backgroundObservation_ =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->pause();
      });
  foregroundObservation_ =
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->resume();
      });
  sdkLog().debug("Displaying interstitial");
  // start runs before adDidShow, so a creative that was already ready starts, and in a subclass
  // may track its impression, before the unit hears the show.
  start();
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->adDidShow();
}

bool FullScreenAdViewController::beginStart() {
  if (!isShowing()) return false;
  // Example: presented while the page still loads gives false and arms the timer. A later
  // creativeBecameReady stops it and calls start again, and this time beginStart returns true.
  if (!adReady_) {
    startLoadTimeout();
    return false;
  }
  storeOverlay().listen();
  return true;
}

void FullScreenAdViewController::creativeBecameReady() {
  // The timer is stopped before the flag is set and start runs, so the time-out cannot fire after
  // readiness. adReady_ must be true before start or beginStart would rearm nothing and return
  // false.
  if (loadTimeoutTimer_) loadTimeoutTimer_->stop();
  adReady_ = true;
  start();
}

void FullScreenAdViewController::startLoadTimeout() {
  // Once per controller: a time-out that ran out is not started again.
  if (loadTimeoutTimer_) return;
  // A PausableTimer, so time spent paused (background, alerts) does not count toward the display
  // time-out.
  loadTimeoutTimer_ = PausableTimer::scheduled(durationFromSeconds(loadTimeoutDuration_), false,
                                               [controller = weakSelf()](PausableTimer&) {
                                                 if (const auto self = controller.lock()) self->loadTimedOut();
                                               });
}

void FullScreenAdViewController::loadTimedOut() {
  if (closed_) return;
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    owner->failDisplay(makeSDKError(Tolvar_SDKError::Reason::adDisplayTimedOut, ""));
  }
}

void FullScreenAdViewController::showRewardWarning(std::function<void()> beforeClose) {
  std::shared_ptr<AlertController> alert = makeRewardWarningAlert(
      ad_.reward,
      [controller = weakSelf(), beforeClose = std::move(beforeClose)] {
        // beforeClose runs before close, while the controller is still presented and not closed.
        const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
        if (!self) return;
        if (beforeClose) beforeClose();
        self->close();
      },
      [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->resume();
      });
  // The ad is paused before the alert goes up. While the alert is presented, resume returns early,
  // so app foreground moves cannot restart the ad under it.
  pause();
  present(std::move(alert), true);
}

void FullScreenAdViewController::close() {
  // The presenter is read before the check. Without one (never presented, or already gone) nothing
  // happens and closed_ stays false.
  const std::shared_ptr<ViewController> presenter = presentingViewController();
  if (closed_ || !presenter) return;
  closed_ = true;
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillHide);
  // Calling storeOverlay() here builds a relay only to close it if none existed yet.
  storeOverlay().close();
  // Through the presenter, so that the controller goes with whatever it
  // presents (the App Store sheet, the reward warning).
  presenter->dismiss(false, [controller = weakSelf()] {
    const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
    if (!self) return;
    // adDidHide is sent only from the dismissal's completion, once the controller has left the
    // screen.
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = self->unit()) owner->adDidHide();
  });
}

void FullScreenAdViewController::pause() {
  sdkLog().debug("Pausing interstitial");
  // The order is clocks, then overlay, then content; resume keeps the same order.
  pauseClocks();
  storeOverlay().pause();
  pauseContent();
}

void FullScreenAdViewController::resume() {
  if (presentedViewController() || closed_) return;
  sdkLog().debug("Resuming interstitial");
  resumeClocks();
  storeOverlay().resume();
  resumeContent();
}

void FullScreenAdViewController::pauseContent() {
  if (loadTimeoutTimer_) loadTimeoutTimer_->pause();
}

void FullScreenAdViewController::resumeContent() {
  // Resumes only while the creative is not ready, the controller is still presented and a timer
  // exists. A stopped or never-armed timer is left alone.
  if (!adReady_ && presentingViewController() && loadTimeoutTimer_) loadTimeoutTimer_->resume();
}

}  // namespace QuorvelAds
