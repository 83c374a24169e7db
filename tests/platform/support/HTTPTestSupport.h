// What the tests of the platform share: the bound on their real waits (for
// loopback transfers, other threads and queues), a request for a URL's text,
// and one transfer performed and waited for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"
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

// What one transfer performed on `transport` came to, and how long it took;
// nothing when it did not end within the real-wait bound.
struct Ended {
  HTTPResult result;
  std::chrono::steady_clock::duration after;
};
inline std::optional<Ended> performAndWait(HTTPTransport& transport, HTTPRequest request, HTTPTransferLimits limits) {
  auto done = std::make_shared<std::promise<HTTPResult>>();
  std::future<HTTPResult> result = done->get_future();
  const auto start = std::chrono::steady_clock::now();
  transport.perform(std::move(request), limits, [done](HTTPResult outcome) { done->set_value(std::move(outcome)); });
  if (result.wait_for(kRealWaitLimit) != std::future_status::ready) return std::nullopt;
  return Ended{result.get(), std::chrono::steady_clock::now() - start};
}

}  // namespace QuorvelAds::testing
