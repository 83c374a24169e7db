/*
 * Turns one ad unit's lifecycle events into duration metrics. observe keeps the last accepted
 * event and the monotonic time it arrived. Each next event in order yields the whole milliseconds
 * since then, which go to the logger, and that event becomes the new start. The static helpers
 * check raw values, name events for the log, and pick the metric type for each interval.
 */
#include "QuorvelAds/core/AdTimingLogger.h"

#include <chrono>
#include <utility>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"

namespace QuorvelAds {

std::optional<AdTimingLogger::Event> AdTimingLogger::eventFromRawValue(int rawValue) {
  // Checked against the enum's first and last values, so 0 to 5 map and -1 or 6 give nothing; this
  // relies on the values being contiguous.
  if (rawValue < static_cast<int>(Event::unknown) || rawValue > static_cast<int>(Event::click)) return std::nullopt;
  return static_cast<Event>(rawValue);
}

std::string AdTimingLogger::eventName(Event event) {
  switch (event) {
    case Event::unknown:
      return "unknown";
    case Event::request:
      return "request";
    case Event::response:
      return "response";
    case Event::show:
      return "show";
    case Event::display:
      return "display";
    case Event::click:
      return "click";
  }
  // Only a value cast from an unchecked number gets here.
  return "Event(" + std::to_string(static_cast<int>(event)) + ")";
}

// observe returns at request before calling this, so request's unknownMetricType is never sent.
std::optional<Tolvar_SDKMetricType> AdTimingLogger::metricTypeFor(Event event) {
  switch (event) {
    case Event::request:
      return Tolvar_SDKMetricType::unknownMetricType;
    case Event::response:
      return Tolvar_SDKMetricType::adRequestToResponseDurationMs;
    case Event::show:
      return Tolvar_SDKMetricType::adResponseToShowDurationMs;
    case Event::display:
      return Tolvar_SDKMetricType::adShowToDisplayDurationMs;
    case Event::click:
      return Tolvar_SDKMetricType::adDisplayToClickDurationMs;
    case Event::unknown:
      break;
  }
  return std::nullopt;
}

AdTimingLogger::AdTimingLogger(std::shared_ptr<Logger> logger, const Clock& clock)
    : logger_(std::move(logger)), clock_(clock) {}

void AdTimingLogger::observe(Event event) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A click after a click is dropped without a log line; any other repeat fails the order check
  // below and is logged.
  if (event == Event::click && currentEvent_ == Event::click) return;
  // Only the event one step after the current one is accepted. From unknown (0) only request (1)
  // passes, and after click (5) nothing does until the owner resets currentEvent. A rejected event
  // leaves both fields unchanged.
  if (static_cast<int>(event) != static_cast<int>(currentEvent_) + 1) {
    sdkLog().error("Timing event %{public}s passed while current event is %{public}s", eventName(event),
                   eventName(currentEvent_));
    return;
  }
  const MonotonicTime now = clock_.now();
  // request only records the start time, since no interval ends at it.
  if (event == Event::request) {
    at_ = now;
    currentEvent_ = event;
    return;
  }
  const std::optional<Tolvar_SDKMetricType> metricType = metricTypeFor(event);
  if (!metricType) {
    sdkLog().error("Timing event %{public}s not associated with a metric type", eventName(event));
    return;
  }
  // at_ can be empty when the owner has cleared it with setAt but left currentEvent set.
  if (!at_) {
    sdkLog().error("observe called with event %{public}s, but self.at is nil", eventName(event));
    return;
  }
  // Whole milliseconds, truncated; the monotonic clock never runs backwards.
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now - *at_);
  // Example: display 1.2349 s after show gives 1234 ms of adShowToDisplayDurationMs.
  Tolvar_SDKMetric metric;
  metric.setType(*metricType);
  metric.setValueInt64(milliseconds.count());
  // Without a logger the interval is still consumed, because the state below advances anyway.
  if (logger_) logger_->logMetric(metric);
  currentEvent_ = event;
  at_ = now;
}

}  // namespace QuorvelAds
