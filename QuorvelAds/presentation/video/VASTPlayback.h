// Pausing and resuming a VAST ad's video or, once it shows, its end screen,
// with the video's pause and resume tracked (VASTTracking): the steps the
// VAST banner view (BannerVASTView) and the VAST interstitial controller
// (VASTInterstitialViewController) share. Main thread only.
#pragma once

#include "QuorvelAds/presentation/video/VASTTracking.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/web/HTMLView.h"

namespace QuorvelAds {

// While the end screen shows, its page hears it is not viewable.
// Otherwise, once the video has started, it pauses and `pause` is tracked;
// before, there is nothing to pause, and no pause to report for an ad nobody
// has seen.
void pauseVideoOrEndscreen(VideoPlayerView& playerView, HTMLView& endscreenView, VASTTracking& tracking,
                           bool videoStarted);

// While the end screen shows, its page hears it is viewable.
// Otherwise, once the video has started, it plays again unless it has
// finished, and `resume` is tracked; a video nobody has seen yet is started
// by the ad's display, not here.
void resumeVideoOrEndscreen(VideoPlayerView& playerView, HTMLView& endscreenView, VASTTracking& tracking,
                            bool videoStarted);

}  // namespace QuorvelAds
