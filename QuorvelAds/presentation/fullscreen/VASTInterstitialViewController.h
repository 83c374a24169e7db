// VASTInterstitialViewController: an interstitial whose creative is a VAST
// video (InterstitialViewController.h gives the close button, the countdown,
// the reward, the display time-out, pausing and the App Store overlay). The
// linear creative plays full screen in a VideoPlayerView, with a progress
// bar (2 points high) along the bottom edge of the picture and a
// call-to-action button (the creative's "cta", or "INSTALL") whose bottom
// edge stands 20 points above the picture's; both follow the picture, not
// the screen. When the video ends, or a close tap skips to it, the
// companion's page is the end screen (an HTMLView, the controller's content
// view for page notifications), with a round replay button at the top left
// of the safe area (as the close button, InterstitialViewController.h).
// Video and end screen start loading when the controller is built, that is
// when the ad has loaded.
//
// - Ready: the player view's readyForDisplay. The ad's start (once it is
//   showing, ready and not paused, FullScreenAdViewController.h) plays the
//   video (unless it has finished), starts the stall timer, takes the loading
//   cover away, fetches the VAST impression URLs (one that is no URL is
//   reported as vastInvalidImpressionURL), has the unit track the impression
//   and tracks creativeView. Nothing plays or is tracked before.
// - Progress: the bar and the creative event by the fraction played (start,
//   the quartiles; each once, VASTTracking.h); a report without a positive
//   duration changes neither, but still counts as progress.
// - Stall timer: "Starting VAST connectivity timer with duration %.2f"; when
//   it fires and playback has moved since it was set, it is set again for the
//   display time-out less the time since the last progress report (measured
//   on the main loop's monotonic clock, not the wall clock); when
//   playback has stood still, adDisplayTimedOut with the player's status
//   ("AVPlayer.Status: ...") is reported and the ad closes; the unit does not
//   fail. It runs only while the video is on screen and not finished.
// - End: the reward clock fires if it still runs, then the end screen
//   (viewable, stall timer off, the companion's creativeView), then complete.
// - Close button: during the video of a creative with skip_to_endscreen, the
//   video pauses and the end screen shows (no close is tracked); otherwise
//   the base's closeTapped (the close, or the reward warning), then close is
//   tracked.
// - Replay: back to the start of the video, the end screen hidden, the stall
//   timer anew, replay tracked (start and the quartiles are not sent again).
// - The call to action clicks through to the creative's click-through URL and
//   fetches its click-tracking URLs; the end screen clicks for a tap on a
//   static companion (its click-through URL) or by its page's own request,
//   each followed by the companion's click-tracking URLs. Invalid texts are
//   reported (creative... or companion...Invalid...URL).
// - pause and resume: the stall timer with the ad; the end screen's page
//   hears it is not viewable / viewable; before the end screen
//   the player pauses or plays (unless finished) and pause or resume is
//   tracked, once the video has started: before that a return to the
//   foreground plays nothing behind the loading cover.
// - A failing video fails the display (videoFailedToPlay with the player
//   view's message).
//
// The player view reports on the main thread; errors go to the unit's
// reporter; GETs are sent with no interest in their answers. After close the
// controller starts nothing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/presentation/video/VASTTracking.h"
#include "QuorvelAds/presentation/video/VASTTrackingDelegate.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"

namespace QuorvelAds {

class VASTInterstitialViewController final : public InterstitialViewController,
                                             public VideoPlayerViewDelegate,
                                             public VASTTrackingDelegate {
 public:
  static constexpr double ctaOffset = 20;
  static constexpr EdgeInsets ctaPadding{10, 20, 10, 20};
  static constexpr double progressHeight = 2;
  static constexpr double replaySize = 30;
  static constexpr double replayOffset = 10;

  // The controller of `ad` for `unit`; `videoURL`: the creative's video,
  // already checked by the unit. The video and the end screen start loading.
  static std::shared_ptr<VASTInterstitialViewController> create(
      Ad ad, URL videoURL, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  const std::shared_ptr<VideoPlayerView>& playerView() const { return playerView_; }
  const std::shared_ptr<View>& progressView() const { return progressView_; }
  const std::shared_ptr<Button>& ctaView() const { return ctaView_; }
  const std::shared_ptr<HTMLView>& endscreenView() const { return endscreenView_; }
  const std::shared_ptr<Button>& replayView() const { return replayView_; }
  const URL& videoURL() const { return videoURL_; }
  const std::shared_ptr<VASTTracking>& vastTracking() const { return vastTracking_; }
  double currentVideoTime() const { return currentVideoTime_; }
  double videoTimeoutDuration() const { return videoTimeoutDuration_; }
  const std::shared_ptr<PausableTimer>& videoTimeoutTimer() const { return videoTimeoutTimer_; }

  HTMLView& contentView() override { return *endscreenView_; }
  void loadView() override;
  void viewDidLayoutSubviews() override;

  // The buttons' actions.
  void userDidTapCTA(Button& button);
  void userDidTapReplay(Button& button);
  void userDidTapClose(Button& button) override;

  // VideoPlayerViewDelegate.
  void readyForDisplay() override;
  void failed(const std::string& message) override;
  void progress(MediaTime currentTime, MediaTime duration) override;
  void finished() override;

  // VASTTrackingDelegate.
  void trackingFailed(const Tolvar_Error& error) override { logError(error); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  VASTInterstitialViewController(PassKey, Ad ad, URL videoURL, std::weak_ptr<InterstitialViewControllerDelegate> unit);

 private:
  class EndscreenEvents;

  void startAd() override;
  void pauseContent() override;
  void resumeContent() override;
  void layoutVideoOverlays();
  void setProgress(double fraction);
  void showVideo(bool show);
  void startVideoTimeout();
  void showEndscreen();
  // The end screen's click-throughs: a tap on its page, and the page's own
  // request.
  void endscreenTapped();
  void endscreenClickThrough(const URL& url);
  bool endscreenShowing() const { return !endscreenView_->isHidden(); }
  void videoTimeoutFired(double videoTimeAtStart);
  // The player's state, as the stall report gives it.
  std::string playerStatusText() const;
  void logError(const Tolvar_Error& error) const;

  const std::shared_ptr<VideoPlayerView> playerView_ = std::make_shared<VideoPlayerView>();
  const std::shared_ptr<View> progressView_ = std::make_shared<View>();
  const std::shared_ptr<Button> ctaView_ = std::make_shared<Button>();
  const std::shared_ptr<HTMLView> endscreenView_;
  const std::shared_ptr<Button> replayView_ = std::make_shared<Button>();
  const URL videoURL_;
  const std::shared_ptr<VASTTracking> vastTracking_;
  std::shared_ptr<EndscreenEvents> endscreenEvents_;
  double currentVideoTime_ = 0;
  // When the last progress report came, on the main loop's monotonic clock.
  MonotonicTime lastProgressTime_{};
  double videoTimeoutDuration_;
  std::shared_ptr<PausableTimer> videoTimeoutTimer_;
};

}  // namespace QuorvelAds
