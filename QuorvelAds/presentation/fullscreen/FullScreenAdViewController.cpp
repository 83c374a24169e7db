#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"

#include <chrono>
#include <string>
#include <utility>

#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/DismissalUnderWay.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialOrientation.h"
#include "QuorvelAds/presentation/fullscreen/RewardWarningAlert.h"

namespace QuorvelAds {
namespace {

// How often an ad that waits for the answer to its pause looks whether its
// cover is still there.
constexpr Duration kCoverWatchInterval = std::chrono::milliseconds(500);

}  // namespace

FullScreenAdViewController::FullScreenAdViewController(Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : ad_(std::move(ad)), loadTimeoutDuration_(Env::adDisplayTimeout()), unit_(std::move(unit)) {
  QUORVEL_ASSERT_MAIN_THREAD();
  setModalPresentationStyle(ModalPresentationStyle::fullScreen);
  markAsSDKController(*this);
  // Made now, with the ad, so that a display that fails later can say so
  // without memory.
  displayOutOfMemoryError();
}

bool FullScreenAdViewController::tryToTellTheReward(StepCalls& calls) {
  if (reward_ == Reward::told) return true;
  reward_ = Reward::told;
  const bool heard = calls.runSDK("A try of an interstitial's will-reward", [&] {
    if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->rewardUser();
  });
  if (!heard) reward_ = Reward::owed;
  return heard;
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
  // Closing, the ad has taken its overlay down for good.
  if (phase_ == Phase::closing || phase_ == Phase::closed) return;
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
  // Held to the end: a refused presentation ends with the unit letting go of
  // its controller.
  const std::shared_ptr<ViewController> self = shared_from_this();
  // Under way before the host hears will-show, so that a show it asks for
  // there is refused as one while showing; a will-show that throws leaves
  // the controller as it was, for the next show.
  phase_ = Phase::presenting;
  try {
    sendToHost(&QVInterstitialDelegate::qvInterstitialWillShow);
  } catch (...) {
    phase_ = Phase::built;
    throw;
  }
  // A presentation that runs out of memory changes nothing (ViewController.h)
  // and counts as refused: the host heard will-show, so the show ends.
  bool presenting = false;
  const bool memorySufficed = dropIfMemoryRunsOut("The presentation of an interstitial", [&] {
    presenting = presentForSDK(presenter, self, false, [controller = weakSelf()] {
      if (const std::shared_ptr<FullScreenAdViewController> shown = controller.lock()) shown->presentationCompleted();
    });
  });
  if (!presenting) {
    presentationRefused(presenter, !memorySufficed);
    return;
  }
  // The ad keeps its unit until its dismissal ends (the presenter keeps the
  // ad): a unit the host lets go still counts, times and closes its ad.
  unitOnScreen_ = unit();
  // From the presentation on, so that an app that leaves while it is under
  // way finds the ad paused when it completes; an app that is away already
  // sees nothing of it until it comes back. The watch was made with the ad:
  // arming it takes no memory, so that no ad on screen goes without it.
  watchesTheApplication_ = true;
  if (!Application::shared().isActive()) applicationWentAway();
}

namespace {

// Why `presenter` refused to present the ad: what the host can change.
std::string refusalOf(ViewController& presenter) {
  if (presenter.presentedViewController()) return "the presenter already presents a view controller";
  if (!presenter.isViewLoaded() || presenter.view()->window() == nullptr) return "the presenter's view is in no window";
  return "the presenter refused to present the ad";
}

}  // namespace

void FullScreenAdViewController::presentationRefused(ViewController& presenter, bool outOfMemory) {
  phase_ = Phase::closed;
  const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit();
  // The host heard will-show: the display fails as one that fails while its
  // screen comes up, all at once, since no screen came. Each callback comes
  // whatever the one before threw; the first exception goes on after them.
  StepCalls calls;
  calls.runSDK("An interstitial's will-hide", [&] { sendToHost(&QVInterstitialDelegate::qvInterstitialWillHide); });
  if (owner) {
    calls.runSDK("The failure of a refused interstitial", [&] {
      if (outOfMemory) {
        owner->failDisplay(displayOutOfMemoryError());
      } else {
        failDisplay(*owner,
                    [&] { return makeSDKError(Tolvar_SDKError::Reason::unexpectedViewError, refusalOf(presenter)); });
      }
    });
    calls.runSDK("An interstitial's did-hide", [&] { owner->adDidHide(); });
  }
  calls.finish();
}

const Tolvar_Error& FullScreenAdViewController::displayOutOfMemoryError() {
  static const Tolvar_Error* const error =
      new Tolvar_Error(makeSDKError(Tolvar_SDKError::Reason::unexpectedViewError, "out of memory"));
  return *error;
}

template <class MakeError>
void FullScreenAdViewController::failDisplay(InterstitialViewControllerDelegate& owner, MakeError makeError) {
  std::optional<Tolvar_Error> error;
  dropIfMemoryRunsOut("The error of a failed display", [&] { error = makeError(); });
  owner.failDisplay(error ? *error : displayOutOfMemoryError());
}

void FullScreenAdViewController::observeTheApplication() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Both or neither: an ad that pauses in the background must resume. Each
  // acts only from the presentation to the close.
  NotificationObservation background =
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [controller = weakSelf()] {
        const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
        if (self && self->watchesTheApplication_) self->applicationWentAway();
      });
  NotificationObservation foreground =
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [controller = weakSelf()] {
        const std::shared_ptr<FullScreenAdViewController> self = controller.lock();
        if (self && self->watchesTheApplication_) self->applicationCameBack();
      });
  backgroundObservation_ = std::move(background);
  foregroundObservation_ = std::move(foreground);
}

