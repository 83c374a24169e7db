/*
 * Makes random version 4 UUIDs from the kernel's random bytes and converts between the 16 bytes
 * and the 36-character text form. Parsing accepts hex digits in either case, while output always
 * uses upper case.
 */
#include "QuorvelAds/platform/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace QuorvelAds {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Positions of the hyphens in the text form.
bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Lower-case digits are accepted here, so parse accepts either case.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void fillRandom(std::array<std::uint8_t, 16>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom can return fewer bytes than requested or be interrupted. The loop keeps reading
    // into the unfilled part and retries on EINTR.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No getrandom (very old kernel or a sandbox): the library's source.
      std::random_device device;
      // The fallback overwrites all 16 bytes, including any that getrandom had already filled.
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
      return;
    }
  }
}

}  // namespace

UUID UUID::random() {
  std::array<std::uint8_t, 16> bytes{};
  fillRandom(bytes);
  // Sets the high nibble of byte 6 to 4; for example, 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits of byte 8 to binary 10; for example, 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t byte = 0;
  // With the length fixed at 36 and hyphens required at 8, 13, 18 and 23, the pairs line up so
  // that text[i + 1] always exists and exactly 16 bytes are filled.
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::uuidString() const {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Putting a hyphen before bytes 4, 6, 8 and 10 produces the 8-4-4-4-12 layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHexDigits[bytes_[i] >> 4]);
    text.push_back(kHexDigits[bytes_[i] & 0x0F]);
  }
  return text;
}

}  // namespace QuorvelAds
