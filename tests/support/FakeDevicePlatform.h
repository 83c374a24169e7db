// A device platform whose every fact is a plain field, so that a test states
// exactly the device it builds parameters for. The test environment
// (TestEnvironment.h) installs a fresh one for every test. Set the fields
// before the SDK reads them on other threads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/platform/device/DevicePlatform.h"

namespace QuorvelAds::testing {

// Each override returns its public field as it stands at the time of the call; the defaults below
// describe one complete device.
class FakeDevicePlatform final : public DevicePlatform {
 public:
  UUID advertisingIdentifier() const override { return idfa; }
  std::optional<UUID> identifierForVendor() const override { return idfv; }
  std::string localeIdentifier() const override { return locale; }
  std::string languageCode() const override { return language; }
  std::string timeZoneIdentifier() const override { return timeZone; }
  std::string model() const override { return modelName; }
  std::string machineField() const override { return machine; }
  std::string systemName() const override { return system; }
  std::string systemVersion() const override { return version; }
  Size mainScreenSize() const override { return screen; }
  int maximumFramesPerSecond() const override { return framesPerSecond; }
  UserInterfaceIdiom userInterfaceIdiom() const override { return idiom; }
  InterfaceOrientationMask supportedInterfaceOrientations(const Window*) const override { return orientations; }
  // With monitorAvailable false there is no monitor. Otherwise each call makes a new FixedMonitor
  // holding a copy of reachability, so later assignments do not reach a monitor already handed
  // out.
  std::shared_ptr<const ReachabilityMonitor> reachabilityMonitor() const override {
    if (!monitorAvailable) return nullptr;
    return std::make_shared<FixedMonitor>(reachability);
  }
  CellularServices cellularServices() const override { return cellular; }
  BatteryStatus battery() const override { return batteryStatus; }
  bool isLowPowerModeEnabled() const override { return lowPowerMode; }
  float outputVolume() const override { return volume; }
  std::optional<std::int64_t> availableStorageBytes() const override { return storage; }

  // parse yields an optional that is dereferenced here, so this literal must stay a valid UUID;
  // idfv keeps the optional and may be nullopt.
  UUID idfa = *UUID::parse("6D92078A-8246-4BA4-AE5B-76104861E7DC");
  std::optional<UUID> idfv = UUID::parse("0f2c6a1e-1b7a-4c41-9d2e-3c5b8a9e7f10");
  std::string locale = "de_AT";
  std::string language = "de";
  std::string timeZone = "Europe/Vienna";
  std::string modelName = "iPhone";
  // Ten characters followed by 55 NUL bytes, 65 bytes in all, so the string's size is not its
  // visible length.
  std::string machine = std::string("iPhone14,2") + std::string(55, '\0');
  std::string system = "iOS";
  std::string version = "16.4.1";
  Size screen{390, 844};
  int framesPerSecond = 60;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::phone;
  InterfaceOrientationMask orientations = kOrientationAll;
  bool monitorAvailable = true;
  // Only the reachable flag is set; nullopt gives a monitor whose currentFlags returns no value.
  std::optional<ReachabilityFlags> reachability = ReachabilityFlags{.reachable = true};
  CellularServices cellular;
  BatteryStatus batteryStatus{0.75f, BatteryState::charging};
  bool lowPowerMode = true;
  float volume = 0.5f;
  // 64 billion does not fit in 32 bits, hence the 64-bit type.
  std::optional<std::int64_t> storage = 64'000'000'000;

 private:
  // Returns whatever flags it was constructed with.
  struct FixedMonitor final : ReachabilityMonitor {
    explicit FixedMonitor(std::optional<ReachabilityFlags> fixed) : flags(fixed) {}
    std::optional<ReachabilityFlags> currentFlags() const override { return flags; }
    std::optional<ReachabilityFlags> flags;
  };
};

}  // namespace QuorvelAds::testing
