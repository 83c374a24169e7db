// DevicePlatform: the device and app facts that the SDK's parameter record
// asks of the platform. One process-wide instance, created on first use and
// never destroyed: the Linux one (LinuxDevicePlatform.h) unless a test
// program or a host replaces it.
//
// Facts that Linux has are read from it at every call; the others are
// settable stand-ins (see LinuxDevicePlatform.h). Every operation may be
// called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/device/Battery.h"
#include "QuorvelAds/platform/device/Cellular.h"
#include "QuorvelAds/platform/device/Reachability.h"

namespace QuorvelAds {

class Window;

// Size in points.
struct ScreenSize {
  double width = 0;
  double height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// The kind of user interface the app runs with.
enum class UserInterfaceIdiom { unspecified, phone, pad, tv, carPlay, mac };

// Interface orientations as mask bits.
using InterfaceOrientationMask = std::uint32_t;
inline constexpr InterfaceOrientationMask kOrientationPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask kOrientationPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask kOrientationLandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask kOrientationLandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask kOrientationAll =
    kOrientationPortrait | kOrientationPortraitUpsideDown | kOrientationLandscapeRight | kOrientationLandscapeLeft;

class DevicePlatform {
 public:
  virtual ~DevicePlatform() = default;

  // The process's platform: the one given to `replace`, else the shared
  // LinuxDevicePlatform.
  static std::shared_ptr<const DevicePlatform> current();
  // Replaces it for later calls of current(); nullptr restores the Linux one.
  static void replace(std::shared_ptr<const DevicePlatform> platform);

  // The advertising identifier; all zero when the user limits ad tracking.
  virtual UUID advertisingIdentifier() const = 0;
  virtual std::optional<UUID> identifierForVendor() const = 0;

  // The current locale's identifier ("en_US") and its language code ("en";
  // empty when it has none), and the current time zone ("Europe/Paris").
  virtual std::string localeIdentifier() const = 0;
  virtual std::string languageCode() const = 0;
  virtual std::string timeZoneIdentifier() const = 0;

  // The device's model name, its machine field exactly as the system's name
  // record holds it (fixed size, zero padded), its system name and version.
  virtual std::string model() const = 0;
  virtual std::string machineField() const = 0;
  virtual std::string systemName() const = 0;
  virtual std::string systemVersion() const = 0;

  virtual ScreenSize mainScreenSize() const = 0;
  virtual UserInterfaceIdiom userInterfaceIdiom() const = 0;
  // The orientations the app supports in `window` (which may be absent).
  virtual InterfaceOrientationMask supportedInterfaceOrientations(const Window* window) const = 0;

  // A monitor of the route to the general internet; none when it cannot be made.
  virtual std::unique_ptr<ReachabilityMonitor> makeReachabilityMonitor() const = 0;
  virtual CellularServices cellularServices() const = 0;

  virtual BatteryStatus battery() const = 0;
  virtual bool isLowPowerModeEnabled() const = 0;
  // The audio output volume, 0 to 1.
  virtual float outputVolume() const = 0;
  // Bytes free for the app's own files; none when the system cannot tell.
  virtual std::optional<std::int64_t> availableStorageBytes() const = 0;
};

}  // namespace QuorvelAds
