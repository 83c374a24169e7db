/*
 * Holds an asset's playback state. The error is kept under its own mutex and the status is an
 * observable property, so fail can run on any thread while readers take copies.
 */
#include "QuorvelAds/platform/media/PlayerItem.h"

#include <utility>

namespace QuorvelAds {

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset, std::vector<std::string> automaticallyLoadedAssetKeys)
    : asset_(std::move(asset)), automaticallyLoadedAssetKeys_(std::move(automaticallyLoadedAssetKeys)) {}

std::optional<PlatformError> PlayerItem::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

MediaTime PlayerItem::currentTime() const {
  // The position's tick count becomes the value and its ticks per second the timescale: at
  // nanoseconds, 1.5 s gives 1500000000 over 1000000000.
  return MediaTime{position_.count(), static_cast<std::int32_t>(Duration::period::den), MediaTime::kValid, 0};
}

void PlayerItem::fail(std::optional<PlatformError> error) {
  {
    std::lock_guard lock(errorMutex_);
    error_ = std::move(error);
  }
  // The lock is released first, so a status observer that calls error() does not block on it.
  status_.set(Status::failed);
}

}  // namespace QuorvelAds
