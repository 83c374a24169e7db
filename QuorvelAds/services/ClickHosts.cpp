/*
 * Checks a URL's host against a list of click hosts by exact, case-sensitive string comparison.
 */
#include "QuorvelAds/services/ClickHosts.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace QuorvelAds {

bool isOnClickHost(const URL& url, std::span<const std::string> clickHosts) {
  const std::optional<std::string_view> host = url.host();
  // An empty host never matches, even when the list holds an empty entry.
  return host && !host->empty() && std::find(clickHosts.begin(), clickHosts.end(), *host) != clickHosts.end();
}

}  // namespace QuorvelAds
