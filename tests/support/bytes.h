// Byte strings written as hex in tests: bytesFromHex("0A 02 61 62").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace QuorvelAds::testing {

// Decodes pairs of hex digits, in either case, into bytes. Spaces are skipped anywhere, even
// inside a pair, so "0A 02" and "0 A02" both give 0x0A 0x02. Any other character, or an odd number
// of digits, throws std::invalid_argument.
inline std::string bytesFromHex(std::string_view hex) {
  std::string out;
  // -1 while no half-pair is waiting; otherwise the high nibble waiting for its partner.
  int high = -1;
  for (const char c : hex) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c == ' ') {
      continue;
    } else {
      throw std::invalid_argument("not a hex digit");
    }
    if (high < 0) {
      high = value;
    } else {
      // For example, "6" then "1" gives 6*16+1 = 97, the byte 'a'.
      out += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// Writes bytes as bytesFromHex reads them: uppercase pairs joined by single spaces, and empty text
// for no bytes.
inline std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Makes bytes above 0x7F give nibbles 0 to 15 instead of a negative value.
    const auto byte = static_cast<uint8_t>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace QuorvelAds::testing

namespace QuorvelAds::testing {

// Names parameterised test cases after the `name` member of their parameter.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& testInfo) const {
    return std::string(testInfo.param.name);
  }
};

}  // namespace QuorvelAds::testing
