// UUID: 128 bits, written in the standard text form: 36 characters,
// upper-case hexadecimal digits laid out 8-4-4-4-12 with hyphens between.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class QUORVEL_EXPORT UUID {
 public:
  // A random (version 4) UUID from the kernel's random source.
  static UUID random();

  // The text form in either case; nothing for anything else.
  static std::optional<UUID> parse(std::string_view text);

  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  std::string uuidString() const;

  bool operator==(const UUID&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_;
};

}  // namespace QuorvelAds
