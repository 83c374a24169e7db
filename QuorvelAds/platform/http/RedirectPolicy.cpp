/*
 * Answers redirect questions from URLs and status codes alone, with no state.
 */
#include "QuorvelAds/platform/http/RedirectPolicy.h"

#include "QuorvelAds/platform/ASCIICase.h"

namespace QuorvelAds {

RedirectDecision decideRedirect(const URL& from, const std::optional<URL>& to, int redirectsFollowed,
                                RedirectScope scope) {
  // The checks run in order and the first one that fails is the answer: a sixth redirect to a
  // non-http target reports tooMany, not unsupportedScheme.
  if (redirectsFollowed >= kMaximumRedirects) return RedirectDecision::tooMany;
  if (!to || !to->host() || to->host()->empty()) return RedirectDecision::invalidTarget;
  if (!to->isHTTPOrHTTPS()) return RedirectDecision::unsupportedScheme;
  if (from.isHTTPS() && to->isHTTP()) return RedirectDecision::insecureDowngrade;
  if (scope == RedirectScope::sameOrigin && !isSameOrigin(from, *to)) return RedirectDecision::otherOrigin;
  return RedirectDecision::follow;
}

bool isSameOrigin(const URL& a, const URL& b) {
  return equalIgnoringASCIICase(a.scheme(), b.scheme()) && equalIgnoringASCIICase(a.host().value_or(""), b.host().value_or("")) &&
         effectivePort(a) == effectivePort(b);
}

std::uint16_t effectivePort(const URL& url) { return url.port().value_or(url.isHTTPS() ? 443 : 80); }

// A 303 keeps only HEAD. A 301 or 302 changes only POST, so a PUT answered by 302 stays a PUT. Any
// other status keeps the method.
bool redirectKeepsMethod(int statusCode, const std::string& method) {
  if (statusCode == 303) return method == "HEAD";
  if (statusCode == 301 || statusCode == 302) return method != "POST";
  return true;
}

bool isFollowedRedirectStatus(int statusCode) {
  return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

}  // namespace QuorvelAds
