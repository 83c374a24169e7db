// BannerViewBase: what the SDK's banner views (BannerHTMLView,
// BannerVASTView) share behind the BannerView a host sees (BannerView.h):
// the unit's ad and requested size, the size taken from each new superview,
// the visibility poll (VisibilityTracker: the view on screen by
// isViewOnScreen, stopped and hidden while detached; nothing while the app
// is in the background) with the view-through impression and the `show`
// timing of the unit, the creative's start, and pause and resume with the
// app's background and foreground.
//
// The creative starts once (`display`: the page hears it is viewable, the
// video plays, the impression is counted), at the first moment it has
// loaded, the view has been seen and the app is active, whichever comes
// last: a creative that loads in the background waits for the return. It
// starts only for a unit whose ad has not failed: an ad that expired while
// it waited (for its creative, for the view to be seen, for the app's
// return) never starts. Before its start a resume starts it if it is due and
// otherwise does nothing; after, it resumes the creative's content. A resume
// while the app is in the background (the unit's, when the App Store sheet
// goes there) does nothing.
//
// Nothing of a failed ad counts (its load failed, it expired, its video
// failed): the view's sightings start no view-through impression and
// record no `show`, and the unit ends the impression under way at the
// failure (endViewThroughImpression).
//
// `close`, when the unit goes: the view hides, the poll stops, the
// creative's content is paused (the page hears it is not viewable, the video
// stops) and the view is done for good: it never starts, pauses or resumes
// again, a new superview starts no poll, and its pages' tracking requests
// are no longer sent.
//
// A subclass draws the creative, says when it has loaded (markAdLoaded),
// starts it in `display` and pauses and resumes its content. Main thread
// only.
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
  // "Pausing banner" / "Resuming banner", and the creative's start or
  // content as above.
  void pause() final;
  void resume() final;
  // For the unit that goes: see above. A second call does nothing.
  void close();
  // For the unit whose ad failed: the view-through impression that the
  // view's sighting started, if it has not ended, ends now.
  void endViewThroughImpression();

 protected:
  BannerViewBase(Size size, std::weak_ptr<BannerViewDelegate> delegate);
  // Makes the visibility poll's timer with the view (each kind's `create`
  // calls it), so that the host's putting the view in its layout starts the
  // poll without memory.
  void prepareVisibility() { visibility_.prepare(weak_from_this()); }

  // Starts the creative: runs once, when it has loaded, the view has been
  // seen and the app is active.
  virtual void display() = 0;
  // The creative's content, paused at every pause and resumed at a resume
  // after the start.
  virtual void pauseContent() = 0;
  virtual void resumeContent() = 0;

  // The unit; none once it is gone.
  std::shared_ptr<BannerViewDelegate> delegate() const;
  // The creative is ready to be seen; it starts if that is all it waited for.
  void markAdLoaded();
  bool closed() const { return closed_; }

 private:
  void fitSize(const View& superview);
  bool startIsDue() const;
  void startIfDue();

  // VisibilityTrackerDelegate: the view itself on screen; the impression,
  // the timing and the failure of the unit, while it exists.
  std::optional<bool> adOnScreen() override;
  bool hasAd() const override { return true; }
  ImpressionTracker* viewThroughImpression() override;
  AdTimingLogger* timingForShow() override;
  bool adFailed() const override;
  void displayAd() override;

  const Size size_;
  bool adLoaded_ = false;
  bool started_ = false;
  bool closed_ = false;
  const std::weak_ptr<BannerViewDelegate> delegate_;
  VisibilityTracker visibility_{*this};
  // The app's background and foreground notifications; they end with the view.
  std::vector<NotificationObservation> applicationObservations_;
};

}  // namespace QuorvelAds
