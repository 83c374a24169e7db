// What the tests of the platform share: the bound on their real waits (for
// loopback transfers, other threads and queues), and a request for a URL's
// text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds::testing {

inline constexpr auto kRealWaitLimit = std::chrono::seconds(10);

// A GET of `url`. Text that is no URL fails the test and gives a request
// for a host that never resolves.
inline HTTPRequest requestFor(std::string_view url) {
  std::optional<URL> parsed = URL::parse(url);
  EXPECT_TRUE(parsed) << url;
  return HTTPRequest(parsed.value_or(*URL::parse("http://invalid.invalid/")));
}

}  // namespace QuorvelAds::testing
