// BannerViewBase: what the SDK's banner views (BannerHTMLView,
// BannerVASTView) share behind the BannerView a host sees (BannerView.h):
// the unit's ad and requested size, the size taken from each new superview,
// the visibility poll (VisibilityTracker: the view on screen by
// isViewOnScreen, stopped and hidden while detached) with the view-through
// impression and the `show` timing of the unit, the first display, and pause
// and resume with the app's background and foreground. A subclass draws the
// creative, says when it has loaded (markAdLoaded) and counts the impression
// in `display`. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/presentation/banner/BannerView.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/services/VisibilityTrackerDelegate.h"

namespace QuorvelAds {

class BannerViewDelegate;
class NotificationObservation;

class BannerViewBase : public BannerView, public VisibilityTrackerDelegate {
 public:
  ~BannerViewBase() override;

  Size size() const override { return size_; }
  bool adLoaded() const override { return adLoaded_; }
  bool adDisplayed() const override { return visibility_.displayed(); }

  void didMoveToSuperview() override;

 protected:
  BannerViewBase(Size size, std::weak_ptr<BannerViewDelegate> delegate);

  // Shows the creative for the first time; counts the impression only once
  // the creative has loaded and the view has been seen (both flags set).
  virtual void display() = 0;

  // The unit; none once it is gone.
  std::shared_ptr<BannerViewDelegate> delegate() const;
  void markAdLoaded() { adLoaded_ = true; }

 private:
  void fitSize(const View& superview);

  // VisibilityTrackerDelegate: the view itself on screen; the impression
  // and the timing of the unit, while it exists.
  std::optional<bool> adOnScreen() override;
  bool hasAd() const override { return true; }
  ImpressionTracker* viewThroughImpression() override;
  AdTimingLogger* timingForShow() override;
  void displayAd() override;

  const Size size_;
  bool adLoaded_ = false;
  const std::weak_ptr<BannerViewDelegate> delegate_;
  VisibilityTracker visibility_{*this};
  // The app's background and foreground notifications; they end with the view.
  std::vector<NotificationObservation> applicationObservations_;
};

}  // namespace QuorvelAds
