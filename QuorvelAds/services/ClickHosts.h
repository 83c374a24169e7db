// Whether a URL is the ad server's click URL: its host is one of the ad
// response's valid click hosts, compared exactly (a URL without a host, or
// with an empty one, is none). A page's link there is the ad's click, and
// the click's GET is the ad server's own (first-party).
#pragma once

#include <span>
#include <string>

#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

bool isOnClickHost(const URL& url, std::span<const std::string> clickHosts);

}  // namespace QuorvelAds
