#include "QuorvelAds/platform/http/RedirectPolicy.h"

namespace QuorvelAds {

RedirectDecision decideRedirect(const URL& from, const std::optional<URL>& to, int redirectsFollowed) {
  if (redirectsFollowed >= kMaximumRedirects) return RedirectDecision::tooMany;
  if (!to || !to->host() || to->host()->empty()) return RedirectDecision::invalidTarget;
  if (!to->isHTTPOrHTTPS()) return RedirectDecision::unsupportedScheme;
  if (from.isHTTPS() && to->isHTTP()) return RedirectDecision::insecureDowngrade;
  return RedirectDecision::follow;
}

bool redirectKeepsMethod(int statusCode, const std::string& method) {
  if (statusCode == 303) return method == "HEAD";
  if (statusCode == 301 || statusCode == 302) return method != "POST";
  return true;
}

bool isFollowedRedirectStatus(int statusCode) {
  return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

}  // namespace QuorvelAds
