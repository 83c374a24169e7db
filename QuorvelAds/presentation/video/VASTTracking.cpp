#include "QuorvelAds/presentation/video/VASTTracking.h"

#include <new>
#include <string>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/http/HTTPStatusText.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"

namespace QuorvelAds {

std::shared_ptr<VASTTracking> VASTTracking::create(Tolvar_VAST vast, HTTPClient httpClient) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return std::make_shared<VASTTracking>(PassKey(), std::move(vast), std::move(httpClient));
}

VASTTracking::VASTTracking(PassKey, Tolvar_VAST vast, HTTPClient httpClient)
    : vast_(std::move(vast)), httpClient_(std::move(httpClient)) {
  creative_.unrepeatable = {CreativeEvent::creativeView, CreativeEvent::start,         CreativeEvent::firstQuartile,
                            CreativeEvent::midpoint,     CreativeEvent::thirdQuartile, CreativeEvent::complete};
  companion_.unrepeatable = {CompanionEvent::creativeView};
}

const VASTTracking::TrackingDictionary<VASTTracking::CreativeEvent>& VASTTracking::trackingDictionary() {
  // Without a creative, the empty default one: no events.
  if (!creative_.dictionary) creative_.dictionary = makeDictionary<CreativeEvent>(vast_.creative().trackingEvents());
  return *creative_.dictionary;
}

const VASTTracking::TrackingDictionary<VASTTracking::CompanionEvent>& VASTTracking::companionTrackingDictionary() {
  if (!companion_.dictionary) {
    companion_.dictionary = makeDictionary<CompanionEvent>(vast_.companion().trackingEvents());
  }
  return *companion_.dictionary;
}

namespace {

// What the log calls an event dropped for want of memory, and its request
// that finally could not go.
struct EventNames {
  std::string_view event;
  std::string_view request;
};

EventNames namesOf(VASTTracking::CreativeEvent event) {
  using Event = VASTTracking::CreativeEvent;
  switch (event) {
    case Event::creativeView:
      return {"A video's creativeView event", "A video's creativeView event's tracking request"};
    case Event::start: return {"A video's start event", "A video's start event's tracking request"};
    case Event::firstQuartile:
      return {"A video's firstQuartile event", "A video's firstQuartile event's tracking request"};
    case Event::midpoint: return {"A video's midpoint event", "A video's midpoint event's tracking request"};
    case Event::thirdQuartile:
      return {"A video's thirdQuartile event", "A video's thirdQuartile event's tracking request"};
    case Event::complete: return {"A video's complete event", "A video's complete event's tracking request"};
    case Event::pause: return {"A video's pause event", "A video's pause event's tracking request"};
    case Event::replay: return {"A video's replay event", "A video's replay event's tracking request"};
    case Event::resume: return {"A video's resume event", "A video's resume event's tracking request"};
    case Event::close: return {"A video's close event", "A video's close event's tracking request"};
    case Event::skip: return {"A video's skip event", "A video's skip event's tracking request"};
    default: return {"A video's tracking event", "A video's tracking event's tracking request"};
  }
}

std::string_view droppedRequestName(VASTTracking::CreativeEvent event) { return namesOf(event).request; }

std::string_view droppedRequestName(VASTTracking::CompanionEvent event) {
  if (event == VASTTracking::CompanionEvent::creativeView) return "A companion's creativeView event's tracking request";
  return "A companion's tracking event's tracking request";
}

}  // namespace

template <class Event, class TrackingEvents>
VASTTracking::TrackingDictionary<Event> VASTTracking::makeDictionary(const TrackingEvents& trackingEvents) {
  TrackingDictionary<Event> dictionary;
  // Each event's list takes its first kTrackingURLListLimit entries. Types
  // this SDK does not know (numbers it has no name for, which are never
  // tracked) count as one list, so that an answer cannot make a list, and a
  // report, of every number.
  std::map<std::optional<Event>, std::size_t> listed;
  for (const auto& trackingEvent : trackingEvents) {
    const Event type = trackingEvent.type();
    if (type == Event::unknownType) continue;
    const std::optional<Event> list = protobuf::enumIsDeclared(type) ? std::optional<Event>(type) : std::nullopt;
    if (++listed[list] > kTrackingURLListLimit) continue;
    std::optional<URL> url = URL::parse(trackingEvent.uri());
    if (!url) {
      reportFailure("Malformed URL: " + std::string(quotedText(trackingEvent.uri())));
      continue;
    }
    // Made before the event, so that its request goes, or is kept for
    // later, whatever memory does then.
    dictionary[type].push_back(
        prepareTrackingRequest({std::move(*url), httpClient_, false, TrackingKind::event, droppedRequestName(type)}));
  }
  for (const auto& [event, count] : listed) {
    takeTrackingURLs(count, Tolvar_SDKError::Reason::vastTrackingError, [this](const Tolvar_Error& error) {
      if (const auto delegate = delegate_.lock()) delegate->trackingFailed(error);
    });
  }
  return dictionary;
}

