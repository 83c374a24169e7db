// VideoPlayerView: the video surface of VAST ads (the full-screen VAST
// controller and the VAST banner), a player view (PlayerView.h: a player
// layer with a player of its own, made with the view and never replaced).
// The owner sets itself as delegate, then hands the view one asset
// (`loadAsset`); the view makes the player item, watches it, and reports to
// the delegate:
// - `readyForDisplay`, once, the first time the layer becomes ready for
//   display (a change, not the state at `loadAsset`);
// - `failed` at each change of the item's status to failed, with the text of
//   the item's error (errorDescription; empty without one), followed by
//   " reasonForWaitingToPlay: " and the reason when the player is waiting;
// - `progress` every 1 / the screen's maximum frames per second (1/60 before
//   system 10.3, or when the screen gives no rate) while the player plays and
//   has an item, with the current time and the item's duration;
// - `finished` when the current item (and no other) has played to its end;
//   `playbackFinished` is then set, and only owners reset it (for a replay).
// Nothing plays until the owner tells the view to (`play`).
//
// Playing: `play` has the player play; a play that memory refuses (the
// player's play throws std::bad_alloc having changed nothing) is tried again
// at each tick of the video (the interval of `progress`) until it goes, by a
// timer made with the asset that takes no memory to move: the first refusal
// is named in the log ("A video's playback was delayed: out of memory; it
// goes at the next tick", kept until memory allows), and so is the play that
// goes after it ("A video's playback went after all"). `pause` pauses the
// player and gives up a play still waiting; so does `cancelPlay`, which
// leaves the player as it is (an owner that closes).
//
// Threads: the platform reports the layer's readiness and the item's status
// on a thread of its choice; the view takes both to the main run loop before
// they reach the owner, so every delegate call comes on the main thread. The
// readiness goes by a timer made with the asset, which the report moves to
// the loop's next turn without memory: it is never lost for want of it.
//
// Release: every observation ends with the view (none when no asset was
// loaded). Made with std::make_shared; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/ObservableProperty.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/media/Asset.h"
#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/media/PlayerLayer.h"
#include "QuorvelAds/platform/media/PlayerView.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/presentation/video/VideoPlayerViewDelegate.h"

namespace QuorvelAds {

class VideoPlayerView final : public PlayerView {
 public:
  ~VideoPlayerView() override;

  // Once per view, after the owner has set itself as delegate.
  void loadAsset(std::shared_ptr<Asset> asset);

  // See above; after `loadAsset`.
  void play() noexcept;
  void pause() noexcept;
  void cancelPlay() noexcept;

  void setDelegate(std::weak_ptr<VideoPlayerViewDelegate> delegate) { delegate_ = std::move(delegate); }

  bool displayReady() const { return displayReady_; }
  bool playbackFinished() const { return playbackFinished_; }
  void setPlaybackFinished(bool finished) { playbackFinished_ = finished; }

 private:
  std::weak_ptr<VideoPlayerView> weakSelf();
  void layerReadinessChanged(bool ready);
  void itemFailed(const PlayerItem& item);
  void playerProgressed(MediaTime time);
  void itemPlayedToEnd(const Notification& notification);
  // The player's play; false when memory refused it.
  bool tryToPlay() noexcept;
  // The retry's firing.
  void playAgain() noexcept;
  // Parks the retry.
  void stopRetrying() noexcept;
  std::shared_ptr<VideoPlayerViewDelegate> delegate() const { return delegate_.lock(); }

  // The asset keys the item loads before it reports ready.
  const std::vector<std::string> requiredAssetKeys_{"duration", "playable"};
  bool displayReady_ = false;
  bool playbackFinished_ = false;
  std::vector<KeyValueObservation> kvos_;
  // Takes the layer's readiness to the main run loop (see above).
  std::shared_ptr<Timer> readinessWake_;
  // Tries a play again (see above); parked at a date that never comes. A
  // tick: the interval of `progress`.
  Timer playRetry_;
  Duration tick_{};
  // The owner wants the video to play; a play of it was refused and named;
  // the retry is on its way.
  bool playWanted_ = false;
  bool playDelayed_ = false;
  bool retrying_ = false;
  std::optional<Player::TimeObserverToken> progressObs_;
  NotificationObservation playbackFinishedObs_;
  std::weak_ptr<VideoPlayerViewDelegate> delegate_;
};

}  // namespace QuorvelAds
