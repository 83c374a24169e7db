// PlayerView (headless): a view that shows a player. Its backing layer is a
// player layer with a player of its own, made with the view and never
// replaced; what the player plays is up to the view's owner. The platform's
// side (HeadlessPlatform) finds a video in a view tree as a PlayerView,
// whichever view of the SDK draws it. Main thread only, like every view.
#pragma once

#include <memory>

#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerLayer.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

class PlayerView : public View {
 public:
  PlayerView() { layer_.setPlayer(std::make_shared<Player>()); }

  // The backing layer and its player.
  PlayerLayer& layer() { return layer_; }
  const std::shared_ptr<Player>& player() const { return layer_.player(); }

 private:
  PlayerLayer layer_;
};

}  // namespace QuorvelAds
