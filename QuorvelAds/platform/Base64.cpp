#include "QuorvelAds/platform/Base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace QuorvelAds {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// In every table below, a character outside the alphabet ("=" included)
// sets this bit, which no digit's bits reach.
constexpr std::uint32_t kInvalid = 0x80000000u;

// The value of each character as the digit at position `position` of a group
// of four (0 the first), already shifted to its place in the group's 24 bits,
// so that decoding a group is four loads and three ors.
constexpr std::array<std::uint32_t, 256> makeDecodeTable(int position) {
  std::array<std::uint32_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint32_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i << (6 * (3 - position));
  }
  return table;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kDecode = {makeDecodeTable(0), makeDecodeTable(1),
                                                                   makeDecodeTable(2), makeDecodeTable(3)};

// The 24 bits of the group of four characters at `text`, with kInvalid set
// when any of them is outside the alphabet. Inline even where this file is
// compiled for size: a call per group would cost as much as the group.
[[gnu::always_inline]] inline std::uint32_t decodeGroup(const unsigned char* text) {
  return kDecode[0][text[0]] | kDecode[1][text[1]] | kDecode[2][text[2]] | kDecode[3][text[3]];
}

// A group's three bytes are written with one store of four, in the machine's
// order.
static_assert(std::endian::native == std::endian::little, "base64 groups are written little-endian");

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(kAlphabet[(group >> 6) & 63]);
    text.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text.push_back(kAlphabet[(group >> 18) & 63]);
    text.push_back(kAlphabet[(group >> 12) & 63]);
    text.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    text.push_back('=');
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>();
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  // The size is known from the text: the bytes are written in place, and a
  // character outside the alphabet is noticed once, after the loop, since
  // text that fails is rare and its bytes are dropped anyway.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* out = bytes.data();
  const std::size_t fullGroups = text.size() / 4 - 1;  // the last group may hold padding
  std::uint32_t invalid = 0;
  for (std::size_t i = 0; i < fullGroups; ++i, in += 4, out += 3) {
    const std::uint32_t group = decodeGroup(in);
    invalid |= group;
    // One store of four bytes, the group's three in order and one more that
    // the next group overwrites (the last group, after this loop, has at
    // least one byte).
    const std::uint32_t inOrder = __builtin_bswap32(group << 8);
    std::memcpy(out, &inOrder, sizeof inOrder);
  }
  // The last group: its padding characters count as the digit "A" (zero
  // bits); any other "=" in it is outside the alphabet.
  unsigned char last[4] = {in[0], in[1], in[2], in[3]};
  for (std::size_t j = 4 - padding; j < 4; ++j) last[j] = 'A';
  const std::uint32_t group = decodeGroup(last);
  invalid |= group;
  out[0] = static_cast<std::uint8_t>(group >> 16);
  if (padding < 2) out[1] = static_cast<std::uint8_t>(group >> 8);
  if (padding < 1) out[2] = static_cast<std::uint8_t>(group);

  if ((invalid & kInvalid) != 0) return std::nullopt;
  return bytes;
}

}  // namespace QuorvelAds
