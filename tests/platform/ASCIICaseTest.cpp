// The one case rule for protocol texts: ASCII letters alone have a case.
#include "QuorvelAds/platform/ASCIICase.h"

#include <gtest/gtest.h>

#include <string_view>

namespace QuorvelAds {
namespace {

TEST(ASCIICaseTest, OnlyASCIILettersCompareWithoutCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  for (const Case& c : {
           Case{"Content-Type", "content-TYPE", true},
           Case{"", "", true},
           Case{"HTTPS", "https", true},
           Case{"http", "https", false},  // a prefix is not the text
           Case{"https", "http", false},
           // Neighbours of the letters that differ by the case bit (0x20) alone.
           Case{"@", "`", false},
           Case{"[", "{", false},
           Case{"]", "}", false},
           Case{"^", "~", false},
           // Letters outside ASCII stand for themselves: Latin-1 and UTF-8 "Ä", "ä".
           Case{"\xC4", "\xE4", false},
           Case{"\xC3\x84", "\xC3\xA4", false},
       }) {
    EXPECT_EQ(equalIgnoringASCIICase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalIgnoringASCIICase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(ASCIICaseTest, LowercasingChangesOnlyASCIICapitals) {
  EXPECT_EQ(asciiLowercased("Ex-AMPLE.Com:443 @[Z]\xC4\xC3\x84"), "ex-ample.com:443 @[z]\xC4\xC3\x84");
  EXPECT_EQ(asciiLowercased(""), "");
}

}  // namespace
}  // namespace QuorvelAds
