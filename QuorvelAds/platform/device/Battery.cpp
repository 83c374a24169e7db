/*
 * Reads the battery's charge and state, and the power profile, from sysfs attribute files.
 * readBatteryStatus lists the power-supply directory, sorts the entries and takes the first supply
 * whose type is "Battery" and whose scope is not "Device"; statusOf then reads that supply's
 * capacity and status. Every read goes through readAttribute, so an unreadable file counts as
 * absent and leaves BatteryStatus's defaults (level -1, state unknown).
 */
#include "QuorvelAds/platform/device/Battery.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvelAds/platform/WholeFile.h"

namespace QuorvelAds {
namespace {

// The first line of a sysfs attribute, without surrounding white space.
std::optional<std::string> readAttribute(const std::filesystem::path& file) {
  std::optional<std::string> contents = readWholeFile(file);
  if (!contents) return std::nullopt;
  // With no newline, find gives npos and substr keeps the whole text.
  const std::string line = contents->substr(0, contents->find('\n'));
  const std::string_view space = " \t\r\n";
  const std::size_t first = line.find_first_not_of(space);
  // A blank line gives an empty string, not none.
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(space) - first + 1);
}

std::optional<int> percentage(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole trimmed text must be digits from 0 to 100: "85" gives 0.85, while "+85" or "101"
  // leave the level unknown.
  if (error != std::errc() || end != text->data() + text->size() || value < 0 || value > 100) return std::nullopt;
  return value;
}

BatteryStatus statusOf(const std::filesystem::path& supply) {
  BatteryStatus status;
  const std::optional<int> capacity = percentage(readAttribute(supply / "capacity"));
  if (capacity) status.level = static_cast<float>(*capacity) / 100.0f;
  const std::string state = readAttribute(supply / "status").value_or("");
  if (state == "Discharging") {
    status.state = BatteryState::unplugged;
  } else if (state == "Charging") {
    status.state = BatteryState::charging;
  } else if (state == "Full") {
    status.state = BatteryState::full;
  } else if (state == "Not charging") {
    // On external power but held below its threshold, or topped up.
    status.state = capacity == 100 ? BatteryState::full : BatteryState::charging;
  }
  return status;
}

}  // namespace

BatteryStatus readBatteryStatus(const std::filesystem::path& powerSupplyDirectory) {
  std::error_code error;
  std::vector<std::filesystem::path> supplies;
  // A directory that cannot be listed leaves the list empty, and the result is the default status.
  for (const auto& entry : std::filesystem::directory_iterator(powerSupplyDirectory, error)) {
    supplies.push_back(entry.path());
  }
  // Sorting makes the choice the same whenever several batteries exist, whatever order the
  // directory yields.
  std::sort(supplies.begin(), supplies.end());
  for (const std::filesystem::path& supply : supplies) {
    if (readAttribute(supply / "type") != "Battery") continue;
    // A supply with no scope file is kept.
    if (readAttribute(supply / "scope") == "Device") continue;  // a mouse's or a headset's
    return statusOf(supply);
  }
  return {};
}

bool readLowPowerMode(const std::filesystem::path& platformProfileFile) {
  return readAttribute(platformProfileFile) == "low-power";
}

}  // namespace QuorvelAds
