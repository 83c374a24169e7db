// LinuxDevicePlatform: the device facts of a Linux machine.
//
// Read from the system at every call, as they are cheap to read and the ad
// server gets them as they stand at the request:
//   locale                      the environment (LocaleSettings.h)
// Read once, as they do not change while the process runs:
//   machine field, system name  uname (SystemName.h)
//   model                       the DMI product name, else "Linux"
// Kept, as they are costly to read and seldom change (KeptReading.h):
//   reachability                the routing tables, read again after the
//                               kernel announces a route or link change
//                               (looked at once a second), and at least
//                               every minute (Reachability.h)
//   time zone                   TZ, /etc/timezone or /etc/localtime
//                               (LocaleSettings.h), read again once a minute
//                               old on the platform's clock
//   battery, low-power mode     sysfs (Battery.h), and
//   free storage                statvfs of the home directory (HOME)
//                               (StorageCapacity.h): each read again once
//                               kSlowFactAge old on the platform's clock.
//                               Listing the power supplies, reading their
//                               attributes, probing the power profile and
//                               asking the file system cost nine system
//                               calls without a supply, and three more per
//                               supply, which every ad request paid;
//                               the level moves by a percent in minutes, and
//                               a plug, a profile or free space that changed
//                               reaches the ad server within a minute.
// Settable stand-ins for what Linux has not, with their values at start:
//   advertising identifier      all zero (ad tracking limited)
//   identifier for vendor       none
//   cellular services           none
//   output volume               1
//   system version              the kernel release
//   user-interface idiom        phone
//   main screen size            QUORVEL_SCREEN_SIZE ("390x844", read on first
//                               use), else 390 x 844 points
//   supported orientations      portrait, landscape left and right
//   maximum frames per second   60
// The setters are for hosts, the demo and tests; all are thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/device/Battery.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/platform/device/KeptReading.h"
#include "QuorvelAds/platform/device/SystemName.h"

namespace QuorvelAds {

// Where the kept facts are read: the system's files, or a test's fixtures.
struct LinuxDeviceSources {
  std::filesystem::path powerSupplies = kPowerSupplyDirectory;
  std::filesystem::path platformProfile = kPlatformProfileFile;
  // The folder whose file system's free space counts; none: the home
  // directory as HOME names it, looked up at each read.
  std::optional<std::filesystem::path> storageFolder;
};

class LinuxDevicePlatform final : public DevicePlatform {
 public:
  // How old a kept battery, low-power mode or free-storage reading may grow.
  static constexpr Duration kSlowFactAge = std::chrono::minutes(1);

  // The process's instance, created on first use and never destroyed.
  static LinuxDevicePlatform& shared();

  // Kept readings age on `clock` (the main run loop's by default), which
  // must outlive the platform.
  explicit LinuxDevicePlatform(LinuxDeviceSources sources = {}, const Clock& clock = defaultClock());

  UUID advertisingIdentifier() const override;
  std::optional<UUID> identifierForVendor() const override;
  std::string localeIdentifier() const override;
  std::string languageCode() const override;
  std::string timeZoneIdentifier() const override;
  std::string model() const override;
  std::string machineField() const override;
  std::string systemName() const override;
  std::string systemVersion() const override;
  Size mainScreenSize() const override;
  int maximumFramesPerSecond() const override;
  UserInterfaceIdiom userInterfaceIdiom() const override;
  InterfaceOrientationMask supportedInterfaceOrientations(const Window* window) const override;
  std::shared_ptr<const ReachabilityMonitor> reachabilityMonitor() const override;
  CellularServices cellularServices() const override;
  BatteryStatus battery() const override;
  bool isLowPowerModeEnabled() const override;
  float outputVolume() const override;
  std::optional<std::int64_t> availableStorageBytes() const override;

  void setAdvertisingIdentifier(UUID identifier);
  void setIdentifierForVendor(std::optional<UUID> identifier);
  void setCellularServices(CellularServices services);
  void setOutputVolume(float volume);
  void setSystemVersion(std::string version);
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
  void setMainScreenSize(Size size);
  void setSupportedInterfaceOrientations(InterfaceOrientationMask mask);
  void setMaximumFramesPerSecond(int framesPerSecond);

 private:
  static const Clock& defaultClock();

  // Read once: neither changes while the process runs.
  const SystemNameRecord systemNameRecord_;
  const std::string model_;
  const LinuxDeviceSources sources_;
  KeptReading<std::string> timeZone_;
  KeptReading<BatteryStatus> battery_;
  KeptReading<bool> lowPowerMode_;
  KeptReading<std::optional<std::int64_t>> storage_;
  mutable std::mutex mutex_;
  UUID advertisingIdentifier_;
  std::optional<UUID> identifierForVendor_;
  CellularServices cellularServices_;
  float outputVolume_ = 1.0f;
  std::string systemVersion_;
  UserInterfaceIdiom idiom_ = UserInterfaceIdiom::phone;
  Size mainScreenSize_;
  InterfaceOrientationMask orientations_ = kOrientationPortrait | kOrientationLandscapeLeft | kOrientationLandscapeRight;
  int maximumFramesPerSecond_ = 60;
};

// "390x844" as a size; none for anything else (both sides must be positive).
std::optional<Size> parseScreenSize(std::string_view text);

}  // namespace QuorvelAds