void FullScreenAdViewController::makeCloseDeadline() {
  // Both parked until they are due; each timer goes with the controller.
  const Duration period = durationFromSeconds(loadTimeoutDuration_ + closeDeadlineDelaySeconds());
  closeDeadline_ = PausableTimer::parked(period, period, true, [controller = weakSelf()](PausableTimer& deadline) {
    if (const auto self = controller.lock()) self->closeDeadlinePassed(deadline);
  });
  coverWatch_ = PausableTimer::parked(kCoverWatchInterval, kCoverWatchInterval, true,
                                      [controller = weakSelf()](PausableTimer& watch) {
                                        if (const auto self = controller.lock()) self->coverWatchPassed(watch);
                                      });
  observeTheApplication();
  // So that a close, the user's or that of a failed display, takes the ad
  // down and brings its did-hide whatever memory does.
  prepareDismissalEnd(*this);
}

void FullScreenAdViewController::applicationWentAway() {
  // What counts stops first, without memory (pause); the rest of the pause
  // that memory does not suffice for (the page told it is not viewable, the
  // video's pause tracked) is dropped alone, named.
  dropIfMemoryRunsOut("An interstitial's pause in the background", [&] { pause(); });
}

void FullScreenAdViewController::applicationCameBack() {
  dropIfMemoryRunsOut("An interstitial's resume in the foreground", [&] { resume(); });
}

void FullScreenAdViewController::holdCloseDeadline() {
  if (closeDeadline_ && (isCovered() || !Application::shared().isActive())) closeDeadline_->pause();
}

bool FullScreenAdViewController::closeControlComing() const {
  return !adReady_ && loadTimeoutTimer_ && loadTimeoutTimer_->isRunning();
}

void FullScreenAdViewController::closeDeadlinePassed(PausableTimer& deadline) {
  if (!takesCloseRequests()) {
    deadline.stop();
    return;
  }
  // A pause that nothing answered (its cover never came up, so the deadline
  // went on): the ad goes on, and its close control comes up now, its clocks
  // having stood still.
  const bool pauseUnanswered = paused_;
  if (pauseUnanswered) dropIfMemoryRunsOut("The resume of an interstitial at its deadline", [&] { resume(); });
  if (!pauseUnanswered && closeControlComing()) return;
  revealCloseControl();
  if (adReady_ && phase_ == Phase::showing) {
    deadline.stop();
    return;
  }
  // The creative never got ready, and its time-out could not say so: the
  // display fails now, and the ad leaves the screen. When memory does not
  // suffice, the deadline comes again.
  dropIfMemoryRunsOut("The close of an interstitial at its deadline", [&] {
    loadTimedOut();
    close();
  });
}

