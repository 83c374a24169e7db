// BannerViewBase: what the SDK's banner views (BannerHTMLView,
// BannerVASTView) share behind the BannerView a host sees (BannerView.h):
// the unit's ad and requested size, the size taken from each new superview,
// the visibility poll with the view-through impression and the `show` timing,
// the first display, and pause and resume with the app's background and
// foreground. A subclass draws the creative, says when it has loaded
// (markAdLoaded) and counts the impression in `display`. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/presentation/banner/BannerView.h"

namespace QuorvelAds {

struct Ad;
class BannerViewDelegate;
class NotificationObservation;
class PausableTimer;

class BannerViewBase : public BannerView {
 public:
  // How often the view checks whether it is on screen.
  static constexpr Duration kVisibilityInterval = std::chrono::milliseconds(100);

  ~BannerViewBase() override;

  Size size() const override { return size_; }
  bool adLoaded() const override { return adLoaded_; }
  bool adDisplayed() const override { return adDisplayed_; }

  void didMoveToSuperview() override;

 protected:
  BannerViewBase(const Ad& ad, Size size, std::weak_ptr<BannerViewDelegate> delegate);

  // Shows the creative for the first time; counts the impression only once
  // the creative has loaded and the view has been seen (both flags set).
  virtual void display() = 0;

  const Ad& ad() const;
  // The unit; none once it is gone.
  std::shared_ptr<BannerViewDelegate> delegate() const;
  void markAdLoaded() { adLoaded_ = true; }

 private:
  void fitSize(const View& superview);
  void startVisibilityPoll();
  void visibilityChanged(bool visible);

  const std::unique_ptr<const Ad> ad_;
  const Size size_;
  bool adLoaded_ = false;
  bool adDisplayed_ = false;
  bool lastVisibility_ = false;
  std::shared_ptr<PausableTimer> visibilityTimer_;
  const std::weak_ptr<BannerViewDelegate> delegate_;
  // The app's background and foreground notifications; they end with the view.
  std::vector<NotificationObservation> applicationObservations_;
};

}  // namespace QuorvelAds
