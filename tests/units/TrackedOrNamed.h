// What a test of memory that runs out reads of the requests a run made: each
// tracked event requested once, or named in the log where memory did not
// suffice for it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/VASTFixtures.h"

namespace QuorvelAds::testing {

// What a run's requests came to, as the transport and the log tell it.
class RequestsSeen {
 public:
  RequestsSeen(std::vector<std::string> requested, std::vector<std::string> lines)
      : requested_(std::move(requested)),
        lines_(std::move(lines)),
        requestDrops_(count("A tracking request was dropped: out of memory") +
                      count("The outcome of an HTTP request was dropped: out of memory") +
                      count("The report of a failed tracking request was dropped: out of memory")) {}

  const std::vector<std::string>& requested() const { return requested_; }
  const std::vector<std::string>& lines() const { return lines_; }
  long count(std::string_view line) const { return std::count(lines_.begin(), lines_.end(), line); }
  // Whether "<what> was dropped: out of memory" was written, or, for an
  // event still waiting for the next tick, "<what> was delayed: ...".
  bool named(std::string_view what) const {
    return count(std::string(what) + " was dropped: out of memory") > 0 || count(delayedLine(what)) > 0;
  }
  // The lines of an event that memory delayed (VASTTracking.h): while it
  // waits, and once it went after all.
  static std::string delayedLine(std::string_view what) {
    return std::string(what) + " was delayed: out of memory; it goes at the next tick";
  }
  static std::string wentAfterAllLine(std::string_view what) { return std::string(what) + " went after all"; }

  // Whether `url` reached the transport, or the log names it: its failure
  // reported, or `what` (the event it was for) dropped. A request dropped
  // alone, whose line names no URL, accounts for one URL not otherwise
  // named.
  bool requestedOrNamed(const std::string& url, std::string_view what = {}) {
    if (std::find(requested_.begin(), requested_.end(), url) != requested_.end()) return true;
    if (!what.empty() && named(what)) return true;
    const bool failureNamed = std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(url) != std::string::npos &&
             (line.starts_with("Gave up the ad server's URL") || line.starts_with("Not requesting URL") ||
              line.find("Failed making HTTP request to") != std::string::npos);
    });
    if (failureNamed) return true;
    if (requestDrops_ == 0) return false;
    --requestDrops_;
    return true;
  }

 private:
  std::vector<std::string> requested_;
  std::vector<std::string> lines_;
  long requestDrops_;
};

// What the log names a dropped VAST event by (VASTTracking.h).
inline std::string droppedEventName(std::string_view event) {
  if (event == "companion-creativeView") return "A companion's creativeView event";
  return "A video's " + std::string(event) + " event";
}

// A VAST ad's events: each tracked at most once, those requested in
// `order`, and every one of `played` requested or named.
inline void expectTrackedOnceInOrderOrNamed(RequestsSeen& seen, const std::vector<std::string>& order,
                                            const std::vector<std::string>& played) {
  std::vector<std::string> once;
  for (const std::string& event : order) {
    for (const std::string& url : seen.requested()) {
      if (url == vastTrackingURL(event)) once.push_back(event);
    }
  }
  std::vector<std::string> inRequestOrder;
  for (const std::string& url : seen.requested()) {
    for (const std::string& event : order) {
      if (url == vastTrackingURL(event)) inRequestOrder.push_back(event);
    }
  }
  EXPECT_EQ(inRequestOrder, once) << "tracked out of order or more than once";
  EXPECT_EQ(std::unique(once.begin(), once.end()), once.end()) << ::testing::PrintToString(once);
  for (const std::string& event : played) {
    EXPECT_TRUE(seen.requestedOrNamed(vastTrackingURL(event), droppedEventName(event)))
        << event << " played, and was neither requested nor named";
  }
  // An event delayed is named so once while it waits; one that went after
  // all says so once, and was requested (or its request dropped alone).
  for (const std::string& event : order) {
    const std::string what = droppedEventName(event);
    const long delayed = seen.count(RequestsSeen::delayedLine(what));
    const long wentAfterAll = seen.count(RequestsSeen::wentAfterAllLine(what));
    EXPECT_LE(delayed, 1) << event;
    EXPECT_LE(wentAfterAll, delayed) << event;
    if (wentAfterAll > 0 && seen.count("A tracking request was dropped: out of memory") == 0) {
      EXPECT_NE(std::find(seen.requested().begin(), seen.requested().end(), vastTrackingURL(event)),
                seen.requested().end())
          << event << " went after all, unrequested";
    }
  }
}

// A URL tracked for an event (the ad's impression): requested at most once,
// and, where the event `counted`, requested or named.
inline void expectRequestedAtMostOnceOrNamed(RequestsSeen& seen, const std::string& url, bool counted) {
  const auto requests = std::count(seen.requested().begin(), seen.requested().end(), url);
  EXPECT_LE(requests, 1) << url << " requested " << requests << " times";
  if (counted) {
    EXPECT_TRUE(seen.requestedOrNamed(url)) << url << " neither requested nor named";
  }
}

}  // namespace QuorvelAds::testing
