// DevicePlatform: the device and app facts that the SDK's parameter record
// asks of the platform. One process-wide instance, created on first use and
// never destroyed: the Linux one (LinuxDevicePlatform.h) unless a test
// program or a host replaces it.
//
// Every call gives the fact as it stands now, or as it stood at most a
// minute ago: a platform keeps what is costly to read and renews it when it
// changes or once it has aged (LinuxDevicePlatform.h says how), so the SDK
// asks again at every build and pays a reading only when it is renewed.
// Facts the platform lacks are settable stand-ins. Every operation may be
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
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/platform/ui/InterfaceOrientation.h"

namespace QuorvelAds {

class Window;

// The kind of user interface the app runs with.
enum class UserInterfaceIdiom { unspecified, phone, pad, tv, carPlay, mac };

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

  // The main screen's size in points, and the most frames per second it shows.
  virtual Size mainScreenSize() const = 0;
  virtual int maximumFramesPerSecond() const = 0;
  virtual UserInterfaceIdiom userInterfaceIdiom() const = 0;
  // The orientations the app supports in `window` (which may be absent).
  virtual InterfaceOrientationMask supportedInterfaceOrientations(const Window* window) const = 0;

  // The monitor of the route to the general internet, which the platform
  // keeps; none when it cannot be made.
  virtual std::shared_ptr<const ReachabilityMonitor> reachabilityMonitor() const = 0;
  virtual CellularServices cellularServices() const = 0;

  virtual BatteryStatus battery() const = 0;
  virtual bool isLowPowerModeEnabled() const = 0;
  // The audio output volume, 0 to 1.
  virtual float outputVolume() const = 0;
  // Bytes free for the app's own files; none when the system cannot tell.
  virtual std::optional<std::int64_t> availableStorageBytes() const = 0;
};

}  // namespace QuorvelAds
