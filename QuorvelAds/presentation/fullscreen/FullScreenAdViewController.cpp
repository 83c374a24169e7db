#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"

#include <string>
#include <utility>

#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialOrientation.h"
#include "QuorvelAds/presentation/fullscreen/RewardWarningAlert.h"

namespace QuorvelAds {

FullScreenAdViewController::FullScreenAdViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : ad_(std::move(ad)), loadTimeoutDuration_(Env::adDisplayTimeout()), unit_(std::move(unit)) {
  QUORVEL_ASSERT_MAIN_THREAD();
  setModalPresentationStyle(ModalPresentationStyle::fullScreen);
}

void FullScreenAdViewController::sendToHost(InterstitialViewControllerDelegate::HostCallback callback) const {
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->sendToHost(std::move(callback));
}

InterfaceOrientationMask FullScreenAdViewController::supportedInterfaceOrientations() const {
  return interstitialOrientations(ad_.logicalSize);
}

StoreOverlayRelay& FullScreenAdViewController::makeStoreOverlay() {
  if (!storeOverlay_) {
    // The page: the content view, the same for the controller's whole life.
    storeOverlay_ = StoreOverlayRelay::create(
        ad_.adResponse, ad_.transferOwner, std::static_pointer_cast<HTMLView>(contentView().shared_from_this()),
        unit_);
    // A page that asks once the ad has started hears the overlay's events
    // at once.
    if (started_ && phase_ == Phase::showing) storeOverlay_->listen();
  }
  return *storeOverlay_;
}

void FullScreenAdViewController::prepareStoreOverlay(bool dismissible, StoreOverlayPosition position,
                                                     std::vector<std::string> eventTrackers,
                                                     const DynamicValue::Dictionary& skParams) {
  QUORVEL_ASSERT_MAIN_THREAD();
  makeStoreOverlay().prepare(dismissible, position, std::move(eventTrackers), skParams);
}

void FullScreenAdViewController::presentStoreOverlay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  makeStoreOverlay().present();
}

void FullScreenAdViewController::dismissStoreOverlay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Without a relay no overlay of this ad can be up.
  if (storeOverlay_) storeOverlay_->dismiss();
}

void FullScreenAdViewController::show(ViewController& presenter) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (phase_ != Phase::built) return;
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillShow);
  const bool presenting = presenter.present(shared_from_this(), false, [controller = weakSelf()] {
    if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->presentationCompleted();
  });
  if (!presenting) return;
  phase_ = Phase::presenting;
  // From the presentation on, so that an app that leaves while it is under
  // way finds the ad paused when it completes.
  observeTheApplication();
  // An app that is away already sees nothing of it until it comes back.
  if (!Application::shared().isActive()) pause();
}

void FullScreenAdViewController::observeTheApplication() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  backgroundObservation_ =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->pause();
      });
  foregroundObservation_ =
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->resume();
      });
}

void FullScreenAdViewController::presentationCompleted() {
  // Closed during the presentation: nothing starts, but the unit still hears
  // that the presentation ended.
  if (phase_ == Phase::presenting) {
    phase_ = Phase::showing;
    sdkLog().debug("Displaying interstitial");
    if (!adReady_) startLoadTimeout();
    startIfDue();
  }
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->adDidShow();
}

void FullScreenAdViewController::startIfDue() {
  if (!startIsDue()) return;
  started_ = true;
  if (storeOverlay_) storeOverlay_->listen();
  startAd();
}

void FullScreenAdViewController::creativeBecameReady() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (adReady_) return;
  if (loadTimeoutTimer_) loadTimeoutTimer_->stop();
  adReady_ = true;
  startIfDue();
}

void FullScreenAdViewController::startLoadTimeout() {
  // Once per controller: a time-out that ran out is not started again.
  if (loadTimeoutTimer_) return;
  loadTimeoutTimer_ = PausableTimer::scheduled(durationFromSeconds(loadTimeoutDuration_), false,
                                               [controller = weakSelf()](PausableTimer&) {
                                                 if (const auto self = controller.lock()) self->loadTimedOut();
                                               });
  // Only time on screen counts.
  if (paused_) loadTimeoutTimer_->pause();
}

void FullScreenAdViewController::loadTimedOut() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (phase_ != Phase::showing) return;
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    owner->failDisplay(makeSDKError(Tolvar_SDKError::Reason::adDisplayTimedOut, ""));
  }
}

void FullScreenAdViewController::showRewardWarning(std::function<void()> beforeClose) {
  std::shared_ptr<AlertController> alert = makeRewardWarningAlert(
      ad_.reward,
      [controller = weakSelf(), beforeClose = std::move(beforeClose)] {
        const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
        if (!self) return;
        if (beforeClose) beforeClose();
        self->close();
      },
      [controller = weakSelf()] {
        if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) self->resume();
      });
  pause();
  present(std::move(alert), true);
}

void FullScreenAdViewController::close() {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<ViewController> presenter = presentingViewController();
  if ((phase_ != Phase::presenting && phase_ != Phase::showing) || !presenter) return;
  phase_ = Phase::closing;
  backgroundObservation_.reset();
  foregroundObservation_.reset();
  if (loadTimeoutTimer_) loadTimeoutTimer_->stop();
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillHide);
  if (storeOverlay_) storeOverlay_->close();
  // Through the presenter, so that the controller goes with whatever it
  // presents (the App Store sheet, the reward warning).
  presenter->dismiss(false, [controller = weakSelf()] {
    const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
    if (!self) return;
    self->phase_ = Phase::closed;
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = self->unit()) owner->adDidHide();
  });
}

void FullScreenAdViewController::pause() {
  QUORVEL_ASSERT_MAIN_THREAD();
  sdkLog().debug("Pausing interstitial");
  paused_ = true;
  pauseClocks();
  if (storeOverlay_) storeOverlay_->pause();
  pauseContent();
}

void FullScreenAdViewController::resume() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (presentedViewController() || phase_ == Phase::closing || phase_ == Phase::closed) return;
  // A cover that goes while the app is away (the App Store sheet) leaves the
  // ad paused until the return.
  if (!Application::shared().isActive()) return;
  sdkLog().debug("Resuming interstitial");
  paused_ = false;
  resumeClocks();
  if (storeOverlay_) storeOverlay_->resume();
  // A start that waited for the resume does what resuming the content would,
  // and more.
  if (startIsDue()) {
    startIfDue();
  } else {
    resumeContent();
  }
}

void FullScreenAdViewController::pauseContent() {
  if (loadTimeoutTimer_) loadTimeoutTimer_->pause();
}

void FullScreenAdViewController::resumeContent() {
  if (!adReady_ && phase_ == Phase::showing && loadTimeoutTimer_) loadTimeoutTimer_->resume();
}

}  // namespace QuorvelAds
