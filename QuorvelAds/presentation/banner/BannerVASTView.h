// BannerVASTView: a banner view (BannerViewBase.h) whose creative is a VAST video
// (creative type vastVideo), shown by a VASTCreative (VASTCreative.h): the
// linear creative plays in its player view; when it has played to its end,
// the companion's page takes its place as the end screen, for good. Both
// fill the view; the end screen starts hidden. The video and the end
// screen's page start loading when the view is built; nothing plays before
// the view is displayed.
//
// - Start (once the video is ready for display, the view has been on screen
//   and the app is active, for an ad that has not failed, BannerViewBase.h):
//   the creative's display (the video plays, the VAST impressions, the
//   unit's impression, creativeView); once per view. A video that gets ready
//   in the background waits there.
// - Progress: the creative's (start and the quartiles); the end shows the
//   end screen, tells its page it is viewable, and tracks complete and
//   then the companion's creativeView.
// - pause and resume: "Pausing banner" / "Resuming banner", then the
//   creative's pause and resume (the end screen's viewability, or the video
//   and its tracking once it has started; a resume before the start plays
//   nothing).
// - Clicks: the end screen's taps and its page's click-throughs go to the
//   creative (a tap clicks only for a static companion), each followed by the
//   companion's click tracking.
// - A video that fails fails the unit (videoFailedToPlay, the player's
//   message) and tells the host that the banner could not be displayed;
//   for an ad that failed already (expired), the error only goes to the
//   unit's reporter.
//
// The player view reports readiness and failure on the main thread, so all
// of this runs there. Errors go to the unit's reporter; GETs are sent with
// no interest in their answers. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/presentation/banner/BannerViewBase.h"
#include "QuorvelAds/presentation/banner/BannerViewDelegate.h"
#include "QuorvelAds/presentation/video/VASTCreative.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

namespace QuorvelAds {

class BannerVASTView final : public BannerViewBase, public VideoPlayerViewDelegate, public HTMLViewDelegate {
 public:
  // `videoURL`: the creative's video, already parsed by the unit.
  static std::shared_ptr<BannerVASTView> create(const Ad& ad, const URL& videoURL,
                                                std::weak_ptr<BannerViewDelegate> delegate, Size size);

  const std::shared_ptr<VideoPlayerView>& playerView() const { return creative_->playerView(); }
  const std::shared_ptr<HTMLView>& endscreenView() const { return creative_->endscreenView(); }

  void layoutSubviews() override;

  // VideoPlayerViewDelegate.
  void readyForDisplay() override;
  void failed(const std::string& message) override;
  void progress(MediaTime currentTime, MediaTime duration) override { creative_->progress(currentTime, duration); }
  void finished() override { creative_->finish(VASTCreative::CompleteOrder::beforeEndscreen); }

  // HTMLViewDelegate, of the end screen.
  void userTapped() override { creative_->companionTapped(); }
  void clickThrough(const URL& url) override { creative_->companionClickThrough(url); }
  void logError(const Tolvar_Error& error) override;
  void fireTrackingURL(const URL& url) override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  BannerVASTView(PassKey, std::weak_ptr<BannerViewDelegate> delegate, Size size);

 private:
  void display() override { creative_->display(); }
  void pauseContent() override { creative_->pause(); }
  void resumeContent() override { creative_->resume(); }

  // Made by `create`, right after the view.
  std::shared_ptr<VASTCreative> creative_;
  PageTrackingRequests trackingRequests_;  // the end screen's
};

}  // namespace QuorvelAds