namespace {

std::string_view droppedEventName(VASTTracking::CreativeEvent event) { return namesOf(event).event; }

// What the log says of an event that memory delays: while it waits, and
// once it has gone.
struct DelayLines {
  std::string_view delayed;
  std::string_view wentAfterAll;
};

DelayLines delayLines(VASTTracking::CreativeEvent event) {
  using Event = VASTTracking::CreativeEvent;
  switch (event) {
    case Event::start:
      return {"A video's start event was delayed: out of memory; it goes at the next tick",
              "A video's start event went after all"};
    case Event::firstQuartile:
      return {"A video's firstQuartile event was delayed: out of memory; it goes at the next tick",
              "A video's firstQuartile event went after all"};
    case Event::midpoint:
      return {"A video's midpoint event was delayed: out of memory; it goes at the next tick",
              "A video's midpoint event went after all"};
    case Event::thirdQuartile:
      return {"A video's thirdQuartile event was delayed: out of memory; it goes at the next tick",
              "A video's thirdQuartile event went after all"};
    default:
      return {"A video's tracking event was delayed: out of memory; it goes at the next tick",
              "A video's tracking event went after all"};
  }
}

}  // namespace

VASTTracking::~VASTTracking() {
  // No later try comes: the event is given up.
  if (delayed_) logDropped(droppedEventName(*delayed_));
}

bool VASTTracking::track(CreativeEvent event) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const bool tracked =
      dropIfMemoryRunsOut(droppedEventName(event), [&] { trackEvent(creative_, trackingDictionary(), event); });
  endDelay(event, tracked);
  return tracked;
}

bool VASTTracking::trackOrDelay(CreativeEvent event) {
  QUORVEL_ASSERT_MAIN_THREAD();
  try {
    trackEvent(creative_, trackingDictionary(), event);
  } catch (const std::bad_alloc&) {
    // (No host's code runs in tracking: the std::bad_alloc is the SDK's.)
    // Named once while it waits; an earlier one still waiting is given up.
    if (delayed_ != event) {
      if (delayed_) logDropped(droppedEventName(*delayed_));
      delayed_ = event;
      logErrorOrKeep(delayLines(event).delayed);
    }
    return false;
  }
  endDelay(event, true);
  return true;
}

void VASTTracking::endDelay(CreativeEvent event, bool tracked) noexcept {
  if (delayed_ != event) return;
  delayed_.reset();
  // One dropped was named so by `track`.
  if (tracked) logErrorOrKeep(delayLines(event).wentAfterAll);
}

bool VASTTracking::trackCompanion(CompanionEvent event) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return dropIfMemoryRunsOut("A companion's creativeView event",
                             [&] { trackEvent(companion_, companionTrackingDictionary(), event); });
}

template <class Event>
void VASTTracking::trackEvent(EventTracking<Event>& tracking, const TrackingDictionary<Event>& dictionary,
                              Event event) {
  if (tracking.observed.contains(event) && tracking.unrepeatable.contains(event)) return;
  // Its requests cannot throw: once observed, the event is tracked.
  tracking.observed.insert(event);
  if (const auto found = dictionary.find(event); found != dictionary.end()) {
    for (const PreparedTrackingRequest& prepared : found->second) request(prepared);
  }
}

void VASTTracking::request(const PreparedTrackingRequest& prepared) noexcept {
  // The outcome comes on the session's queue and goes on to the main run
  // loop; the request holds this object until it has been handled there.
  // One whose outcome memory does not suffice to await goes all the same,
  // unheard; one that memory refuses before it left is kept to go later
  // (TrackingRequest.h), and the event's other URLs still go.
  HTTPCompletion completion;
  try {
    completion = onMainLoop([self = shared_from_this(), prepared](HTTPResult result) {
      self->requestCompleted(prepared->url, result);
    });
  } catch (const std::bad_alloc&) {
  }
  sendTrackingRequest(prepared, std::move(completion));
}

void VASTTracking::requestCompleted(const URL& url, const HTTPResult& result) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (result.response && !result.error) {
    const int statusCode = result.response->statusCode;
    sdkLog().debug("%s %s %s", quotedText(url.absoluteString()), std::to_string(statusCode),
                   std::string(httpStatusText(statusCode)));
    return;
  }
  // A failure that memory does not suffice to report is named all the same.
  dropIfMemoryRunsOut("The report of a failed tracking request", [&] {
    if (result.error) {
      reportFailure("Failed making HTTP request to " + std::string(quotedText(url.absoluteString())) + ": " +
                    result.error->localizedDescription);
    } else {
      reportFailure("Response is not an HTTPURLResponse, URL: " + std::string(quotedText(url.absoluteString())));
    }
  });
}

void VASTTracking::reportFailure(std::string message) {
  if (const auto delegate = delegate_.lock()) {
    delegate->trackingFailed(makeSDKError(Tolvar_SDKError::Reason::vastTrackingError, std::move(message)));
  }
}

std::size_t progressEventsReached(double fraction) {
  if (!(fraction >= 0)) return 0;
  if (fraction < 0.25) return 1;
  if (fraction < 0.5) return 2;
  if (fraction < 0.75) return 3;
  return kProgressEvents.size();
}

}  // namespace QuorvelAds
