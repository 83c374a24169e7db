// Base64 and UUID text forms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/UUID.h"

namespace QuorvelAds {
namespace {

// Copies each char into a byte, so test strings holding zero or high bytes become the exact
// vectors the encoder takes.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesAndDecodesEveryRemainderLength) {
  // Plain lengths 0 to 4 cover each remainder modulo 3: none, one byte with two pad characters,
  // two bytes with one, and a full group. The zero and 0xFF bytes check that input is treated as
  // bytes, not text, and the last pair yields the alphabet's '+' and '/'.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF\0", 3), "AP8A"},
      {"\xFB\xFF", "+/8="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(bytes(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
  }
  std::vector<std::uint8_t> all(256);
  // Each byte value once; 256 bytes leave a remainder of 1, so this round trip also ends in a
  // group with two pad characters.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64Test, StrictDecodingRejectsAnythingOutsideTheAlphabet) {
  // Rejected: whitespace anywhere, lengths that are not a multiple of four, more than two pad
  // characters, data after padding, and the URL-safe '-' and '_'.
  for (const std::string_view text : {"Zm9v\n", "Zm9v YmFy", "Zm9\nvYmFy", " Zm9v", "Zm9", "Zm9vY", "Z===", "Zg=a",
                                 "Zm=v", "====", "Zm9v-_8="}) {
    EXPECT_FALSE(base64Decode(text)) << text;
  }
  // A text valid up to a run of NUL bytes still fails, so decoding does not stop at the first
  // zero.
  EXPECT_FALSE(base64Decode(std::string("Zm9v\0\0\0\0", 8)));
}

// Long texts, as bid payloads are: every remainder length round-trips, and a
// single character outside the alphabet fails the whole text wherever it
// stands (first group, middle, last full group, the padded group).
TEST(Base64Test, LongTextsRoundTripAndFailOnAnyBadCharacter) {
  // Fixed-seed pseudo-random bytes from a linear congruential step, each taking the top byte of
  // the 32-bit state, so every run sees the same data.
  std::vector<std::uint8_t> plain(300'000);
  std::uint32_t state = 12345;
  for (auto& byte : plain) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  // 300000, 299999 and 299998 bytes leave remainders 0, 2 and 1 modulo 3, so the text ends in a
  // full group, one pad and two pads.
  for (std::size_t length : {plain.size(), plain.size() - 1, plain.size() - 2}) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
    const std::string text = base64Encode(bytes);
    EXPECT_EQ(base64Decode(text), bytes) << length;
    // Index size-5 is the last character of the group before the final one; size-3 is the final
    // group's second character, which is data even when that group is padded.
    for (std::size_t at : {std::size_t{0}, text.size() / 2, text.size() - 5, text.size() - 3}) {
      for (char bad : {'=', '\n', '-', '\x80'}) {
        std::string broken = text;
        broken[at] = bad;
        EXPECT_FALSE(base64Decode(broken)) << length << " " << at << " " << int(bad);
      }
    }
  }
}

TEST(UUIDTest, RandomUUIDsAreVersion4InUpperCaseText) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string text = UUID::random().uuidString();
    ASSERT_EQ(text.size(), 36u);
    // Outside the hyphens at 8, 13, 18 and 23, every character must be an upper-case hex digit;
    // index 14 holds the version and index 19 the variant.
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (j == 8 || j == 13 || j == 18 || j == 23) {
        EXPECT_EQ(text[j], '-');
      } else {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[j])) || (text[j] >= 'A' && text[j] <= 'F')) << text;
      }
    }
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  // 100 distinct strings from 100 draws means no repeats.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UUIDTest, ParsesEitherCaseAndRejectsOtherText) {
  const auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(UUID::parse("00000000-0000-0000-0000-000000000000")->uuidString(), "00000000-0000-0000-0000-000000000000");
  // Rejected: empty text, no hyphens, 35 characters, a non-hex 'G', an underscore in place of a
  // hyphen, and braces around an otherwise valid text.
  for (const std::string_view text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                                 "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
    EXPECT_FALSE(UUID::parse(text)) << text;
  }
}

}  // namespace
}  // namespace QuorvelAds