void FullScreenAdViewController::coverWatchPassed(PausableTimer& watch) {
  if (!takesCloseRequests()) {
    watch.stop();
    return;
  }
  // A cover gone without the resume that should have followed it: the ad
  // goes on as that resume would have it, and the watch stands still.
  if (paused_ && !isCovered() && Application::shared().isActive()) {
    dropIfMemoryRunsOut("The resume of an interstitial whose cover has gone", [&] { resume(); });
  }
  watchTheCover();
}

void FullScreenAdViewController::watchTheCover() {
  if (!coverWatch_) return;
  // Starting the parked watch and parking it again take no memory
  // (PausableTimer.h); it is stopped only at the close.
  if (paused_ && takesCloseRequests() && Application::shared().isActive()) {
    coverWatch_->start();
  } else {
    coverWatch_->pause();
  }
}

void FullScreenAdViewController::presentationCompleted() {
  // The start ends with the host's impression callback, and did-show
  // follows whatever that throws: the ad is up, and the host hears it. The
  // first exception goes on once both have run (StepCalls.h). Each piece
  // that memory does not suffice for is dropped alone.
  StepCalls calls;
  // Closed during the presentation: nothing starts, but the unit still hears
  // that the presentation ended.
  if (phase_ == Phase::presenting) {
    phase_ = Phase::showing;
    // Counts from here, as the display time-out does, and only time in
    // sight.
    if (closeDeadline_) closeDeadline_->start();
    if (paused_) holdCloseDeadline();
    sdkLog().debug("Displaying interstitial");
    if (!adReady_) calls.runSDK("An interstitial's display time-out", [&] { startLoadTimeout(); });
    calls.runSDK("The start of an interstitial", [&] { startIfDue(); });
  }
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    calls.runSDK("An interstitial's did-show", [&] { owner->adDidShow(); });
  }
  calls.finish();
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
    failDisplay(*owner, [] { return makeSDKError(Tolvar_SDKError::Reason::adDisplayTimedOut, ""); });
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
  // Paused once the warning is on its way: a presentation that memory does
  // not suffice for changes nothing, and the ad goes on.
  present(std::move(alert), true);
  pause();
}

void FullScreenAdViewController::close() {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<ViewController> presenter = presentingViewController();
  if (!takesCloseRequests() || !presenter) return;
  // Through the presenter, so that the controller goes with whatever it
  // presents (the App Store sheet, the reward warning, a screen of the
  // host's). The close's own steps come with the dismissal, as with any
  // other that takes the ad (viewWillDisappear). The dismissal takes no
  // memory: its end was made with the ad (makeCloseDeadline).
  presenter->dismiss(false);
}

void FullScreenAdViewController::viewWillDisappear(bool animated) {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewControllerProtocol::viewWillDisappear(animated);
  leaveWithTheDismissal(animated);
}

void FullScreenAdViewController::viewDidDisappear(bool animated) {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewControllerProtocol::viewDidDisappear(animated);
  // Presented over a controller whose dismissal was under way already, the
  // ad heard no viewWillDisappear: it goes with that dismissal all the same.
  leaveWithTheDismissal(animated);
  if (closesAtDisappearance_) {
    closesAtDisappearance_ = false;
    closed(unit());
  }
}

