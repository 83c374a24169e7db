/*
 * Parses a URI reference by finding its components' boundaries from the end inward: first the
 * fragment, then the query, then the scheme, the authority and the path. Each component is checked
 * against its own set of allowed characters and percent escapes before anything is kept. A
 * component is stored as an offset and length, and the text is copied into the URL only once the
 * whole parse has succeeded. The accessors then cut views out of that stored copy, with absent
 * components given as nullopt or an empty view.
 */
#include "QuorvelAds/platform/URL.h"

#include <algorithm>

#include "QuorvelAds/platform/ASCIICase.h"

namespace QuorvelAds {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Whether `text` consists of characters accepted by `allowed` and
// well-formed percent escapes ("%" and two hexadecimal digits).
template <class Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A "%" needs two more characters after it. In "%41" (size 3, i = 0), i + 2 = 2 is below 3,
      // so it passes; in "%4" it fails.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      // Skips the two hex digits; the loop's own increment then steps past the escape.
      i += 2;
    } else if (!allowed(c)) {
      return false;
    }
  }
  return true;
}

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// "[...]": an IPv6 address or a future literal, checked for its characters only.
bool isValidIPLiteral(std::string_view literal) {
  // A size of at least 3 keeps `inside` non-empty, so `inside.front()` below is defined.
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  const std::string_view inside = literal.substr(1, literal.size() - 2);
  if (inside.front() == 'v' || inside.front() == 'V') {
    return std::all_of(inside.begin(), inside.end(),
                       [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
  }
  // Only the characters are checked, not the layout: "[::1]" passes, and so would "[1.2.3.4.5]".
  return std::all_of(inside.begin(), inside.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The components are offsets: the text is copied only once it is known to
  // be a URL, so a long text that is none costs no copy.
  URL url;
  auto range = [](std::size_t offset, std::size_t length) { return Range{offset, length, true}; };

  // Fragment and query first: "#" ends everything before it, "?" the path.
  std::size_t end = text.size();
  // Only the first "#" starts the fragment, and a second "#" then fails isQueryChar, so text
  // holding "#" twice is rejected.
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (!consistsOf(fragment, isQueryChar)) return std::nullopt;
    url.fragment_ = range(hash + 1, fragment.size());
    end = hash;
  }
  // The search for "?" is limited to the text before the "#", so a "?" inside the fragment does
  // not start a query.
  if (const std::size_t question = text.substr(0, end).find('?'); question != std::string_view::npos) {
    const std::string_view query = text.substr(question + 1, end - question - 1);
    if (!consistsOf(query, isQueryChar)) return std::nullopt;
    url.query_ = range(question + 1, query.size());
    end = question;
  }

  // Scheme: up to the first ":" when that comes before any "/".
  std::size_t position = 0;
  const std::string_view beforeQuery = text.substr(0, end);
  const std::size_t colon = beforeQuery.find(':');
  const std::size_t slash = beforeQuery.find('/');
  // "a/b:c" has its "/" before its ":", so it has no scheme and its path is "a/b:c". "1x:y" is
  // taken as having a scheme, but "1x" is not a valid scheme, so parsing fails.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    // A relative reference cannot have a ":" in its first segment.
    if (!isValidScheme(beforeQuery.substr(0, colon))) return std::nullopt;
    url.scheme_ = range(0, colon);
    position = colon + 1;
  }

  // Authority: "//" userinfo@host:port, up to the next "/".
  if (beforeQuery.substr(position, 2) == "//") {
    const std::size_t authorityStart = position + 2;
    std::size_t authorityEnd = beforeQuery.find('/', authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = end;
    std::string_view authority = beforeQuery.substr(authorityStart, authorityEnd - authorityStart);
    std::size_t hostStart = authorityStart;
    // The userinfo ends at the first "@". Any later "@" is left in the host part, where
    // isRegNameChar rejects it.
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
      if (!consistsOf(authority.substr(0, at), isUserInfoChar)) return std::nullopt;
      hostStart += at + 1;
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!isValidIPLiteral(host)) return std::nullopt;
      const std::string_view rest = authority.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        portText = rest.substr(1);
        hasPort = true;
      }
    } else {
      // The last ":" separates the port. Any earlier ":" stays in the host and fails
      // isRegNameChar, so a bracketless IPv6 address is rejected.
      if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        portText = authority.substr(portColon + 1);
        hasPort = true;
      }
      if (!consistsOf(host, isRegNameChar)) return std::nullopt;
    }
    // An empty port ("host:") is allowed and means the scheme's default.
    if (hasPort && !portText.empty()) {
      // Allowing at most five digits keeps the sum below overflow. "65536" passes this check and
      // is refused by the range check two lines down.
      if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit)) return std::nullopt;
      unsigned port = 0;
      for (const char digit : portText) port = port * 10 + static_cast<unsigned>(digit - '0');
      if (port > 65535) return std::nullopt;
      url.port_ = static_cast<std::uint16_t>(port);
    }
    // For an IP literal the range includes its brackets, since `host` was cut to include the "]".
    url.host_ = range(hostStart, host.size());
    position = authorityEnd;
  }

  // Whatever follows the authority is the path, so it is either empty or begins with "/".
  const std::string_view path = beforeQuery.substr(position);
  if (!consistsOf(path, isPathChar)) return std::nullopt;
  url.path_ = range(position, path.size());
  // This is the only copy made, and it happens only after every check has passed.
  url.text_ = std::string(text);
  return url;
}

std::string_view URL::component(const Range& range) const {
  // A component that is absent reads as an empty view, so scheme() and path() can return a plain
  // string_view.
  if (!range.present) return {};
  return std::string_view(text_).substr(range.offset, range.length);
}

std::string_view URL::scheme() const { return component(scheme_); }

std::string_view URL::path() const { return component(path_); }

std::optional<std::string_view> URL::host() const {
  if (!host_.present) return std::nullopt;
  return component(host_);
}

std::optional<std::string_view> URL::query() const {
  if (!query_.present) return std::nullopt;
  return component(query_);
}

std::optional<std::string_view> URL::fragment() const {
  if (!fragment_.present) return std::nullopt;
  return component(fragment_);
}

// The comparison ignores ASCII case. A relative reference has no scheme and compares as an empty
// string.
bool URL::hasScheme(std::string_view scheme) const { return equalIgnoringASCIICase(component(scheme_), scheme); }

bool URL::isHTTP() const { return hasScheme("http"); }

bool URL::isHTTPS() const { return hasScheme("https"); }

}  // namespace QuorvelAds
