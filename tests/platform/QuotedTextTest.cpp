// How log lines, error messages and reports quote a text from outside the
// SDK: whole up to the limit, cut before a character that would not fit.
#include "QuorvelAds/platform/QuotedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

// Every expected size below is given relative to this limit, so the cases follow it if the limit
// changes.
constexpr std::size_t kLimit = kQuotedTextByteLimit;

// `before` ASCII bytes, then `character`, then ASCII up to `total` bytes.
std::string withCharacterAt(std::size_t before, std::string_view character, std::size_t total) {
  // For example, with before = kLimit - 1 the two-byte é takes bytes kLimit - 1 and kLimit, so it
  // straddles the cut.
  std::string text(before, 'a');
  text += character;
  text.resize(total, 'b');
  return text;
}

TEST(QuotedTextTest, CutsAtTheLimitBeforeACharacterThatWouldNotFitWhole) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t quotedBytes;
  };
  const std::string twoBytes = "\xC3\xA9";           // é
  const std::string threeBytes = "\xE2\x82\xAC";     // €
  const std::string fourBytes = "\xF0\x9F\x98\x80";  // an emoji
  // A character that would end past kLimit is dropped whole: the four-byte one starting at kLimit
  // - 3 ends at kLimit + 1, so the quote stops at kLimit - 3; one starting at kLimit - 4 ends
  // exactly at kLimit and is kept.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"short", "https://a.example/", 18},
      {"exactly the limit", std::string(kLimit, 'a'), kLimit},
      {"one past the limit", std::string(kLimit + 1, 'a'), kLimit},
      {"two megabytes", std::string(2'000'000, 'a'), kLimit},
      {"a two-byte character across the cut", withCharacterAt(kLimit - 1, twoBytes, kLimit + 10), kLimit - 1},
      {"a two-byte character ending at the cut", withCharacterAt(kLimit - 2, twoBytes, kLimit + 10), kLimit},
      {"a three-byte character across the cut", withCharacterAt(kLimit - 2, threeBytes, kLimit + 10), kLimit - 2},
      {"a four-byte character across the cut", withCharacterAt(kLimit - 1, fourBytes, kLimit + 10), kLimit - 1},
      {"a four-byte character one byte short", withCharacterAt(kLimit - 3, fourBytes, kLimit + 10), kLimit - 3},
      {"a four-byte character ending at the cut", withCharacterAt(kLimit - 4, fourBytes, kLimit + 10), kLimit},
      {"a text of continuation bytes (not UTF-8)", std::string(kLimit + 10, '\x80'), kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view quoted = quotedText(c.text);
    EXPECT_EQ(quoted.size(), c.quotedBytes);
    // Equal data pointers mean the quote is a view into c.text and not a copy, so it is usable
    // only while the text lives.
    EXPECT_EQ(quoted.data(), c.text.data()) << "a view into the text";
    // Checked only for valid input: the continuation-byte text is not UTF-8, and its quote is
    // expected to be cut at exactly kLimit.
    if (protobuf::isValidUTF8(c.text)) {
      EXPECT_TRUE(protobuf::isValidUTF8(quoted)) << "a valid text stays valid";
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