void FullScreenAdViewController::leaveWithTheDismissal(bool animated) {
  // Closing already (its close's steps have run), or not presented.
  if (!takesCloseRequests()) return;
  // Joins the dismissal under way that takes the ad (its own, or that of a
  // controller it is presented over): the steps run now, and its end, after
  // the links are cut, tells the unit, which the completion holds: the
  // dismissal of a controller below may leave nothing to hold the ad by then.
  const DismissalJoined joined =
      joinDismissalUnderWay(*this, animated, "Awaiting the end of an interstitial's dismissal",
                            [controller = weakSelf(), owner = unit()] {
                              if (const std::shared_ptr<FullScreenAdViewController> self = controller.lock()) {
                                self->closed(owner);
                              } else if (owner) {
                                owner->adDidHide();
                              }
                            });
  // None: an appearance call of no dismissal.
  if (joined == DismissalJoined::none) return;
  closesAtDisappearance_ = joined == DismissalJoined::notAwaited;
  closing();
}

void FullScreenAdViewController::closing() {
  phase_ = Phase::closing;
  watchesTheApplication_ = false;
  backgroundObservation_.reset();
  foregroundObservation_.reset();
  if (loadTimeoutTimer_) loadTimeoutTimer_->stop();
  if (closeDeadline_) closeDeadline_->stop();
  if (coverWatch_) coverWatch_->stop();
  stopClocks();
  // What the kind owes the host (a reward earned and not told yet) comes
  // before will-hide; the overlay's close on its own (what memory does not
  // suffice for is dropped); then the host's will-hide, last: what the
  // host's callbacks throw leaves nothing of the close undone (no overlay
  // left up, will-hide heard), and goes on after it.
  StepCalls calls;
  calls.runSDK("What an interstitial owes before its close", [&] { settleBeforeClose(); });
  if (storeOverlay_) dropIfMemoryRunsOut("The close of an interstitial's overlay", [&] { storeOverlay_->close(); });
  calls.runSDK("An interstitial's will-hide", [&] { sendToHost(&QVInterstitialDelegate::qvInterstitialWillHide); });
  calls.finish();
}

void FullScreenAdViewController::closed(const std::shared_ptr<InterstitialViewControllerDelegate>& owner) {
  phase_ = Phase::closed;
  // The ad's hold on its unit ends here (the host's did-hide may throw);
  // the unit goes once it has heard, when the host let it go.
  unitOnScreen_.reset();
  if (owner) owner->adDidHide();
}

void FullScreenAdViewController::pause() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // What takes no memory first: a pause that memory cuts short still stops
  // the clocks.
  paused_ = true;
  sdkLog().debug("Pausing interstitial");
  pauseClocks();
  holdCloseDeadline();
  // Watches while the app is active, in case the resume fails to come.
  watchTheCover();
  // The overlay's part, which may take memory, on its own: the content
  // pauses whatever it does.
  if (storeOverlay_) dropIfMemoryRunsOut("The pause of an interstitial's overlay", [&] { storeOverlay_->pause(); });
  pauseContent();
}

void FullScreenAdViewController::resume() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (phase_ == Phase::closing || phase_ == Phase::closed) return;
  // A cover that goes while the app is away (the App Store sheet) leaves the
  // ad paused until the return; a cover still up when the app comes back
  // has the watch look for its end.
  if (isCovered() || !Application::shared().isActive()) {
    watchTheCover();
    return;
  }
  paused_ = false;
  sdkLog().debug("Resuming interstitial");
  watchTheCover();
  resumeClocks();
  // Only once the presentation has ended has the deadline begun.
  if (closeDeadline_ && phase_ == Phase::showing) closeDeadline_->resume();
  if (storeOverlay_) dropIfMemoryRunsOut("The resume of an interstitial's overlay", [&] { storeOverlay_->resume(); });
  // A start that waited for the resume does what resuming the content would,
  // and more.
  if (startIsDue()) {
    startIfDue();
  } else {
    resumeContent();
  }
}

bool FullScreenAdViewController::isCovered() {
  const std::shared_ptr<ViewController>& cover = presentedViewController();
  return cover && cover->isViewLoaded() && cover->view()->window() != nullptr;
}

void FullScreenAdViewController::pauseContent() {
  if (loadTimeoutTimer_) loadTimeoutTimer_->pause();
}

void FullScreenAdViewController::resumeContent() {
  if (!adReady_ && phase_ == Phase::showing && loadTimeoutTimer_) loadTimeoutTimer_->resume();
}

}  // namespace QuorvelAds
