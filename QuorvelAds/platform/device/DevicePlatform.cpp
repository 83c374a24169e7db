#include "QuorvelAds/platform/device/DevicePlatform.h"

#include <mutex>

#include "QuorvelAds/platform/device/LinuxDevicePlatform.h"

namespace QuorvelAds {
namespace {

struct Replacement {
  std::mutex mutex;
  std::shared_ptr<const DevicePlatform> platform;
};

Replacement& replacement() {
  static auto* const held = new Replacement;
  return *held;
}

}  // namespace

std::shared_ptr<const DevicePlatform> DevicePlatform::current() {
  Replacement& held = replacement();
  {
    std::lock_guard lock(held.mutex);
    if (held.platform) return held.platform;
  }
  // The shared Linux platform is never destroyed: share it without owning it.
  return std::shared_ptr<const DevicePlatform>(std::shared_ptr<const DevicePlatform>(), &LinuxDevicePlatform::shared());
}

void DevicePlatform::replace(std::shared_ptr<const DevicePlatform> platform) {
  Replacement& held = replacement();
  {
    std::lock_guard lock(held.mutex);
    held.platform.swap(platform);
  }
  // The platform replaced goes here, without the lock: it may ask for the
  // current one as it goes.
}

}  // namespace QuorvelAds
