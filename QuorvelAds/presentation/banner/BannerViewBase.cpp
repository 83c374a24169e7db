/*
 * Implements the behaviour shared by the banner views. A view built with the unit's size observes
 * the app's background and foreground notifications, fits its size to each new superview, and
 * drives a VisibilityTracker whose callbacks read the unit's impression, timing and failure. The
 * flags adLoaded_, started_ and closed_ gate the creative's single start through startIsDue, which
 * displayAd, markAdLoaded and resume all lead to. close sets closed_, so every later pause,
 * resume, attachment or start returns early.
 */
#include "QuorvelAds/presentation/banner/BannerViewBase.h"

#include <utility>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/presentation/banner/BannerViewDelegate.h"
#include "QuorvelAds/services/ViewOnScreen.h"

namespace QuorvelAds {

// The public class's key function: its vtable and type information are the
// library's.
BannerView::~BannerView() = default;

// The frame starts at the origin with the requested size, so a flexible dimension of 0 stays 0
// until fitSize runs.
BannerViewBase::BannerViewBase(Size size, std::weak_ptr<BannerViewDelegate> delegate)
    : BannerView(Rect(0, 0, size.width, size.height)), size_(size), delegate_(std::move(delegate)) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The observations end with the view, so no call reaches a view that is gone.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  applicationObservations_.push_back(
      center.addObserver(std::string(kApplicationDidEnterBackgroundNotification), [this] { pause(); }));
  applicationObservations_.push_back(
      center.addObserver(std::string(kApplicationWillEnterForegroundNotification), [this] { resume(); }));
}

BannerViewBase::~BannerViewBase() { QUORVEL_ASSERT_MAIN_THREAD(); }

// Gives null once the unit is gone.
std::shared_ptr<BannerViewDelegate> BannerViewBase::delegate() const { return delegate_.lock(); }

void BannerViewBase::didMoveToSuperview() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A closed view neither resizes nor restarts the poll when it is attached again.
  if (closed_) return;
  if (const View* parent = superview()) {
    fitSize(*parent);
    // A weak reference, so the poll does not own the view.
    visibility_.start(weak_from_this());
    return;
  }
  // Detaching counts as hidden at once.
  visibility_.stopAndHide();
}

void BannerViewBase::fitSize(const View& superview) {
  const Rect available = superview.bounds();
  Rect fitted = bounds();
  // For example, a request of 320×0 in a superview with bounds of 375×600 gives bounds of 320×600.
  fitted.size.width = size_.width == 0 ? available.width() : size_.width;
  fitted.size.height = size_.height == 0 ? available.height() : size_.height;
  setBounds(fitted);
}

std::optional<bool> BannerViewBase::adOnScreen() { return isViewOnScreen(this); }

ImpressionTracker* BannerViewBase::viewThroughImpression() {
  const std::shared_ptr<BannerViewDelegate> unit = delegate();
  return unit ? unit->impTracker() : nullptr;
}

AdTimingLogger* BannerViewBase::timingForShow() {
  const std::shared_ptr<BannerViewDelegate> unit = delegate();
  return unit ? &unit->timingLogger() : nullptr;
}

bool BannerViewBase::adFailed() const {
  const std::shared_ptr<BannerViewDelegate> unit = delegate();
  return unit && unit->adFailed();
}

void BannerViewBase::displayAd() {
  sdkLog().debug("Displaying banner");
  startIfDue();
}

void BannerViewBase::markAdLoaded() {
  QUORVEL_ASSERT_MAIN_THREAD();
  adLoaded_ = true;
  startIfDue();
}

bool BannerViewBase::startIsDue() const {
  // The view must have loaded, been seen and not yet started or closed, and the app must be
  // active.
  if (started_ || closed_ || !adLoaded_ || !adDisplayed() || !Application::shared().isActive()) return false;
  // The unit's failure is its ad's one outcome: nothing of the ad counts after it.
  return delegate() && !adFailed();
}

void BannerViewBase::startIfDue() {
  if (!startIsDue()) return;
  // Set before display, so a call back into startIfDue during display cannot start the creative
  // twice.
  started_ = true;
  display();
}

void BannerViewBase::pause() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (closed_) return;
  sdkLog().debug("Pausing banner");
  pauseContent();
}

void BannerViewBase::resume() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A resume while the app is in the background, such as the unit's resume when the App Store
  // sheet goes there, does nothing.
  if (closed_ || !Application::shared().isActive()) return;
  sdkLog().debug("Resuming banner");
  // A start that waited for the app does what resuming would, and more.
  if (started_) {
    resumeContent();
  } else {
    startIfDue();
  }
}

void BannerViewBase::endViewThroughImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  visibility_.endImpressionUnderWay();
}

void BannerViewBase::close() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (closed_) return;
  closed_ = true;
  // pauseContent is called directly, because pause() returns early once closed_ is set.
  visibility_.stopAndHide();
  setHidden(true);
  pauseContent();
}

}  // namespace QuorvelAds
