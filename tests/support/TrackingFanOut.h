// What the tests of the tracking fan-outs share: each list of tracking URLs
// an answer or a page gives is tried with one URL, the limit, and the limit
// and a thousand; all on a host of their own, so that the ad's other
// requests can be told apart. What such a list must come to: its first
// URLs up to the limit fetched in list order, and one report of the cut
// when it is longer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"

namespace QuorvelAds::testing {

inline constexpr std::size_t kFanOutSizes[] = {1, kTrackingURLListLimit, kTrackingURLListLimit + 1000};

inline constexpr std::string_view kFanOutPrefix = "https://fanout.example/";

// https://fanout.example/0, /1, ...
inline std::vector<std::string> fanOutURLs(std::size_t count) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < count; ++i) urls.push_back(std::string(kFanOutPrefix) + std::to_string(i));
  return urls;
}

// The fan-out URLs among `fetched`, in their order.
inline std::vector<std::string> fanOutOnly(const std::vector<std::string>& fetched) {
  std::vector<std::string> kept;
  std::copy_if(fetched.begin(), fetched.end(), std::back_inserter(kept),
               [](const std::string& url) { return url.starts_with(kFanOutPrefix); });
  return kept;
}

// What a list of `listed` fan-out URLs must fetch.
inline std::vector<std::string> expectedFanOut(std::size_t listed) {
  return fanOutURLs(std::min(listed, kTrackingURLListLimit));
}

// The errors it must report, as takeErrors (units/AdUnitTestSupport.h) writes
// them: none, or the one cut report with the reason of the list's invalid
// URLs.
inline std::vector<std::string> expectedFanOutErrors(std::size_t listed, std::string_view reason) {
  if (listed <= kTrackingURLListLimit) return {};
  return {std::string(reason) + " \"Too many tracking URLs: " + std::to_string(listed) + " listed, only the first " +
          std::to_string(kTrackingURLListLimit) + " taken\""};
}

}  // namespace QuorvelAds::testing
