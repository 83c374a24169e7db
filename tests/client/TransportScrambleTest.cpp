/*
 * Checks the byte scramble applied to ad-server bodies. Its key table has no zero bytes and is
 * pinned to fixed outputs shared with the server. Scrambling twice gives back the input at lengths
 * around the key's 256-byte period. Zero input turns into the key repeated at every offset, and
 * the byte-span overload matches the string one.
 */
#include "QuorvelAds/core/TransportScramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using testing::hexOf;

// Bytes (i*37+11) mod 256, for example 11, 48, 85. Because 37 is odd, each run of 256 bytes holds
// every value once.
std::string patternOfLength(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

TEST(TransportScrambleTest, KeyIsAFixedTableOfNonZeroBytes) {
  const auto& key = transportScrambleKey();
  EXPECT_TRUE(std::none_of(key.begin(), key.end(), [](std::uint8_t byte) { return byte == 0; }));
  // The ad server holds the same table: a changed byte breaks every exchange.
  EXPECT_EQ(hexOf(transportScramble(std::string(8, '\0'))), "D6 73 C6 0C A8 A5 B4 94");
  // Non-zero input checks how input and key combine, not only the key read out by zero input.
  EXPECT_EQ(hexOf(transportScramble(std::string("\x0A\x05hello", 7))), "DC 76 AE 69 C4 C9 DB");
  // 256 zero bytes scramble to the whole key table, so the table has 256 entries.
  EXPECT_EQ(transportScramble(std::string(256, '\0')), std::string(key.begin(), key.end()));
}

TEST(TransportScrambleTest, ScramblingTwiceGivesTheInputAtEveryLength) {
  // Empty, one byte, one short of the key period, exactly one period, one past it, and several
  // periods.
  for (std::size_t length : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    const std::string input = patternOfLength(length);
    const std::string scrambled = transportScramble(input);
    EXPECT_EQ(scrambled.size(), length);
    EXPECT_EQ(transportScramble(scrambled), input) << length;
    // An empty input is its own scramble, so the difference is checked only for non-empty inputs.
    if (length > 0) {
      EXPECT_NE(scrambled, input) << length;
    }
  }
}

TEST(TransportScrambleTest, KeyRepeatsEvery256Bytes) {
  // Zero bytes scramble to the key itself, repeated: every offset, whether
  // it falls in a whole word or in the bytes after the last one.
  const auto& key = transportScrambleKey();
  // 258 = 256+2, 1000 = 3×256+232 and 1003 = 3×256+235, so the bytes left after whole periods vary
  // in count.
  for (std::size_t length : {258u, 1000u, 1003u}) {
    const std::string scrambled = transportScramble(std::string(length, '\0'));
    ASSERT_EQ(scrambled.size(), length);
    for (std::size_t i = 0; i < length; ++i) {
      // ASSERT stops at the first wrong byte instead of reporting up to a thousand.
      ASSERT_EQ(static_cast<std::uint8_t>(scrambled[i]), key[i % key.size()]) << "length " << length << " at " << i;
    }
  }
}

TEST(TransportScrambleTest, ByteSpansScrambleLikeStrings) {
  const std::string input = patternOfLength(300);
  const std::vector<std::uint8_t> bytes(input.begin(), input.end());
  const std::vector<std::uint8_t> scrambled = transportScramble(std::span<const std::uint8_t>(bytes));
  EXPECT_EQ(std::string(scrambled.begin(), scrambled.end()), transportScramble(input));
}

}  // namespace
}  // namespace QuorvelAds
