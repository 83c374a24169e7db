// PlayerItem (headless): one asset as a player plays it, with the state the
// platform reports while loading and playing it. Nothing loads by itself:
// tests (and a host playing the platform) say when the item is ready, when it
// fails and with which error, how long it is and whether playback is likely
// to keep up.
//
// - `status` carries the platform's fixed numbers. It is observable
//   (ObservableProperty.h): the platform may change it on any thread, and its
//   observers hear of the change there. `error` is set before a change to
//   failed is reported.
// - `duration` is indefinite until the test sets it, as before the asset's
//   duration has loaded.
// - The current time belongs to the player that plays the item (Player.h).
//
// Everything but `status` and `error` belongs to the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/ObservableProperty.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/media/Asset.h"
#include "QuorvelAds/platform/media/MediaTime.h"

namespace QuorvelAds {

// Posted on the main thread when an item has played to its end; the
// notification's object is the item.
inline constexpr std::string_view kPlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTime";

class PlayerItem {
 public:
  enum class Status : int { unknown = 0, readyToPlay = 1, failed = 2 };

  // `automaticallyLoadedAssetKeys`: the asset's properties the item loads
  // before it reports ready (kept; the headless item loads nothing).
  PlayerItem(std::shared_ptr<Asset> asset, std::vector<std::string> automaticallyLoadedAssetKeys);
  PlayerItem(const PlayerItem&) = delete;
  PlayerItem& operator=(const PlayerItem&) = delete;

  const std::shared_ptr<Asset>& asset() const { return asset_; }
  const std::vector<std::string>& automaticallyLoadedAssetKeys() const { return automaticallyLoadedAssetKeys_; }

  // Any thread.
  Status status() const { return status_.get(); }
  [[nodiscard]] KeyValueObservation observeStatus(std::function<void(const Status&)> handler) {
    return status_.observe(std::move(handler));
  }
  std::optional<PlatformError> error() const;

  MediaTime duration() const { return duration_; }
  bool isPlaybackLikelyToKeepUp() const { return playbackLikelyToKeepUp_; }
  // Where playback of the item stands (nanosecond timescale).
  MediaTime currentTime() const;

  // The platform's part (tests). `markReadyToPlay` and `fail` may be called
  // from any thread.
  void markReadyToPlay() { status_.set(Status::readyToPlay); }
  // Keeps `error` (none: the item failed without one), then reports failed.
  void fail(std::optional<PlatformError> error);
  void setDuration(MediaTime duration) { duration_ = duration; }
  void setPlaybackLikelyToKeepUp(bool likely) { playbackLikelyToKeepUp_ = likely; }

 private:
  friend class Player;

  const std::shared_ptr<Asset> asset_;
  const std::vector<std::string> automaticallyLoadedAssetKeys_;
  ObservableProperty<Status> status_{Status::unknown};
  mutable std::mutex errorMutex_;
  std::optional<PlatformError> error_;
  MediaTime duration_ = MediaTime::indefinite();
  bool playbackLikelyToKeepUp_ = false;
  Duration position_{0};  // set by the player that plays the item
};

}  // namespace QuorvelAds
