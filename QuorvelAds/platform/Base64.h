// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
// Decoding is strict: the text's length is a multiple of four, padding stands
// only at the end, and any other character (white space and line breaks
// included) makes it fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelAds {

std::string base64Encode(std::span<const std::uint8_t> bytes);

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace QuorvelAds
