#include "QuorvelAds/presentation/banner/BannerViewBase.h"

#include <utility>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/presentation/banner/BannerViewDelegate.h"
#include "QuorvelAds/services/PausableTimer.h"
#include "QuorvelAds/services/ViewOnScreen.h"

namespace QuorvelAds {

// The public class's key function: its vtable and type information are the
// library's.
BannerView::~BannerView() = default;

BannerViewBase::BannerViewBase(const Ad& ad, Size size, std::weak_ptr<BannerViewDelegate> delegate)
    : BannerView(Rect(0, 0, size.width, size.height)),
      ad_(std::make_unique<const Ad>(ad)),
      size_(size),
      delegate_(std::move(delegate)) {
  // The observations end with the view, so no call reaches a view that is gone.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  applicationObservations_.push_back(
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [this] { pause(); }));
  applicationObservations_.push_back(
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [this] { resume(); }));
}

BannerViewBase::~BannerViewBase() = default;

const Ad& BannerViewBase::ad() const { return *ad_; }

std::shared_ptr<BannerViewDelegate> BannerViewBase::delegate() const { return delegate_.lock(); }

void BannerViewBase::didMoveToSuperview() {
  if (const View* parent = superview()) {
    fitSize(*parent);
    startVisibilityPoll();
    return;
  }
  if (visibilityTimer_) visibilityTimer_->stop();
  visibilityChanged(false);
}

void BannerViewBase::fitSize(const View& superview) {
  const Rect available = superview.bounds();
  Rect fitted = bounds();
  fitted.size.width = size_.width == 0 ? available.width() : size_.width;
  fitted.size.height = size_.height == 0 ? available.height() : size_.height;
  setBounds(fitted);
}

void BannerViewBase::startVisibilityPoll() {
  if (visibilityTimer_) {
    // Attached again after a detachment (or moved): the stopped poll goes on.
    visibilityTimer_->start();
    return;
  }
  visibilityTimer_ = PausableTimer::scheduled(kVisibilityInterval, true, [weakView = weak_from_this()](PausableTimer&) {
    if (const std::shared_ptr<View> view = weakView.lock()) {
      auto& banner = static_cast<BannerViewBase&>(*view);
      banner.visibilityChanged(isViewOnScreen(&banner));
    }
  });
}

void BannerViewBase::visibilityChanged(bool visible) {
  if (visible == lastVisibility_) return;
  lastVisibility_ = visible;
  const std::shared_ptr<BannerViewDelegate> unit = delegate();
  ImpressionTracker* tracker = unit ? unit->impTracker() : nullptr;
  if (!visible) {
    if (tracker) tracker->endImpression();
    return;
  }
  if (tracker) tracker->startImpression();
  // Before display, so that the unit's timing sees show before display.
  if (unit) unit->timingLogger().observe(AdTimingLogger::Event::show);
  if (adDisplayed_) return;
  sdkLog().debug("Displaying banner");
  adDisplayed_ = true;
  display();
}

}  // namespace QuorvelAds
