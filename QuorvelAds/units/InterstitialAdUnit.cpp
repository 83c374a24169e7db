#include "QuorvelAds/units/InterstitialAdUnit.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/presentation/fullscreen/HTMLInterstitialViewController.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialOrientation.h"
#include "QuorvelAds/presentation/fullscreen/UnifiedInterstitialViewController.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "QuorvelAds/units/DelegateSending.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

constexpr AdUnitLifecycle::Texts kTexts{
    .requestAdWhileNotIdle = "requestAd() called for interstitial %{public}s while in invalid state %{public}s",
    .nilAd = "catastrophic error: nil interstitial ad",
};

}  // namespace

std::shared_ptr<InterstitialAdUnit> InterstitialAdUnit::create(std::string adUnitID) {
  return std::make_shared<InterstitialAdUnit>(PassKey(), std::move(adUnitID));
}

InterstitialAdUnit::InterstitialAdUnit(PassKey, std::string adUnitID) : lifecycle_(std::move(adUnitID), kTexts, *this) {}

// The host let go of its last reference.
InterstitialAdUnit::~InterstitialAdUnit() { QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::~QVInterstitial"); }

void InterstitialAdUnit::sendToHost(HostCallback callback) {
  sendToDelegate(delegate_, std::static_pointer_cast<QVInterstitial>(shared_from_this()), std::move(callback));
}

void InterstitialAdUnit::requestAd(std::optional<std::string> payload) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::requestAd");
  lifecycle_.requestAd(payload, shared_from_this());
}

Size InterstitialAdUnit::adSlotSize() const { return DevicePlatform::current()->mainScreenSize(); }

std::optional<Tolvar_Error> InterstitialAdUnit::prepareAd(const Ad& ad) {
  using Markup = Tolvar_AdResponse::OneOf_Markup::Case;
  switch (ad.adResponse.markup().currentCase()) {
    case Markup::html:
      controller_ = HTMLInterstitialViewController::create(ad, weak_from_this());
      return std::nullopt;
    case Markup::vast: {
      const std::string& text = ad.vast.creative().url();
      std::optional<URL> videoURL = URL::parse(text);
      if (!videoURL) return makeSDKError(Reason::creativeInvalidVideoURL, quotedText(text));
      controller_ = VASTInterstitialViewController::create(ad, std::move(*videoURL), weak_from_this());
      return std::nullopt;
    }
    case Markup::unifiedHtml:
      controller_ = UnifiedInterstitialViewController::create(ad, weak_from_this());
      return std::nullopt;
    case Markup::native:
    case Markup::none:
      break;
  }
  return makeSDKError(Reason::adResponseInvalidCreativeType, protobuf::enumDisplayText(ad.creativeType));
}

void InterstitialAdUnit::notifyDidLoad() { sendToHost(&QVInterstitialDelegate::qvInterstitialDidLoad); }

void InterstitialAdUnit::notifyDidFailToLoad() { sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToLoad); }

// The display failed (the expiry, a check of showAdWith, or the controller's
// failDisplay), the unit has failed: a screen that is up or coming up goes
// (will-hide now, did-hide once it is gone), and nothing of the ad counts
// any more.
void InterstitialAdUnit::notifyDidFailToDisplay() {
  // The close takes no memory (its dismissal's end was made with the
  // controller): will-hide now, did-hide once the screen is gone. The host
  // hears the failure also when its will-hide threw (that exception goes on
  // after did-fail-to-display).
  StepCalls calls;
  if (const std::shared_ptr<InterstitialViewControllerProtocol> shown = controller()) {
    calls.runSDK("The close of a failed interstitial", [&] { shown->close(); });
  }
  calls.runHost([&] { sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToDisplay); });
  calls.finish();
}

void InterstitialAdUnit::failDisplay(const Tolvar_Error& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // One failure per show: a display that has failed already, or is over,
  // has been answered.
  if (state() != AdState::ready) return;
  lifecycle_.failToDisplay(error);
}

