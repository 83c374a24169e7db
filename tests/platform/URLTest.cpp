/*
 * Checks URL::parse over a table of absolute and relative references: each must parse, give back
 * its exact text from absoluteString, and split into scheme, host, port, path, query and fragment.
 * Text outside the accepted grammar must give no URL, and scheme checks must ignore case. The
 * tests share no state.
 */
#include "QuorvelAds/platform/URL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QuorvelAds {
namespace {

TEST(URLTest, ParsesAbsoluteAndRelativeReferencesIntoTheirParts) {
  struct Case {
    std::string text;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  const std::vector<Case> cases = {
      {"https://ads.example.com/imp?id=1&x=%20#top", "https", "ads.example.com", std::nullopt, "/imp", "id=1&x=%20", "top"},
      {"http://user:pw@127.0.0.1:8080", "http", "127.0.0.1", 8080, "", std::nullopt, std::nullopt},
      {"http://[::1]:9/p", "http", "[::1]", 9, "/p", std::nullopt, std::nullopt},
      {"http://host:/p", "http", "host", std::nullopt, "/p", std::nullopt, std::nullopt},
      {"itms-apps://itunes.apple.com/app/id1", "itms-apps", "itunes.apple.com", std::nullopt, "/app/id1", std::nullopt, std::nullopt},
      {"file:///etc/hosts", "file", "", std::nullopt, "/etc/hosts", std::nullopt, std::nullopt},
      {"mailto:a@b.example", "mailto", std::nullopt, std::nullopt, "a@b.example", std::nullopt, std::nullopt},
      {"relative/path?q", "", std::nullopt, std::nullopt, "relative/path", "q", std::nullopt},
      {"//cdn.example/x.png", "", "cdn.example", std::nullopt, "/x.png", std::nullopt, std::nullopt},
      {"?only=query", "", std::nullopt, std::nullopt, "", "only=query", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<URL> url = URL::parse(c.text);
    ASSERT_TRUE(url);
    // The text must come back unchanged, percent escapes and userinfo included.
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(URLTest, RejectsTextOutsideTheGrammar) {
  // Each fails for one reason: a space or control character, a bad percent escape, a second '#',
  // quotes or angle brackets, raw non-ASCII bytes, a scheme-like prefix starting with a digit, a
  // bad IPv6 bracket, a port over 65535 or with a letter, or a backslash.
  for (const std::string_view text : {"", "has space", "http://a b/", "http://host/%zz", "http://host/%4", "a#b#c",
                                 "http://h/\"quoted\"", "http://h/<tag>", "http://h/caf\xC3\xA9", "1http://x",
                                 "http://[::1/", "http://h:99999/", "http://h:12a/", "http://[zz]/", "tab\there",
                                 "line\nbreak", "back\\slash", "1a:relative"}) {
    EXPECT_FALSE(URL::parse(text)) << text;
  }
}

TEST(URLTest, SchemeChecksIgnoreCase) {
  EXPECT_TRUE(URL::parse("HTTPS://x.example/")->isHTTPS());
  EXPECT_TRUE(URL::parse("Http://x.example/")->isHTTP());
  EXPECT_FALSE(URL::parse("httpx://x.example/")->isHTTPOrHTTPS());
  EXPECT_FALSE(URL::parse("/x")->isHTTPOrHTTPS());
  EXPECT_TRUE(URL::parse("JavaScript:void(0)")->hasScheme("javascript"));
  // The whole scheme must match, not a prefix of it.
  EXPECT_FALSE(URL::parse("javascripts:x")->hasScheme("javascript"));
}

}  // namespace
}  // namespace QuorvelAds
