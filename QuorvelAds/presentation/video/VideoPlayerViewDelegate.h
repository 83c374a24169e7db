// VideoPlayerViewDelegate: what a VideoPlayerView tells its owner
// (VideoPlayerView.h). The view holds its delegate weakly; every call comes on
// the main thread, and none once the delegate is gone.
#pragma once

#include <string>

#include "QuorvelAds/platform/media/MediaTime.h"

namespace QuorvelAds {

class VideoPlayerViewDelegate {
 public:
  virtual ~VideoPlayerViewDelegate() = default;

  // The first frame can be shown (once per view).
  virtual void readyForDisplay() = 0;
  // The item failed; `message` says why (see VideoPlayerView.h).
  virtual void failed(const std::string& message) = 0;
  // Playback moved on: the current time and the item's duration (which may
  // be indefinite). Many times a second: handlers stay cheap.
  virtual void progress(MediaTime currentTime, MediaTime duration) = 0;
  // The current item played to its end.
  virtual void finished() = 0;
};

}  // namespace QuorvelAds
