// transportScramble: the byte scrambler of every message body exchanged with
// the ad server, of the bidding token and of bid payloads. Output byte i is
// input byte i XOR key byte (i mod 256), so the one operation both scrambles
// and unscrambles. The 256-byte key is a protocol constant shared with the ad
// server and with whoever produces bid payloads, not a secret: it lives in
// TransportScramble.cpp and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelAds {

inline constexpr std::size_t kTransportScrambleKeySize = 256;

// The key (every byte non-zero, so no byte passes through unchanged).
const std::array<std::uint8_t, kTransportScrambleKeySize>& transportScrambleKey();

// New bytes of the same length. Pure; callable on any thread.
std::string transportScramble(std::string_view bytes);
std::vector<std::uint8_t> transportScramble(std::span<const std::uint8_t> bytes);

}  // namespace QuorvelAds
