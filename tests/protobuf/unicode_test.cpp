// UTF-8 validation and canonical equivalence of strings.
#include <gtest/gtest.h>

#include <string>

#include "QuorvelAds/platform/protobuf/unicode.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using testing::bytesFromHex;

TEST(UTF8, Validation) {
  struct Case {
    const char* hex;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"61 62 63 64 65 66 67 68 69", true},
      {"C3 A9", true},               // é
      {"F0 9F 98 80", true},         // an emoji, four bytes
      {"EF BF BD", true},            // U+FFFD
      {"C0 AF", false},              // overlong
      {"E0 80 AF", false},           // overlong, three bytes
      {"ED A0 80", false},           // a surrogate
      {"F4 90 80 80", false},        // above U+10FFFF
      {"E2 82", false},              // cut short
      {"80", false},                 // a lone continuation byte
      {"61 61 61 61 61 61 61 FF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(protobuf::isValidUTF8(bytesFromHex(c.hex)), c.valid) << c.hex;
}

// One byte above 0x7F at every position of texts of many lengths, so that
// each way of scanning (short texts, blocks, wide blocks of long texts, the
// last block overlapping the one before) meets it.
TEST(UTF8, ASCIICheckFindsAHighByteAnywhere) {
  for (size_t length = 1; length <= 700; length += length < 40 ? 1 : 37) {
    std::string text(length, 'a');
    EXPECT_TRUE(protobuf::isASCII(text)) << length;
    for (size_t at = 0; at < length; ++at) {
      text[at] = '\xC3';
      EXPECT_FALSE(protobuf::isASCII(text)) << length << " " << at;
      text[at] = 'a';
    }
  }
}

TEST(UTF8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(protobuf::makeValidUTF8("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(protobuf::makeValidUTF8("caf\u00e9"), "caf\u00e9");
}

TEST(Unicode, CanonicalEquivalence) {
  EXPECT_TRUE(protobuf::unicodeEqual("caf\u00e9", "cafe\u0301"));
  EXPECT_TRUE(protobuf::unicodeEqual("K", "\u212A"));  // the Kelvin sign is a K
  EXPECT_FALSE(protobuf::unicodeEqual("a", "b"));
  EXPECT_FALSE(protobuf::unicodeEqual("e", "e\u0301"));
}

}  // namespace
}  // namespace QuorvelAds
