// VASTTracking: requests the tracking URLs of a VAST ad's linear creative and
// of its companion (the end screen), event by event, as the ad's player tells
// it what has just happened. Impression, error and click URLs are the
// players' business.
//
// - The URLs of each event type are gathered at the first `track` (or
//   `trackCompanion`) call, in list order; events of unknown type are
//   skipped, and a URL that does not parse is reported to the delegate once,
//   as "Malformed URL: " and its text. Each type takes its first
//   kTrackingURLListLimit entries, the types this SDK has no name for
//   together; a list of more is reported to the delegate once (TrackingURLs.h:
//   takeTrackingURLs).
// - creativeView, start, the three quartiles, complete and the companion's
//   creativeView are requested once for the life of the object; pause,
//   replay, resume, close and skip each time. An event without URLs still
//   counts as tracked.
// - An event that memory does not suffice for is dropped whole and named in
//   the log ("A video's complete event was dropped: out of memory"); it
//   does not count as tracked, so a later `track` of it goes. Each URL's
//   request is made with the dictionary, so that once the event is tracked
//   its requests go, or, refused by memory before they left, go once memory
//   is back, or are named with the event and the URL ("A video's complete
//   event's tracking request was dropped: out of memory <URL>",
//   TrackingRequest.h).
// - An event that its caller tries again later (a progress event, at the
//   next tick: trackOrDelay) is named once while it waits ("A video's start
//   event was delayed: out of memory; it goes at the next tick"), and once
//   more as it ends: "A video's start event went after all" when a later
//   try tracks it; as dropped when `track` cannot either (no tick comes
//   after the video's end), or when the object goes with it still waiting
//   (the ad closed). Each line is static text, kept without memory and
//   written in order with the drops' names (OutOfMemory.h).
// - Each URL is a GET through the HTTP client (HTTPClient.h). Any HTTP
//   response counts as tracked, whatever its status, and is logged with its
//   status code and text; a failed request or an answer that is no HTTP
//   response is reported to the delegate. Only a request that memory
//   refused before it left goes again, unheard (TrackingRequest.h).
// - Reports and log lines quote each URL as platform/QuotedText.h says.
//
// Threads: `track` and `trackCompanion` run on the main thread. A request's
// outcome reaches the object (and its delegate) through the main run loop;
// until then the request keeps the object alive. Made with `create`.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/presentation/video/VASTTrackingDelegate.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class VASTTracking : public std::enable_shared_from_this<VASTTracking> {
 public:
  using CreativeEvent = Tolvar_VAST_Creative_TrackingEvent_TypeEnum;
  using CompanionEvent = Tolvar_VAST_Companion_TrackingEvent_TypeEnum;
  // Each URL's request made with the dictionary (TrackingRequest.h).
  template <class Event>
  using TrackingDictionary = std::map<Event, std::vector<PreparedTrackingRequest>>;

  static std::shared_ptr<VASTTracking> create(Tolvar_VAST vast, HTTPClient httpClient);

  void setDelegate(std::weak_ptr<VASTTrackingDelegate> delegate) { delegate_ = std::move(delegate); }
  // The VAST whose events this tracks.
  const Tolvar_VAST& vast() const { return vast_; }

  // Each gives false when the event was dropped for want of memory.
  bool track(CreativeEvent event);
  bool trackCompanion(CompanionEvent event);
  // `track` for an event its caller tries again: false when memory did not
  // suffice for it, which then waits, named as delayed the first time.
  bool trackOrDelay(CreativeEvent event);

  // The URLs by event, gathered on first use.
  const TrackingDictionary<CreativeEvent>& trackingDictionary();
  const TrackingDictionary<CompanionEvent>& companionTrackingDictionary();

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  VASTTracking(PassKey, Tolvar_VAST vast, HTTPClient httpClient);
  // Names an event still delayed as dropped.
  ~VASTTracking();

 private:
  template <class Event>
  struct EventTracking {
    std::optional<TrackingDictionary<Event>> dictionary;
    std::set<Event> observed;
    std::set<Event> unrepeatable;
  };

  template <class Event, class TrackingEvents>
  TrackingDictionary<Event> makeDictionary(const TrackingEvents& trackingEvents);
  template <class Event>
  void trackEvent(EventTracking<Event>& tracking, const TrackingDictionary<Event>& dictionary, Event event);
  void request(const PreparedTrackingRequest& prepared) noexcept;
  void requestCompleted(const URL& url, const HTTPResult& result);
  void reportFailure(std::string message);
  // The delayed `event` has gone (`tracked`), or has been named dropped.
  void endDelay(CreativeEvent event, bool tracked) noexcept;

  const Tolvar_VAST vast_;
  HTTPClient httpClient_;
  std::weak_ptr<VASTTrackingDelegate> delegate_;
  EventTracking<CreativeEvent> creative_;
  EventTracking<CompanionEvent> companion_;
  // The event named delayed that has not gone yet (events that wait go in
  // order: one at a time).
  std::optional<CreativeEvent> delayed_;
};

// The creative events that a video's progress reaches, in their order:
// start, then the three quartiles.
inline constexpr std::array<VASTTracking::CreativeEvent, 4> kProgressEvents = {
    VASTTracking::CreativeEvent::start, VASTTracking::CreativeEvent::firstQuartile,
    VASTTracking::CreativeEvent::midpoint, VASTTracking::CreativeEvent::thirdQuartile};

// How many of kProgressEvents a fraction of the video played has reached:
// start from 0 on, the quartiles from 0.25, 0.5 and 0.75 on, so all four from
// 0.75 on (the end and past it included); none for a negative fraction (or
// one that is not a number).
std::size_t progressEventsReached(double fraction);

}  // namespace QuorvelAds
