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

// Long text is copied and checked block by block, and the first ill-formed
// sequence is found wherever it stands: in the first or last bytes, on either
// side of a block boundary, cut by one, after runs of multi-byte letters. A
// well-formed sequence that a boundary cuts is accepted, and accepted text is
// copied exactly.
TEST(UTF8, CopyChecksLongTextAcrossBlockBoundaries) {
  constexpr size_t kBlock = protobuf::kUTF8CopyBlock;
  const size_t length = 2 * kBlock + 300;
  struct Case {
    const char* name;
    size_t at;  // where `hex` replaces the text's bytes
    const char* hex;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII only", 0, "", true},
      {"first byte", 0, "FF", false},
      {"last byte", length - 1, "C3", false},
      {"three bytes cut by the end", length - 2, "E2 82", false},
      {"four bytes at the very end", length - 4, "F0 9F 98 80", true},
      {"last byte of a block", kBlock - 1, "80", false},
      {"first byte of a block", kBlock, "C0 AF", false},
      {"first byte of the last block", 2 * kBlock, "FF", false},
      {"three bytes cut by a boundary", kBlock - 1, "E2 82 AC", true},
      {"four bytes cut by a boundary", kBlock - 2, "F0 9F 98 80", true},
      {"ill-formed third byte after a boundary", kBlock - 2, "E2 82 61", false},
      {"surrogate cut by a boundary", kBlock - 1, "ED A0 80", false},
      {"wide-vector boundary", 128, "80", false},
      {"just before a wide-vector boundary", 127, "C3 A9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(length, 'a');
    const std::string replacement = bytesFromHex(c.hex);
    text.replace(c.at, replacement.size(), replacement);
    std::string copy;
    EXPECT_EQ(protobuf::copyValidUTF8(text, copy), c.valid);
    EXPECT_EQ(protobuf::isValidUTF8(text), c.valid);
    if (c.valid) {
      EXPECT_EQ(copy, text);
    }
  }

  // Three-byte letters only: every boundary cuts one (the block size is not
  // a multiple of three); then one cut short at the end.
  std::string letters;
  while (letters.size() + 3 <= length) letters += "\xE2\x82\xAC";
  std::string copy;
  EXPECT_TRUE(protobuf::copyValidUTF8(letters, copy));
  EXPECT_EQ(copy, letters);
  letters.pop_back();
  copy.clear();
  EXPECT_FALSE(protobuf::copyValidUTF8(letters, copy));
  EXPECT_FALSE(protobuf::isValidUTF8(letters));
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
