// BannerView: the view of a loaded banner ad. The banner unit (QVBanner)
// builds it when its ad has loaded and hands it to the host
// (QVBannerDelegate::qvBannerDidLoad, QVBanner::bannerView), which places it
// in its own layout. Two kinds draw the creative: an HTML page, or a VAST
// video followed by its end screen; the host sees both as a BannerView.
//
// - Size: a view starts with the unit's requested size. Each time it is
//   added to a superview, a requested width or height of 0 takes the
//   superview's bounds width or height (its bounds change, its centre
//   stays); later layout passes leave its size alone.
// - Visibility: from its first attachment the view checks every 0.1 s
//   whether it is on screen (visible in the key window). Removing it from
//   its superview stops the check and counts as hidden at once; adding it
//   again resumes the check. Each change to visible starts the ad's
//   view-through impression and records `show` in the unit's timing; each
//   change to hidden ends the impression. The first time the view is
//   visible it is displayed: the impression is counted once the creative
//   has loaded and the view has been seen, whichever comes second, and only
//   once.
// - pause and resume: the app going to the background and coming back, and
//   the unit while an App Store sheet covers the app, pause and resume the
//   creative.
//
// The view holds its unit weakly: a view whose unit is gone still draws its
// creative but counts nothing. Main thread only. Built only by the unit.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

struct Ad;
class BannerViewDelegate;
class NotificationObservation;
class PausableTimer;

class QUORVEL_EXPORT BannerView : public View {
 public:
  // How often the view checks whether it is on screen.
  static constexpr Duration kVisibilityInterval = std::chrono::milliseconds(100);

  ~BannerView() override;

  // The size the unit was asked for (not the view's current size); 0 for a
  // flexible dimension.
  Size size() const { return size_; }
  // The creative is ready to be seen: the page finished its first load, or
  // the video is ready for display.
  bool adLoaded() const { return adLoaded_; }
  // The view has been on screen at least once.
  bool adDisplayed() const { return adDisplayed_; }

  virtual void pause() = 0;
  virtual void resume() = 0;

  void didMoveToSuperview() override;

 protected:
  BannerView(const Ad& ad, Size size, std::weak_ptr<BannerViewDelegate> delegate);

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
