// VASTInterstitialViewController: an interstitial whose creative is a VAST
// video (InterstitialViewController.h gives the close button, the countdown,
// the reward, the display time-out, pausing and the App Store overlay). The
// creative is a VASTCreative (VASTCreative.h): the linear creative plays
// full screen in its player view, with a progress bar (2 points high) along
// the bottom edge of the picture and a call-to-action button (the creative's
// "cta", or "INSTALL") whose bottom edge stands 20 points above the
// picture's; both follow the picture, not the screen. When the video ends,
// or a close tap skips to it, the companion's page is the end screen (the
// controller's content view for page notifications), with a round replay
// button at the top left of the safe area (as the close button,
// InterstitialViewController.h). Video and end screen start loading when the
// controller is built, that is when the ad has loaded.
//
// - Ready: the player view's readyForDisplay. The ad's start (once it is
//   showing, ready and not paused, FullScreenAdViewController.h) plays the
//   video (the creative's play: one that memory refuses goes at a later
//   tick of the video, VideoPlayerView.h), starts the stall timer, takes the
//   loading cover away, and has the creative count the impression (the VAST
//   impressions, the unit's impression, creativeView). Nothing plays or is
//   tracked before.
// - Progress: the bar and the creative's progress (start, the quartiles); a
//   report without a positive duration changes neither, but still counts as
//   progress.
// - Stall timer: made with the video (when the ad loads), resting until the
//   start, so that starting, pausing, resuming and firing it take no memory.
//   "Starting VAST connectivity timer with duration %.2f"; when
//   it fires and playback has moved since it was set, it is set again for the
//   display time-out less the time since the last progress report (measured
//   on the controller's monotonic clock, by default the main run loop's, on
//   which it runs; not the wall clock); when
//   playback has stood still, adDisplayTimedOut with the player's status
//   ("AVPlayer.Status: ...") is reported, a play still waiting for memory is
//   given up, and the ad closes; the unit does not fail. A close that memory
//   refuses ("The close of a stalled video was dropped: out of memory") is
//   tried again every second until the ad goes. It runs only while the video
//   is on screen and not finished, and stops at the close.
// - End: the reward clock fires if it still runs, then the end screen
//   (stall timer off, viewable, the companion's creativeView), then
//   complete, also when the host's will-reward threw (its exception goes on
//   after them).
// - Close button: during the video of a creative with skip_to_endscreen, the
//   video pauses and the end screen shows (no close is tracked); otherwise
//   the base's closeTapped (the close, or the reward warning), then close is
//   tracked, also when the host's will-hide threw (its exception goes on
//   after). Only the close button tracks close: a close for a failure or a
//   stall, or the host's own dismissal of the ad, tracks nothing of the
//   video.
// - Replay: back to the start of the video, the end screen hidden, the stall
//   timer anew, replay tracked (start and the quartiles are not sent again).
// - The call to action clicks through to the creative's click-through URL and,
//   once the click is made, fetches its click-tracking URLs (invalid texts
//   reported as creativeInvalidClickthroughURL or
//   creativeInvalidClickTrackingURL), the latter also when the host's
//   callbacks of the click threw (the first exception goes on after them);
//   their requests are made with the controller, when the ad loads
//   (TrackingURLs.h: PreparedTrackingURLs), so that memory at the click
//   cannot lose them; a click that memory does not suffice for is dropped
//   whole, its trackers with it; the
//   end screen's taps and its page's click-throughs go to the creative.
// - pause and resume: the stall timer with the ad, then the creative's pause
//   and resume (the end screen's viewability, or the video and its tracking
//   once it has started: before that a return to the foreground plays
//   nothing behind the loading cover).
// - A failing video fails the display (videoFailedToPlay with the player
//   view's message).
//
// The player view reports on the main thread; errors go to the unit's
// reporter; GETs are sent with no interest in their answers. After close the
// controller starts nothing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/presentation/video/VASTCreative.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"

namespace QuorvelAds {

class VASTInterstitialViewController final : public InterstitialViewController, public VideoPlayerViewDelegate {
 public:
  static constexpr double ctaOffset = 20;
  static constexpr EdgeInsets ctaPadding{10, 20, 10, 20};
  static constexpr double progressHeight = 2;
  static constexpr double replaySize = 30;
  static constexpr double replayOffset = 10;

  // The controller of `ad` for `unit`; `videoURL`: the creative's video,
  // already checked by the unit. The video and the end screen start loading.
  // `clock` must outlive the controller.
  static std::shared_ptr<VASTInterstitialViewController> create(Ad ad, URL videoURL,
                                                                std::weak_ptr<InterstitialViewControllerDelegate> unit,
                                                                const Clock& clock = EventLoop::main().clock());

  const std::shared_ptr<VideoPlayerView>& playerView() const { return creative_->playerView(); }
  const std::shared_ptr<View>& progressView() const { return progressView_; }
  const std::shared_ptr<Button>& ctaView() const { return ctaView_; }
  const std::shared_ptr<HTMLView>& endscreenView() const { return creative_->endscreenView(); }
  const std::shared_ptr<Button>& replayView() const { return replayView_; }
  const std::shared_ptr<PausableTimer>& videoTimeoutTimer() const { return videoTimeoutTimer_; }

  HTMLView& contentView() override { return *creative_->endscreenView(); }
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

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  VASTInterstitialViewController(PassKey, Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit,
                                 const Clock& clock);

 private:
  class EndscreenEvents;

  void startAd() override;
  void pauseContent() override;
  void resumeContent() override;
  void stopClocks() override;
  void layoutVideoOverlays();
  void setProgress(double fraction);
  // The progress bar and the call to action go with the video, the replay
  // button with the end screen.
  void showVideoControls(bool show);
  void showVideo();
  // Makes the stall timer, resting (`create` calls it).
  void makeVideoTimeout();
  void startVideoTimeout();
  // The controller's side of the end screen taking the video's place: the
  // video's controls go, the replay button comes, the stall timer stops.
  void leaveVideo();
  // A close tap that skips to the end screen.
  void showEndscreen();
  // The call to action's click through, its trackers after it.
  void clickThrough();
  void videoTimeoutFired();
  // The player's state, as the stall report gives it.
  std::string playerStatusText() const;
  void logError(const Tolvar_Error& error) const;

  const std::shared_ptr<View> progressView_ = std::make_shared<View>();
  const std::shared_ptr<Button> ctaView_ = std::make_shared<Button>();
  const std::shared_ptr<Button> replayView_ = std::make_shared<Button>();
  // Both made by `create`, right after the controller.
  std::shared_ptr<EndscreenEvents> endscreenEvents_;
  std::shared_ptr<VASTCreative> creative_;
  const Clock& clock_;
  double currentVideoTime_ = 0;
  // When the last progress report came, on the controller's clock.
  MonotonicTime lastProgressTime_{};
  double videoTimeoutDuration_;
  // The video's time when the stall timer was last started, and whether it
  // found the video standing still (the ad is closing).
  double videoTimeAtTimeoutStart_ = 0;
  bool videoStalled_ = false;
  // Made by `create`, with the video.
  std::shared_ptr<PausableTimer> videoTimeoutTimer_;
  // The requests of the creative's click-tracking URLs, made with the ad.
  const PreparedTrackingURLs clickRequests_;
};

}  // namespace QuorvelAds
