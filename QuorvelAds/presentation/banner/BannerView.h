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
//   change to hidden ends the impression. While the app is in the
//   background the check sees nothing. The creative starts once (the page
//   hears it is viewable, the video plays, the impression is counted) when
//   it has loaded, the view has been seen and the app is active, whichever
//   comes last: a banner that loads, or is first attached, while the app is
//   in the background starts when the app comes back. An ad that failed
//   first (it expired while it waited) never starts, and once the ad has
//   failed the view counts nothing when it is seen: no view-through
//   impression (the one under way ended at the failure), no `show`.
// - pause and resume: the app going to the background and coming back, and
//   the unit while an App Store sheet covers the app, pause and resume the
//   creative once it has started. A call that memory runs out in throws
//   std::bad_alloc, the page, or the video's tracking, perhaps not told.
//
// The view holds its unit weakly, and the unit closes it as it goes: a view
// whose unit is gone is hidden, its creative stopped, and it never starts or
// counts anything again (QVBanner.h). Main thread only. Built only by the
// unit (the SDK's banner views share BannerViewBase.h).
#pragma once

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class QUORVEL_EXPORT BannerView : public View {
 public:
  ~BannerView() override;

  // The size the unit was asked for (not the view's current size); 0 for a
  // flexible dimension.
  virtual Size size() const = 0;
  // The creative is ready to be seen: the page finished its first load, or
  // the video is ready for display.
  virtual bool adLoaded() const = 0;
  // The view has been on screen at least once while its ad counted (before
  // the ad failed).
  virtual bool adDisplayed() const = 0;

  virtual void pause() = 0;
  virtual void resume() = 0;

 protected:
  explicit BannerView(Rect frame) : View(frame) {}
};

}  // namespace QuorvelAds
