// Which redirects a transfer follows: only to http and https, never from
// https down to http, at most kMaximumRedirects of them, and for a request
// limited to its own origin only to the same scheme, host and port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

inline constexpr int kMaximumRedirects = 5;

enum class RedirectDecision {
  follow,
  invalidTarget,      // the Location is not a URL
  unsupportedScheme,  // the target is not http or https
  insecureDowngrade,  // https to http
  otherOrigin,        // another scheme, host or port, where the scope is sameOrigin
  tooMany,            // the transfer has followed kMaximumRedirects already
};

RedirectDecision decideRedirect(const URL& from, const std::optional<URL>& to, int redirectsFollowed,
                                RedirectScope scope = RedirectScope::anyOrigin);

// Same scheme, host and port (an absent port is the scheme's own).
bool isSameOrigin(const URL& a, const URL& b);

// The URL's port, or when it gives none its scheme's own: 443 for https, 80
// for any other.
std::uint16_t effectivePort(const URL& url);

// The method of the next request after a redirect with `statusCode`: 303
// turns everything but HEAD into GET, 301 and 302 turn POST into GET, 307
// and 308 keep the method (and the body).
bool redirectKeepsMethod(int statusCode, const std::string& method);

// Whether `statusCode` is a redirect that a transfer follows.
bool isFollowedRedirectStatus(int statusCode);

}  // namespace QuorvelAds
