#include "QuorvelAds/units/InterstitialAdUnit.h"

#include <utility>

#include "QuorvelAds/HTMLInterstitialViewController.h"
#include "QuorvelAds/InterstitialOrientation.h"
#include "QuorvelAds/UnifiedInterstitialViewController.h"
#include "QuorvelAds/VASTInterstitialViewController.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/units/AppStoreIdentifiers.h"
#include "QuorvelAds/units/DelegateSending.h"
#include "QuorvelAds/units/ServerDelay.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

Tolvar_Error nilAdError() { return makeSDKError(Reason::fatalDataError, "catastrophic error: nil interstitial ad"); }

}  // namespace

std::shared_ptr<InterstitialAdUnit> InterstitialAdUnit::create(std::string adUnitID) {
  return std::shared_ptr<InterstitialAdUnit>(new InterstitialAdUnit(std::move(adUnitID)));
}

InterstitialAdUnit::InterstitialAdUnit(std::string adUnitID)
    : adUnitID_(std::move(adUnitID)), logger_(Logger::create(adUnitID_)), timingLogger_(logger_) {}

void InterstitialAdUnit::sendToHost(HostCallback callback) {
  sendToDelegate(delegate_, std::static_pointer_cast<QVInterstitial>(shared_from_this()), std::move(callback));
}

void InterstitialAdUnit::requestAd(std::optional<std::string> payload) {
  if (state_ != AdState::idle) {
    sdkLog().debug("requestAd() called for interstitial %{public}s while in invalid state %{public}s", adUnitID_,
                   rawValue(state_));
    return;
  }
  timingLogger_.setCurrentEvent(Event::unknown);
  timingLogger_.setAt(std::nullopt);
  timingLogger_.observe(Event::request);
  state_ = AdState::loading;
  // Holds the unit until the result has been delivered.
  AdLoadCompletion completion = [self = shared_from_this()](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
    self->handleAdResponse(std::move(ad), std::move(error));
  };
  if (payload) {
    loadAdFromBidPayload(*payload, std::move(completion));
    return;
  }
  const Size screen = DevicePlatform::current()->mainScreenSize();
  requestAds(adUnitID_, screen.width, screen.height, std::move(completion));
}

void InterstitialAdUnit::handleAdResponse(std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
  timingLogger_.observe(Event::response);
  if (error) {
    failLoad(*error);
    return;
  }
  if (!ad) {
    failLoad(nilAdError());
    return;
  }
  logger_->setAdResponse(ad->adResponse);
  expirationTimer_ = PausableTimer::scheduled(delayFromServerSeconds(static_cast<double>(ad->expirationSeconds)),
                                              false, [unit = weak_from_this()](PausableTimer&) {
                                                if (const std::shared_ptr<InterstitialAdUnit> self = unit.lock()) {
                                                  self->expire();
                                                }
                                              });
  controller_ = makeController(*ad);
  if (!controller_) return;
  ad_ = std::move(ad);
  const Tolvar_AdResponse& response = ad_->adResponse;
  clickHandler_ = ClickHandler::create(advertisedAppStoreIdentifier(response.bundle()), response.skAdNetwork(),
                                       weak_from_this());
  impTracker_.emplace(response.hasSkAdNetwork() ? std::optional(response.skAdNetwork()) : std::nullopt);
  state_ = AdState::ready;
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidLoad);
}

std::shared_ptr<InterstitialViewControllerProtocol> InterstitialAdUnit::makeController(const Ad& ad) {
  using Markup = Tolvar_AdResponse::OneOf_Markup::Case;
  switch (ad.adResponse.markup().currentCase()) {
    case Markup::html:
      return HTMLInterstitialViewController::create(ad, weak_from_this());
    case Markup::vast: {
      const std::string& text = ad.vast.creative().url();
      std::optional<URL> videoURL = URL::parse(text);
      if (!videoURL) {
        failLoad(makeSDKError(Reason::creativeInvalidVideoURL, text));
        return nullptr;
      }
      return VASTInterstitialViewController::create(ad, std::move(*videoURL), weak_from_this());
    }
    case Markup::unifiedHtml:
      return UnifiedInterstitialViewController::create(ad, weak_from_this());
    case Markup::native:
    case Markup::none:
      break;
  }
  failLoad(makeSDKError(Reason::adResponseInvalidCreativeType, protobuf::enumDisplayText(ad.creativeType)));
  return nullptr;
}

void InterstitialAdUnit::failLoad(const Tolvar_Error& error) {
  fail(error);
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToLoad);
}

void InterstitialAdUnit::fail(const Tolvar_Error& error) {
  if (expirationTimer_) expirationTimer_->stop();
  logger_->logError(error);
  state_ = AdState::failed;
}

void InterstitialAdUnit::failToDisplay(const Tolvar_Error& error) {
  fail(error);
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToDisplay);
}

void InterstitialAdUnit::expire() {
  failToDisplay(makeSDKError(Reason::adExpired, "ad was not displayed before it expired"));
}

void InterstitialAdUnit::showAdWith(ViewController& presenter) {
  if (state_ != AdState::ready) {
    logger_->logError(
        makeSDKError(Reason::showInterstitialCalledBeforeReady, "state was " + std::string(rawValue(state_))));
    return;
  }
  if (!controller_) {
    failToDisplay(makeSDKError(Reason::fatalControllerError, "catastrophic error: nil interstitial controller"));
    return;
  }
  if (controller_->presentingViewController()) {
    logger_->logError(makeSDKError(Reason::showInterstitialCalledWhileShowing, ""));
    return;
  }
  if (!ad_) {
    failToDisplay(nilAdError());
    return;
  }
  timingLogger_.observe(Event::show);
  const InterfaceOrientationMask mask =
      DevicePlatform::current()->supportedInterfaceOrientations(keyWindow().get());
  if (!appCanShowInterstitial(mask, ad_->logicalSize)) {
    failToDisplay(makeSDKError(Reason::adOrientationMismatch, "mask: " + std::to_string(mask) + ", size: " +
                                                                   protobuf::enumDisplayText(ad_->logicalSize)));
    return;
  }
  controller_->show(presenter);
}

void InterstitialAdUnit::adDidShow() {
  if (impTracker_) impTracker_->startImpression();
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidShow);
}

void InterstitialAdUnit::adDidHide() {
  if (impTracker_) impTracker_->endImpression();
  controller_.reset();
  state_ = AdState::completed;
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidHide);
}

void InterstitialAdUnit::trackImpression() {
  if (expirationTimer_) expirationTimer_->stop();
  timingLogger_.observe(Event::display);
  if (ad_) {
    for (const URL& url : ad_->impressionURLs) httpClient_.get(url, nullptr);
  }
  sendToHost(&QVInterstitialDelegate::qvInterstitialImpressionDidTrigger);
}

void InterstitialAdUnit::handleClick(const URL& url) {
  if (!clickHandler_) {
    logger_->logError(makeSDKError(Reason::clickthroughFailed, "catastrophic error: nil click handler"));
    return;
  }
  if (!controller_) {
    logger_->logError(makeSDKError(Reason::fatalControllerError, "QVInterstitial controller is nil"));
    return;
  }
  timingLogger_.observe(Event::click);
  clickHandler_->handleClick(url, controller_);
  sendToHost(&QVInterstitialDelegate::qvInterstitialClickDidTrigger);
}

void InterstitialAdUnit::logError(const Tolvar_Error& error) { logger_->logError(error); }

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
