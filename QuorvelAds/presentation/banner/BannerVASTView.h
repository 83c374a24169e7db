// BannerVASTView: a banner view (BannerViewBase.h) whose creative is a VAST video
// (creative type vastVideo): the linear creative plays in a VideoPlayerView;
// when it has played to its end, the companion's page takes its place as the
// end screen, an HTMLView, for good. Both fill the view. The video and the
// end screen's page start loading when the view is built; nothing plays
// before the view is displayed.
//
// - Display: once the video is ready for display and the view has been on
//   screen, whichever comes second: the video plays, the VAST impression
//   URLs are fetched (one that does not parse is reported as
//   vastInvalidImpressionURL and the others still go), the unit counts its
//   impression, and creativeView is tracked; once per view.
// - Progress tracks start and the quartiles by the fraction played (nothing
//   at the end or with no known duration); the end shows the end screen,
//   tells its page it is viewable, and tracks complete and then the
//   companion's creativeView.
// - pause and resume: "Pausing banner" / "Resuming banner"; the end screen's
//   page hears it is not viewable / viewable; before the end
//   screen, the player pauses or plays (unless finished) and pause or resume
//   is tracked.
// - Clicks: a tap on the end screen clicks through only for a companion of
//   type static (its click-through URL); other companions click from their
//   page. Each click is followed by the companion's click-tracking GETs (an
//   unparsable one is reported and skipped).
// - A video that fails fails the unit (videoFailedToPlay, the player's
//   message) and tells the host that the banner could not be displayed.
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
#include "QuorvelAds/presentation/video/VASTTracking.h"
#include "QuorvelAds/presentation/video/VASTTrackingDelegate.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"

namespace QuorvelAds {

class BannerVASTView final : public BannerViewBase,
                             public VideoPlayerViewDelegate,
                             public HTMLViewDelegate,
                             public VASTTrackingDelegate {
 public:
  // `videoURL`: the creative's video, already parsed by the unit.
  static std::shared_ptr<BannerVASTView> create(const Ad& ad, const URL& videoURL,
                                                std::weak_ptr<BannerViewDelegate> delegate, Size size);

  const std::shared_ptr<VideoPlayerView>& playerView() const { return playerView_; }
  const std::shared_ptr<HTMLView>& endscreenView() const { return endscreenView_; }
  const std::shared_ptr<VASTTracking>& vastTracking() const { return vastTracking_; }

  void pause() override;
  void resume() override;
  void layoutSubviews() override;

  // VideoPlayerViewDelegate.
  void readyForDisplay() override;
  void failed(const std::string& message) override { videoFailed(message); }
  void progress(MediaTime currentTime, MediaTime duration) override { videoProgress(currentTime, duration); }
  void finished() override;

  // HTMLViewDelegate, of the end screen.
  void userTapped() override { companionTapped(); }
  void clickThrough(const URL& url) override { companionClickThrough(url); }
  void logError(const Tolvar_Error& error) override;
  void fireTrackingURL(const URL& url) override;

  // VASTTrackingDelegate.
  void trackingFailed(const Tolvar_Error& error) override { logError(error); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  BannerVASTView(PassKey, const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate, Size size);

 private:
  void display() override;
  void videoFailed(const std::string& message);
  void videoProgress(MediaTime currentTime, MediaTime duration);
  void companionTapped();
  void companionClickThrough(const URL& url);
  void fireCompanionClickTracking();
  // Display has run: the video is ready and the view has been seen.
  bool videoStarted() const { return adLoaded() && adDisplayed(); }

  const std::shared_ptr<VideoPlayerView> playerView_;
  const std::shared_ptr<HTMLView> endscreenView_;
  const std::shared_ptr<VASTTracking> vastTracking_;
};

}  // namespace QuorvelAds
