// VASTCreative: a VAST ad's creative as the VAST banner (BannerVASTView) and
// the VAST interstitial (VASTInterstitialViewController) both show it: the
// linear creative plays in a VideoPlayerView; the companion's page is the end
// screen, an HTMLView; VASTTracking tracks both; and the creative knows
// whether the video has started. Its owner lays the two views out, hears the
// player view and the end screen's page, and calls the steps below; what
// differs between a banner and an interstitial stays with the owner.
//
// - create: the tracking reports to the creative, the player view to
//   `playerEvents`, the end screen's page to `pageEvents`; the video and the
//   companion's page (empty without a companion) start loading. Neither view
//   is hidden: the owner sets the end screen's visibility.
// - play: the video plays unless it has finished; from then on it counts as
//   started. A play that memory refuses goes at a later tick of the video,
//   named in the log while it waits (VideoPlayerView.h), until a pause.
//   countImpression: the VAST impression URLs are fetched, their requests
//   made with the creative (TrackingURLs.h: PreparedTrackingURLs; one that
//   is no URL is reported as vastInvalidImpressionURL and the others still
//   go), the unit counts its impression, and creativeView is tracked, also
//   when the host's impression callback threw (its exception goes on
//   after).
//   display: both, for an owner with nothing of its own between them.
// - progress: start and the quartiles by the fraction played, each once
//   and in order: a tick tracks every one the video has reached since the
//   last tick, so that a tick late by more than a quarter (the main loop
//   stalled) tracks each quarter it passed, not only the one it falls in.
//   Nothing without a positive duration (zero, indefinite).
// - showVideo: the video in the end screen's place; its page hears
//   it is not viewable. showEndscreen: the end screen in the video's place;
//   its page hears it is viewable, and the companion's creativeView is
//   tracked. finish (the video played to its end): the end screen in the
//   video's place as by showEndscreen; start and the quartiles that no tick
//   reached are tracked first, then complete before or after the
//   companion's creativeView as the owner says, so that complete always
//   comes after every quarter. A video left for the end screen before its
//   end (showEndscreen) tracks no quarter it did not reach. The end runs
//   whole: the end screen comes whatever memory does, and each event that
//   memory does not suffice for is named in the log (VASTTracking.h) while
//   the others still go. A tick's event that memory does not suffice for is
//   tried again at the next tick, in order, named once as delayed, and once
//   more as it goes after all or is given up (VASTTracking.h).
// - pause and resume: while the end screen shows, its page hears it is not
//   viewable / viewable. Otherwise, once the video has started, it pauses (a
//   play waiting for memory given up), or plays again as by `play` unless it
//   has finished, and pause or resume is tracked; before, there is nothing
//   to pause and no pause to report for an ad nobody has seen, and a video
//   nobody has seen yet is started by `play`, not by a resume.
// - companionTapped (a tap on the end screen) clicks through only on a static
//   companion, to its click-through URL (reported as
//   companionInvalidClickthroughURL when it is no URL); HTML and iframe
//   companions click from their own page (companionClickThrough). Each click
//   goes to the unit and, once made, is followed by the companion's
//   click-tracking GETs (one that is no URL is reported as
//   companionInvalidClickTrackingURL), their requests made with the
//   creative, also when the host's callbacks of the click threw (the first
//   exception goes on after them); a click that memory does not suffice for
//   is dropped whole, its GETs with it.
//
// The creative reaches the ad's unit through VASTCreativeDelegate, held
// weakly: once the unit is gone, no impression or click is counted, no
// impression or click-tracking URL is fetched, and errors are dropped.
// Tracking failures go to the unit's reporter. GETs are sent with no
// interest in their answers. Made with `create`; main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/media/MediaTime.h"
#include "QuorvelAds/presentation/video/VASTCreativeDelegate.h"
#include "QuorvelAds/presentation/video/VASTTracking.h"
#include "QuorvelAds/presentation/video/VASTTrackingDelegate.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"

namespace QuorvelAds {

class VASTCreative final : public VASTTrackingDelegate {
 public:
  // Which of the two the tracking hears first when the video has played to
  // its end: the banner has always sent complete first, the interstitial
  // the companion's creativeView.
  enum class CompleteOrder { beforeEndscreen, afterEndscreen };

  // The creative of `ad` (its VAST, its click hosts for the end screen), whose
  // video is `videoURL` (already parsed by the unit), for `unit`.
  static std::shared_ptr<VASTCreative> create(const Ad& ad, const URL& videoURL,
                                              std::weak_ptr<VASTCreativeDelegate> unit,
                                              std::weak_ptr<VideoPlayerViewDelegate> playerEvents,
                                              std::weak_ptr<HTMLViewDelegate> pageEvents);

  const std::shared_ptr<VideoPlayerView>& playerView() const { return playerView_; }
  const std::shared_ptr<HTMLView>& endscreenView() const { return endscreenView_; }
  // For the events only the owner knows of (the interstitial's replay and
  // close).
  VASTTracking& tracking() { return *tracking_; }
  bool videoStarted() const { return videoStarted_; }
  bool endscreenShowing() const { return !endscreenView_->isHidden(); }

  void play() noexcept;
  void countImpression();
  void display();
  // The fraction played, for an owner that shows it; none without a positive
  // duration.
  std::optional<double> progress(MediaTime currentTime, MediaTime duration);
  void showVideo();
  void showEndscreen();
  void finish(CompleteOrder order);
  void pause();
  void resume();
  void companionTapped();
  void companionClickThrough(const URL& url);

  // VASTTrackingDelegate.
  void trackingFailed(const Tolvar_Error& error) override { logError(error); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  VASTCreative(PassKey, const Ad& ad, std::weak_ptr<VASTCreativeDelegate> unit);

 private:
  // The end screen in the video's place, told it is viewable.
  void revealEndscreen();
  // Tracks the progress events (kProgressEvents) before the first `reached`
  // that are not tracked yet, in order.
  void trackProgressEvents(std::size_t reached);
  void logError(const Tolvar_Error& error) const;

  const std::weak_ptr<VASTCreativeDelegate> unit_;
  const std::shared_ptr<VideoPlayerView> playerView_ = std::make_shared<VideoPlayerView>();
  const std::shared_ptr<HTMLView> endscreenView_;
  const std::shared_ptr<VASTTracking> tracking_;
  // The VAST's impression URLs and its companion's click-tracking URLs,
  // their requests made with the creative.
  const PreparedTrackingURLs impressionRequests_;
  const PreparedTrackingURLs companionClickRequests_;
  bool videoStarted_ = false;
  // How many of kProgressEvents are tracked.
  std::size_t progressEventsTracked_ = 0;
};

}  // namespace QuorvelAds
