// BannerAdUnit: the SDK's banner ad unit behind QVBanner, which the host
// sees. It loads one ad (AdLoad.h, BidPayload.h), builds the banner view
// for it, reports its steps to its AdTimingLogger and its failures to its
// Logger, and reaches the host through its delegate (sendToDelegate).
//
// Load (AdUnitLifecycle): the request asks for a slot of the unit's size; a
// missing ad is fatalDataError "catastrophic error: nil banner ad". The ad
// gets its view by creative type: html and htmlVideo an HTML banner,
// vastVideo a VAST banner (creativeInvalidVideoURL with the text when the
// creative's URL does not parse), any other type adResponseInvalidCreativeType
// with the type's name. Once ready, the unit hands the view to the host.
//
// From the view (BannerViewDelegate): the impression stops the expiry,
// records `display`, fetches the impression URLs and tells the host; a
// click asks the delegate for its presenter (one that throws drops the
// click, nothing of it changed), goes to the ClickHandler with that
// presenter and, once the click is made, records `click` and tells the
// host, also when the host's callbacks of the click (will-leave-application,
// the sheet's will-show) threw: the first exception goes on after it (a
// click once the ad has failed only gets a debug line; one that memory does
// not suffice for is dropped whole, named, and the host hears nothing of
// it); a failed video fails the unit. The handler's sheet events become the
// modal callbacks (will-show once the sheet's presentation has begun; each
// will-show answered by one did-hide, ClickHandler.h), the
// view paused just before the host hears will-show and resumed just before
// it hears did-hide: a pause or resume that memory does not suffice for is
// dropped alone, and the host's callback still comes. An expiry before the
// impression fails the unit with adExpired;
// the view then never starts the ad (adFailed). A display failure (the
// expiry, the video) ends the view-through impression under way before the
// host hears did-fail-to-display; a failed ad's view starts none and
// records no `show` (BannerViewBase.h).
//
// Releasing the unit ends its ad: it releases its timers, click handler and
// tracker, takes down the handler's App Store sheet if it is up (no one would
// be left to take it down at the user's close), ends the view-through
// impression under way and closes the view it built (BannerViewBase::close),
// which the host may still hold: an ad whose unit is gone is never left on
// screen counting nothing. A view still in a superview then gets an error
// line in the log. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/presentation/banner/BannerViewBase.h"
#include "QuorvelAds/presentation/banner/BannerViewDelegate.h"
#include "QuorvelAds/units/AdUnitLifecycle.h"
#include "QuorvelAds/units/AdUnitLifecycleDelegate.h"
#include "QuorvelAds/units/QVBanner.h"

namespace QuorvelAds {

class BannerAdUnit final : public QVBanner,
                           public AdUnitLifecycleDelegate,
                           public BannerViewDelegate,
                           public std::enable_shared_from_this<BannerAdUnit> {
 public:
  // `adUnitID`: valid UTF-8 (Quorvel::initBannerAdUnitFor makes it so).
  static std::shared_ptr<BannerAdUnit> create(std::string adUnitID, Size size);

  ~BannerAdUnit() override;

  // QVBanner.
  std::shared_ptr<BannerView> bannerView() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::bannerView");
    return bannerView_;
  }
  void setBannerView(std::shared_ptr<BannerView> view) override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::setBannerView");
    bannerView_ = std::move(view);
  }
  std::shared_ptr<QVBannerDelegate> delegate() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::delegate");
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<QVBannerDelegate> delegate) override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::setDelegate");
    delegate_ = std::move(delegate);
  }
  bool ready() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVBanner::ready");
    return lifecycle_.state() == AdState::ready;
  }
  void requestAd(std::optional<std::string> payload) override;

  // BannerViewDelegate.
  void trackImpression() override;
  bool handleClick(const URL& url, StepCalls& calls) override;
  void fail(const Tolvar_Error& error) override;
  bool adFailed() const override { return lifecycle_.state() == AdState::failed; }
  AdTimingLogger& timingLogger() override { return lifecycle_.timingLogger(); }
  ImpressionTracker* impTracker() override;

  // AdUnitLifecycleDelegate; notifyDidFailToDisplay also for the views.
  Size adSlotSize() const override { return size_; }
  std::optional<Tolvar_Error> prepareAd(const Ad& ad) override;
  void notifyDidLoad() override;
  void notifyDidFailToLoad() override;
  void notifyDidFailToDisplay() override;

  // ClickHandlerDelegate, and BannerViewDelegate's logError: to the reporter.
  void logError(const Tolvar_Error& error) override;
  void modalWillShow() override;
  void modalDidShow() override;
  void modalWillHide() override;
  void modalDidHide() override;
  void willLeaveApplication() override;

  const std::string& adUnitID() const { return lifecycle_.adUnitID(); }
  Size size() const { return size_; }
  const std::shared_ptr<Logger>& logger() const { return lifecycle_.logger(); }
  AdState state() const { return lifecycle_.state(); }
  const std::optional<Ad>& ad() const { return lifecycle_.ad(); }
  const std::shared_ptr<ClickHandler>& clickHandler() const { return lifecycle_.clickHandler(); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  BannerAdUnit(PassKey, std::string adUnitID, Size size);

 private:
  // Calls the host's QVBannerDelegate with this unit (sendToDelegate).
  template <class Callback>
  void sendToHost(Callback callback);
  // The view built for the ad, as bannerView and as the view to close.
  void keepView(std::shared_ptr<BannerViewBase> view);
  // Pauses the view while a click's App Store sheet is up, or resumes it.
  void pauseUnderSheet(bool paused);

  const Size size_;
  AdUnitLifecycle lifecycle_;
  std::shared_ptr<BannerView> bannerView_;
  // The view built for the ad, closed when the unit goes, whatever the host
  // did with bannerView_.
  std::weak_ptr<BannerViewBase> builtView_;
  std::weak_ptr<QVBannerDelegate> delegate_;
};

}  // namespace QuorvelAds
