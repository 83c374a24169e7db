/*
 * Pauses or resumes whichever of a VAST ad's video and end screen is showing, chosen by whether
 * the end screen is hidden; the caller says whether the video has started.
 */
#include "QuorvelAds/presentation/video/VASTPlayback.h"

namespace QuorvelAds {

void pauseVideoOrEndscreen(VideoPlayerView& playerView, HTMLView& endscreenView, VASTTracking& tracking,
                           bool videoStarted) {
  if (!endscreenView.isHidden()) {
    endscreenView.setViewable(false);
    return;
  }
  if (!videoStarted) return;
  playerView.player()->pause();
  tracking.track(VASTTracking::CreativeEvent::pause);
}

void resumeVideoOrEndscreen(VideoPlayerView& playerView, HTMLView& endscreenView, VASTTracking& tracking,
                            bool videoStarted) {
  if (!endscreenView.isHidden()) {
    endscreenView.setViewable(true);
    return;
  }
  if (!videoStarted) return;
  // A finished video is not replayed, yet resume is still tracked.
  if (!playerView.playbackFinished()) playerView.player()->play();
  tracking.track(VASTTracking::CreativeEvent::resume);
}

}  // namespace QuorvelAds
