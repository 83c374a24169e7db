#include "QuorvelAds/units/BannerAdUnit.h"

#include <utility>

#include "QuorvelAds/BannerHTMLView.h"
#include "QuorvelAds/BannerVASTView.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/units/AppStoreIdentifiers.h"
#include "QuorvelAds/units/DelegateSending.h"
#include "QuorvelAds/units/ServerDelay.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

}  // namespace

std::shared_ptr<BannerAdUnit> BannerAdUnit::create(std::string adUnitID, Size size) {
  return std::shared_ptr<BannerAdUnit>(new BannerAdUnit(std::move(adUnitID), size));
}

BannerAdUnit::BannerAdUnit(std::string adUnitID, Size size)
    : adUnitID_(std::move(adUnitID)), logger_(Logger::create(adUnitID_)), size_(size), timingLogger_(logger_) {}

template <class Callback>
void BannerAdUnit::tellDelegate(Callback callback) {
  sendToDelegate(delegate_, shared_from_this(), std::move(callback));
}

void BannerAdUnit::requestAd(std::optional<std::string> payload) {
  if (state_ != AdState::idle) {
    sdkLog().debug("requestAd() called for banner %{public}s while in invalid state %{public}s", adUnitID_,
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
  } else {
    requestAds(adUnitID_, size_.width, size_.height, std::move(completion));
  }
}

void BannerAdUnit::handleAdResponse(std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
  timingLogger_.observe(Event::response);
  if (error) {
    failToLoad(*error);
    return;
  }
  if (!ad) {
    failToLoad(makeSDKError(Reason::fatalDataError, "catastrophic error: nil banner ad"));
    return;
  }
  const Tolvar_AdResponse& response = ad->adResponse;
  logger_->setAdResponse(response);
  const Duration expiry = delayFromServerSeconds(static_cast<double>(ad->expirationSeconds));
  expirationTimer_ = PausableTimer::scheduled(expiry, false, [unit = weak_from_this()](PausableTimer&) {
    if (const std::shared_ptr<BannerAdUnit> self = unit.lock()) self->expire();
  });
  std::shared_ptr<BannerView> view = makeBannerView(*ad);
  if (!view) return;
  clickHandler_ =
      ClickHandler::create(advertisedAppStoreIdentifier(response.bundle()), response.skAdNetwork(), weak_from_this());
  impTracker_.emplace(response.hasSkAdNetwork() ? std::optional(response.skAdNetwork()) : std::nullopt);
  ad_ = std::move(ad);
  bannerView_ = view;
  state_ = AdState::ready;
  tellDelegate([view](QVBannerDelegate& host, QVBanner& banner) { host.qvBannerDidLoad(banner, view); });
}

std::shared_ptr<BannerView> BannerAdUnit::makeBannerView(const Ad& ad) {
  switch (ad.creativeType) {
    case Tolvar_PublisherCreativeType::html:
    case Tolvar_PublisherCreativeType::htmlVideo:
      return BannerHTMLView::create(ad, weak_from_this(), size_);
    case Tolvar_PublisherCreativeType::vastVideo: {
      const std::string& text = ad.vast.creative().url();
      const std::optional<URL> videoURL = URL::parse(text);
      if (!videoURL) {
        failToLoad(makeSDKError(Reason::creativeInvalidVideoURL, text));
        return nullptr;
      }
      return BannerVASTView::create(ad, *videoURL, weak_from_this(), size_);
    }
    case Tolvar_PublisherCreativeType::unknownPublisherCreativeType:
    case Tolvar_PublisherCreativeType::native:
      break;
  }
  // Also every number outside the enumeration: "UNRECOGNIZED(n)".
  failToLoad(makeSDKError(Reason::adResponseInvalidCreativeType, protobuf::enumDisplayText(ad.creativeType)));
  return nullptr;
}

void BannerAdUnit::failToLoad(const Tolvar_Error& error) {
  fail(error);
  tellDelegate(&QVBannerDelegate::qvBannerDidFailToLoad);
}

void BannerAdUnit::fail(const Tolvar_Error& error) {
  if (expirationTimer_) expirationTimer_->stop();
  logger_->logError(error);
  state_ = AdState::failed;
}

void BannerAdUnit::expire() {
  fail(makeSDKError(Reason::adExpired, "ad was not displayed before it expired"));
  notifyDidFailToDisplay();
}

void BannerAdUnit::notifyDidFailToDisplay() { tellDelegate(&QVBannerDelegate::qvBannerDidFailToDisplay); }

void BannerAdUnit::trackImpression() {
  if (expirationTimer_) expirationTimer_->stop();
  timingLogger_.observe(Event::display);
  if (ad_) {
    for (const URL& url : ad_->impressionURLs) httpClient_.get(url, nullptr);
  }
  tellDelegate(&QVBannerDelegate::qvBannerImpressionDidTrigger);
}

void BannerAdUnit::handleClick(const URL& url) {
  const std::shared_ptr<ClickHandler> handler = clickHandler_;
  if (!handler) {
    logger_->logError(makeSDKError(Reason::clickthroughFailed, "catastrophic error: nil click handler"));
    return;
  }
  timingLogger_.observe(Event::click);
  const std::shared_ptr<QVBannerDelegate> host = delegate_.lock();
  const std::shared_ptr<ViewController> presenter =
      host ? host->qvBannerViewControllerForPresentingModalView(*this) : nullptr;
  handler->handleClick(url, presenter);
  tellDelegate(&QVBannerDelegate::qvBannerClickDidTrigger);
}

void BannerAdUnit::logError(const Tolvar_Error& error) { logger_->logError(error); }

void BannerAdUnit::modalWillShow() {
  if (bannerView_) bannerView_->pause();
  tellDelegate(&QVBannerDelegate::qvBannerModalWillShow);
}

void BannerAdUnit::modalDidShow() { tellDelegate(&QVBannerDelegate::qvBannerModalDidShow); }

void BannerAdUnit::modalWillHide() { tellDelegate(&QVBannerDelegate::qvBannerModalWillHide); }

void BannerAdUnit::modalDidHide() {
  if (bannerView_) bannerView_->resume();
  tellDelegate(&QVBannerDelegate::qvBannerModalDidHide);
}

void BannerAdUnit::willLeaveApplication() { tellDelegate(&QVBannerDelegate::qvBannerWillLeaveApplication); }

}  // namespace QuorvelAds