void InterstitialAdUnit::showAdWith(ViewController& presenter) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::showAdWith");
  // The host may let its unit go in a callback of this call.
  const std::shared_ptr<InterstitialAdUnit> self = shared_from_this();
  if (state() != AdState::ready) {
    logger()->logError(
        makeSDKError(Reason::showInterstitialCalledBeforeReady, "state was " + std::string(rawValue(state()))));
    return;
  }
  const std::shared_ptr<InterstitialViewControllerProtocol> shown = controller();
  if (!shown) {
    lifecycle_.failToDisplay(
        makeSDKError(Reason::fatalControllerError, "catastrophic error: nil interstitial controller"));
    return;
  }
  // Shown already, or coming up: also from inside its will-show.
  if (shown->showStarted()) {
    logger()->logError(makeSDKError(Reason::showInterstitialCalledWhileShowing, ""));
    return;
  }
  const std::optional<Ad>& ad = lifecycle_.ad();
  if (!ad) {
    lifecycle_.failToDisplay(lifecycle_.nilAdError());
    return;
  }
  // Asked before the show is timed: memory that runs out here leaves the
  // unit as it was, for the host's next show.
  const InterfaceOrientationMask mask =
      DevicePlatform::current()->supportedInterfaceOrientations(keyWindow().get());
  // Timed once: a show whose will-show threw is not timed again.
  if (lifecycle_.timingLogger().currentEvent() != Event::show) lifecycle_.timingLogger().observe(Event::show);
  if (!appCanShowInterstitial(mask, ad->logicalSize)) {
    lifecycle_.failToDisplay(
        makeSDKError(Reason::adOrientationMismatch,
                     "mask: " + std::to_string(mask) + ", size: " + protobuf::enumDisplayText(ad->logicalSize)));
    return;
  }
  shown->show(presenter);
  // Presented: its presenter holds it now, and it holds this unit.
  if (controller_ == shown && shown->presentingViewController()) {
    presentedController_ = shown;
    controller_.reset();
  }
}

void InterstitialAdUnit::adDidShow() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A display that failed while it was being presented (the video, the page,
  // the expiry) has told the host did-fail-to-display already: its screen
  // goes without a did-show, which would say that it is showing, and without
  // a view-through impression. So does one that is over: a dismissal that
  // ended before its presentation did (the ad was presented over a screen
  // already on its way out).
  if (state() != AdState::ready) return;
  // The host hears did-show whatever memory does to the view-through
  // impression.
  dropIfMemoryRunsOut("An interstitial's view-through impression", [&] {
    lifecycle_.startViewThroughImpression();
    viewThroughStarted_ = true;
  });
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidShow);
}

void InterstitialAdUnit::adDidHide() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (viewThroughStarted_) {
    dropIfMemoryRunsOut("The end of an interstitial's view-through impression",
                        [&] { lifecycle_.endViewThroughImpression(); });
  }
  controller_.reset();
  presentedController_.reset();
  lifecycle_.complete();
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidHide);
}

void InterstitialAdUnit::trackImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Only a ready ad counts: not one whose display failed (the host heard
  // did-fail-to-display, the ad server the error), nor one that is over.
  if (state() != AdState::ready) return;
  lifecycle_.recordImpression();
  sendToHost(&QVInterstitialDelegate::qvInterstitialImpressionDidTrigger);
}

void InterstitialAdUnit::rewardUser() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (state() != AdState::ready) return;
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillRewardUser);
}

bool InterstitialAdUnit::handleClick(const URL& url, StepCalls& calls) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<ClickHandler> handler = lifecycle_.clickHandlerForClick();
  if (!handler) return true;
  const std::shared_ptr<InterstitialViewControllerProtocol> shown = controller();
  if (!shown) {
    logger()->logError(makeSDKError(Reason::fatalControllerError, "QVInterstitial controller is nil"));
    return true;
  }
  // The click goes to its sheet or link whole, or is dropped whole, unheard
  // (ClickHandler.h); the host hears did-click of a click made, whatever
  // the host's callbacks of the click throw (will-leave).
  if (!calls.runSDK("An interstitial's click", [&] { handler->handleClick(url, shown); })) return false;
  lifecycle_.recordClick();
  calls.runHost([&] { sendToHost(&QVInterstitialDelegate::qvInterstitialClickDidTrigger); });
  return true;
}

void InterstitialAdUnit::logError(const Tolvar_Error& error) { logger()->logError(error); }

void InterstitialAdUnit::modalWillShow() {
  // The click is made: a pause that memory cuts short is dropped alone (it
  // stops the ad's clocks first).
  if (const std::shared_ptr<InterstitialViewControllerProtocol> shown = controller()) {
    dropIfMemoryRunsOut("An interstitial's pause under its App Store sheet", [&] { shown->pause(); });
  }
}

void InterstitialAdUnit::modalDidHide() {
  if (const std::shared_ptr<InterstitialViewControllerProtocol> shown = controller()) shown->resume();
}

void InterstitialAdUnit::willLeaveApplication() {
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillLeaveApplication);
}

}  // namespace QuorvelAds
