// What a test of memory that runs out reads of the requests a run made: each
// tracked event requested once, or named in the log where memory did not
// suffice for it: the event, or its request with its kind and URL (a
// request that memory refused before it left goes once memory is back, and
// is named only when it finally cannot go).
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
      : requested_(std::move(requested)), lines_(std::move(lines)) {}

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
  // reported, `what` (the event it was for) dropped, or its request, as
  // `request` (its kind: "An impression's tracking request"), dropped with
  // the URL (TrackingRequest.h).
  bool requestedOrNamed(const std::string& url, std::string_view what, std::string_view request) const {
    if (std::find(requested_.begin(), requested_.end(), url) != requested_.end()) return true;
    if (!what.empty() && named(what)) return true;
    if (count(std::string(request) + " was dropped: out of memory " + url) > 0) return true;
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(url) != std::string::npos &&
             (line.starts_with("Gave up the ad server's URL") || line.starts_with("Not requesting URL") ||
              line.find("Failed making HTTP request to") != std::string::npos);
    });
  }
  // Whether `url`'s request went late: memory held it back, and it went once
  // memory was back.
  bool heldBack(const std::string& url) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.ends_with(" that memory held back goes now: " + url);
    });
  }

 private:
  std::vector<std::string> requested_;
  std::vector<std::string> lines_;
};

// What the log names a dropped VAST event by (VASTTracking.h).
inline std::string droppedEventName(std::string_view event) {
  if (event == "companion-creativeView") return "A companion's creativeView event";
  return "A video's " + std::string(event) + " event";
}

// What the log names a VAST event's request by, when it finally could not
// go (TrackingRequest.h): the VAST's impression URLs are the impression's.
inline std::string droppedRequestName(std::string_view event) {
  if (event.starts_with("impression")) return "An impression's tracking request";
  return droppedEventName(event) + "'s tracking request";
}

// A VAST ad's events: each tracked at most once, those requested in
// `order` (but for a request that memory held back, which goes once memory
// is back), and every one of `played` requested or named.
inline void expectTrackedOnceInOrderOrNamed(const RequestsSeen& seen, const std::vector<std::string>& order,
                                            const std::vector<std::string>& played) {
  std::vector<std::string> once;
  for (const std::string& event : order) {
    for (const std::string& url : seen.requested()) {
      if (url == vastTrackingURL(event) && !seen.heldBack(url)) once.push_back(event);
    }
  }
  std::vector<std::string> inRequestOrder;
  for (const std::string& url : seen.requested()) {
    for (const std::string& event : order) {
      if (url == vastTrackingURL(event) && !seen.heldBack(url)) inRequestOrder.push_back(event);
    }
  }
  EXPECT_EQ(inRequestOrder, once) << "tracked out of order or more than once";
  EXPECT_EQ(std::unique(once.begin(), once.end()), once.end()) << ::testing::PrintToString(once);
  for (const std::string& event : order) {
    const auto requests = std::count(seen.requested().begin(), seen.requested().end(), vastTrackingURL(event));
    EXPECT_LE(requests, 1) << event << " requested " << requests << " times";
  }
  for (const std::string& event : played) {
    EXPECT_TRUE(seen.requestedOrNamed(vastTrackingURL(event), droppedEventName(event), droppedRequestName(event)))
        << event << " played, and was neither requested nor named";
  }
  // An event delayed is named so once while it waits; one that went after
  // all says so once, and was requested (or its request named).
  for (const std::string& event : order) {
    const std::string what = droppedEventName(event);
    const long delayed = seen.count(RequestsSeen::delayedLine(what));
    const long wentAfterAll = seen.count(RequestsSeen::wentAfterAllLine(what));
    EXPECT_LE(delayed, 1) << event;
    EXPECT_LE(wentAfterAll, delayed) << event;
    if (wentAfterAll > 0) {
      EXPECT_TRUE(seen.requestedOrNamed(vastTrackingURL(event), {}, droppedRequestName(event)))
          << event << " went after all, unrequested";
    }
  }
}

// A URL tracked for an event (the ad's impression, `request` its kind as the
// log names it): requested at most once, and, where the event `counted`,
// requested or named as that kind.
inline void expectRequestedAtMostOnceOrNamed(const RequestsSeen& seen, const std::string& url, bool counted,
                                             std::string_view request) {
  const auto requests = std::count(seen.requested().begin(), seen.requested().end(), url);
  EXPECT_LE(requests, 1) << url << " requested " << requests << " times";
  if (counted) {
    EXPECT_TRUE(seen.requestedOrNamed(url, {}, request)) << url << " neither requested nor named";
  }
}

}  // namespace QuorvelAds::testing
