// BannerAdUnit: the SDK's banner ad unit behind QVBanner, which the host
// sees. It loads one ad (AdLoad.h, BidPayload.h), builds the banner view
// for it, reports its steps to its AdTimingLogger and its failures to its
// Logger, and reaches the host through its delegate (sendToDelegate).
//
// Load: requestAd acts only in state idle (otherwise one debug line); the
// request asks for a slot of the unit's size. The result: an error fails the
// load; no ad is fatalDataError "catastrophic error: nil banner ad"; an ad
// starts its expiry timer (a negative expiry counts as 0) and gets its view
// by creative type: html and htmlVideo an HTML banner, vastVideo a VAST
// banner (creativeInvalidVideoURL with the text when the creative's URL does
// not parse), any other type adResponseInvalidCreativeType with the type's
// name. With its view, a ClickHandler for its "bundle" (a positive 64-bit
// App Store identifier) and an ImpressionTracker, the unit is ready and
// hands the view to the host.
//
// From the view (BannerViewDelegate): the impression stops the expiry,
// records `display`, fetches the impression URLs and tells the host; a
// click records `click` and goes to the ClickHandler with the presenter the
// delegate gives; a failed video fails the unit. The handler's sheet events
// become the modal callbacks, the view paused before the sheet comes up and
// resumed once it is gone. An expiry before the impression fails the unit
// with adExpired.
//
// Releasing the unit releases its timers, click handler and tracker; the
// host's view then counts nothing more. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/BannerViewDelegate.h"
#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/units/Ad.h"
#include "QuorvelAds/units/AdState.h"
#include "QuorvelAds/units/ClickHandler.h"
#include "QuorvelAds/units/ClickHandlerDelegate.h"
#include "QuorvelAds/units/ImpressionTracker.h"
#include "QuorvelAds/units/PausableTimer.h"
#include "QuorvelAds/units/QVBanner.h"

namespace QuorvelAds {

class BannerAdUnit final : public QVBanner,
                           public ClickHandlerDelegate,
                           public BannerViewDelegate,
                           public std::enable_shared_from_this<BannerAdUnit> {
 public:
  // `adUnitID`: valid UTF-8 (Quorvel::initBannerAdUnitFor makes it so).
  static std::shared_ptr<BannerAdUnit> create(std::string adUnitID, Size size);

  // QVBanner.
  std::shared_ptr<BannerView> bannerView() const override { return bannerView_; }
  void setBannerView(std::shared_ptr<BannerView> view) override { bannerView_ = std::move(view); }
  std::shared_ptr<QVBannerDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QVBannerDelegate> delegate) override { delegate_ = std::move(delegate); }
  bool ready() const override { return state_ == AdState::ready; }
  void requestAd(std::optional<std::string> payload) override;

  // BannerViewDelegate.
  void trackImpression() override;
  void handleClick(const URL& url) override;
  void fail(const Tolvar_Error& error) override;
  void notifyDidFailToDisplay() override;
  AdTimingLogger& timingLogger() override { return timingLogger_; }
  ImpressionTracker* impTracker() override { return impTracker_ ? &*impTracker_ : nullptr; }

  // ClickHandlerDelegate, and BannerViewDelegate's logError: to the reporter.
  void logError(const Tolvar_Error& error) override;
  void modalWillShow() override;
  void modalDidShow() override;
  void modalWillHide() override;
  void modalDidHide() override;
  void willLeaveApplication() override;

  const std::string& adUnitID() const { return adUnitID_; }
  Size size() const { return size_; }
  const std::shared_ptr<Logger>& logger() const { return logger_; }
  AdState state() const { return state_; }
  const std::optional<Ad>& ad() const { return ad_; }
  const std::shared_ptr<ClickHandler>& clickHandler() const { return clickHandler_; }
  const std::shared_ptr<PausableTimer>& expirationTimer() const { return expirationTimer_; }

 private:
  BannerAdUnit(std::string adUnitID, Size size);

  void handleAdResponse(std::optional<Ad> ad, std::optional<Tolvar_Error> error);
  // The banner view for `ad`, by its creative type; none after failing the
  // load with the reason.
  std::shared_ptr<BannerView> makeBannerView(const Ad& ad);
  void failToLoad(const Tolvar_Error& error);
  void expire();
  template <class Callback>
  void tellDelegate(Callback callback);

  const std::string adUnitID_;
  const std::shared_ptr<Logger> logger_;
  const Size size_;
  AdTimingLogger timingLogger_;
  AdState state_ = AdState::idle;
  std::optional<Ad> ad_;
  std::shared_ptr<ClickHandler> clickHandler_;
  std::shared_ptr<PausableTimer> expirationTimer_;
  std::optional<ImpressionTracker> impTracker_;
  std::shared_ptr<BannerView> bannerView_;
  std::weak_ptr<QVBannerDelegate> delegate_;
  HTTPClient httpClient_;
};

}  // namespace QuorvelAds
