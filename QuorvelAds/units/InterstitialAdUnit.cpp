#include "QuorvelAds/units/InterstitialAdUnit.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"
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

void InterstitialAdUnit::notifyDidFailToDisplay() {
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToDisplay);
}

void InterstitialAdUnit::fail(const Tolvar_Error& error) { lifecycle_.fail(error); }

void InterstitialAdUnit::showAdWith(ViewController& presenter) {
  QUORVEL_ASSERT_MAIN_THREAD_CALL("QVInterstitial::showAdWith");
  if (state() != AdState::ready) {
    logger()->logError(
        makeSDKError(Reason::showInterstitialCalledBeforeReady, "state was " + std::string(rawValue(state()))));
    return;
  }
  if (!controller_) {
    lifecycle_.failToDisplay(
        makeSDKError(Reason::fatalControllerError, "catastrophic error: nil interstitial controller"));
    return;
  }
  if (controller_->presentingViewController()) {
    logger()->logError(makeSDKError(Reason::showInterstitialCalledWhileShowing, ""));
    return;
  }
  const std::optional<Ad>& ad = lifecycle_.ad();
  if (!ad) {
    lifecycle_.failToDisplay(lifecycle_.nilAdError());
    return;
  }
  lifecycle_.timingLogger().observe(Event::show);
  const InterfaceOrientationMask mask =
      DevicePlatform::current()->supportedInterfaceOrientations(keyWindow().get());
  if (!appCanShowInterstitial(mask, ad->logicalSize)) {
    lifecycle_.failToDisplay(
        makeSDKError(Reason::adOrientationMismatch,
                     "mask: " + std::to_string(mask) + ", size: " + protobuf::enumDisplayText(ad->logicalSize)));
    return;
  }
  controller_->show(presenter);
}

void InterstitialAdUnit::adDidShow() {
  QUORVEL_ASSERT_MAIN_THREAD();
  lifecycle_.startViewThroughImpression();
  // A display that failed while it was being presented (the video, the page,
  // the expiry) has told the host did-fail-to-display already: its screen
  // goes without a did-show, which would say that it is showing.
  if (state() == AdState::failed) return;
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidShow);
}

void InterstitialAdUnit::adDidHide() {
  QUORVEL_ASSERT_MAIN_THREAD();
  lifecycle_.endViewThroughImpression();
  controller_.reset();
  lifecycle_.complete();
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidHide);
}

void InterstitialAdUnit::trackImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  lifecycle_.recordImpression();
  sendToHost(&QVInterstitialDelegate::qvInterstitialImpressionDidTrigger);
}

void InterstitialAdUnit::handleClick(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<ClickHandler> handler = lifecycle_.clickHandlerForClick();
  if (!handler) return;
  if (!controller_) {
    logger()->logError(makeSDKError(Reason::fatalControllerError, "QVInterstitial controller is nil"));
    return;
  }
  lifecycle_.timingLogger().observe(Event::click);
  handler->handleClick(url, controller_);
  sendToHost(&QVInterstitialDelegate::qvInterstitialClickDidTrigger);
}

void InterstitialAdUnit::logError(const Tolvar_Error& error) { logger()->logError(error); }

void InterstitialAdUnit::modalWillShow() {
  if (controller_) controller_->pause();
}

void InterstitialAdUnit::modalDidHide() {
  if (controller_) controller_->resume();
}

void InterstitialAdUnit::willLeaveApplication() {
  sendToHost(&QVInterstitialDelegate::qvInterstitialWillLeaveApplication);
}

}  // namespace QuorvelAds
