// QVBanner: a banner ad unit: one ad drawn in a view that the host places in
// its own layout.
//
// The host gets a unit from Quorvel::initBannerAdUnitFor with the size it
// wants (QVConstants, or its own; a width or height of 0 follows the
// superview), owns it (the SDK keeps none), sets its delegate and calls
// requestAd once. When the ad has loaded, the unit builds its banner view
// and hands it over in qvBannerDidLoad (and as bannerView). From then on the
// view watches itself: the first time it is on screen with its creative
// loaded and the app active, the ad starts (the page hears it is viewable,
// the video plays) and the impression is counted
// (qvBannerImpressionDidTrigger); clicks on the creative open the advertised
// app's App Store sheet over the controller the delegate gives, or the click
// URL outside the app. While the sheet is up, the view is paused. A unit
// loads at most one ad; the next ad needs a new unit.
//
// Expiry: a loaded ad that has not started in time expires
// (qvBannerDidFailToDisplay). That ends it: it never starts afterwards, also
// when its view is first seen, its creative gets ready or the app comes back
// after the expiry, and its clicks are ignored. The start stops the expiry,
// so an ad that counted its impression never expires.
//
// Nothing counts after a failure (the expiry, a video that could not play,
// or a load that failed after the view was built): the view-through
// impression under way ends at the failure, and when the view is seen
// afterwards no view-through impression starts and no `show` timing is
// recorded.
//
// Release: the unit is the ad. The host keeps its unit for as long as it
// shows the unit's view; releasing the unit ends the ad at once (inside a
// callback: once the SDK's step that made it is over, QVBannerDelegate.h),
// wherever the host keeps the view: the view is closed (hidden, its page told it is
// not viewable, its video stopped, its view-through impression ended; it
// never starts or counts anything again, also in a new superview), an App
// Store sheet of the ad that is up is taken down, and no callback follows.
// A view still in a superview then gets an error line in the SDK's log.
//
// Every callback comes on the main thread, where the host calls the unit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/presentation/banner/BannerView.h"
#include "QuorvelAds/units/QVBannerDelegate.h"

namespace QuorvelAds {

class QUORVEL_EXPORT QVBanner {
 public:
  QVBanner(const QVBanner&) = delete;
  QVBanner& operator=(const QVBanner&) = delete;
  virtual ~QVBanner() = default;

  // The view built for the loaded ad; none before. The host may replace or
  // clear the unit's reference (the view built for the ad still closes with
  // the unit). Neither call takes memory.
  virtual std::shared_ptr<BannerView> bannerView() const = 0;
  virtual void setBannerView(std::shared_ptr<BannerView> view) = 0;

  // The host's delegate, held weakly: none once the host let it go. Neither
  // call takes memory (nor does ready): they never throw.
  virtual std::shared_ptr<QVBannerDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<QVBannerDelegate> delegate) = 0;

  // Whether an ad is loaded and has not failed.
  virtual bool ready() const = 0;

  // Loads the unit's ad: with no payload from the ad server (an API key must
  // be set), with the bid payload won in the host's header-bidding auction
  // (base64 text) from the payload alone. The outcome comes later, always:
  // qvBannerDidLoad or qvBannerDidFailToLoad. Only the first call acts.
  //
  // When memory does not suffice even to begin the load, it throws
  // std::bad_alloc having changed nothing, so the call may be made again;
  // once it has returned, the outcome comes whatever memory does.
  virtual void requestAd(std::optional<std::string> payload) = 0;

 protected:
  QVBanner() = default;
};

}  // namespace QuorvelAds
