// PlayerLayer (headless): the surface on which a player's picture would be
// drawn, as the backing layer of a video view. Nothing is drawn: tests say
// when the first frame could be shown (`setReadyForDisplay`, from any thread,
// as the platform reports it on a thread of its choice) and where the picture
// lies inside the layer (`setVideoRect`).
//
// `isReadyForDisplay` is observable (ObservableProperty.h): its observers hear
// of each change on the thread that made it. The player and the video
// rectangle belong to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "QuorvelAds/platform/ObservableProperty.h"
#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/ui/Geometry.h"

namespace QuorvelAds {

class PlayerLayer {
 public:
  PlayerLayer() = default;
  PlayerLayer(const PlayerLayer&) = delete;
  PlayerLayer& operator=(const PlayerLayer&) = delete;

  const std::shared_ptr<Player>& player() const { return player_; }
  void setPlayer(std::shared_ptr<Player> player) { player_ = std::move(player); }

  // Any thread.
  bool isReadyForDisplay() const { return readyForDisplay_.get(); }
  [[nodiscard]] KeyValueObservation observeReadyForDisplay(std::function<void(const bool&)> handler) {
    return readyForDisplay_.observe(std::move(handler));
  }

  // The area the picture occupies inside the layer; empty until set.
  Rect videoRect() const { return videoRect_; }

  // The platform's part (tests). `setReadyForDisplay` may be called from any thread.
  void setReadyForDisplay(bool ready) { readyForDisplay_.set(ready); }
  void setVideoRect(Rect rect) { videoRect_ = rect; }

 private:
  std::shared_ptr<Player> player_;
  ObservableProperty<bool> readyForDisplay_{false};
  Rect videoRect_;
};

}  // namespace QuorvelAds
