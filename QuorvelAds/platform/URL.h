// URL: a parsed URI reference (RFC 3986), absolute ("https://host/path") or
// relative ("path?q"). Parsing is strict about characters: text that is empty,
// holds a space, a non-ASCII byte, a stray "%", "#" twice, or any other
// character outside the grammar is not a URL. Nothing is normalised: the URL
// keeps the text it was parsed from, and components are views into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class QUORVEL_EXPORT URL {
 public:
  static std::optional<URL> parse(std::string_view text);

  // The text the URL was parsed from.
  const std::string& absoluteString() const { return text_; }

  // Empty for a relative reference.
  std::string_view scheme() const;
  // Present when the URL has an authority ("//..."); may be empty ("file:///x").
  // An IPv6 literal keeps its brackets.
  std::optional<std::string_view> host() const;
  std::optional<std::uint16_t> port() const { return port_; }
  std::string_view path() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // Whether the scheme is `scheme`, compared without regard to ASCII case
  // (schemes are case-insensitive).
  bool hasScheme(std::string_view scheme) const;
  // Whether the scheme is "http" or "https" (in any case).
  bool isHTTP() const;
  bool isHTTPS() const;
  bool isHTTPOrHTTPS() const { return isHTTP() || isHTTPS(); }

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  // A component as offset and length into text_ (views would dangle on copy).
  struct Range {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool present = false;
  };

  URL() = default;
  QUORVEL_HIDDEN std::string_view component(const Range& range) const;

  std::string text_;
  Range scheme_;
  Range host_;
  Range path_;
  Range query_;
  Range fragment_;
  std::optional<std::uint16_t> port_;
};

}  // namespace QuorvelAds
