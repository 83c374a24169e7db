// The battery as the power-supply class of sysfs describes it
// (/sys/class/power_supply): the first supply of type "Battery" that powers
// the system (not a peripheral's, whose scope is "Device").
#pragma once

#include <filesystem>

namespace QuorvelAds {

enum class BatteryState {
  unknown,    // no battery, or it does not say
  unplugged,  // running on the battery
  charging,   // on external power, below full
  full,       // on external power, full
};

struct BatteryStatus {
  float level = -1.0f;  // 0 to 1; -1 when unknown
  BatteryState state = BatteryState::unknown;
  bool operator==(const BatteryStatus&) const = default;
};

inline constexpr const char* kPowerSupplyDirectory = "/sys/class/power_supply";
inline constexpr const char* kPlatformProfileFile = "/sys/firmware/acpi/platform_profile";

BatteryStatus readBatteryStatus(const std::filesystem::path& powerSupplyDirectory = kPowerSupplyDirectory);

// Whether the platform's power profile is "low-power".
bool readLowPowerMode(const std::filesystem::path& platformProfileFile = kPlatformProfileFile);

}  // namespace QuorvelAds
