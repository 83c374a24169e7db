// AdTimingLogger: how long an ad unit spends between the steps of its life,
// as duration metrics for the unit's reporter. The steps come in one order,
// request, response, show, display, click, and each interval is measured
// once: request to response, response to show, show to display, display to
// click. An event out of that order is written to the SDK log and otherwise
// ignored; repeated clicks are ignored silently.
//
// Durations are read on a monotonic clock, so a change of the wall clock
// cannot distort them. Main thread only, like the units that own it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class AdTimingLogger {
 public:
  // The lifecycle events, in their order.
  enum class Event : int { unknown = 0, request = 1, response = 2, show = 3, display = 4, click = 5 };

  // The event of a raw value 0 to 5; nothing for any other.
  static std::optional<Event> eventFromRawValue(int rawValue);
  // "request", "display", ...
  static std::string eventName(Event event);
  // The metric measured up to `event`: nothing for unknown, and
  // unknownMetricType (never sent) for request.
  static std::optional<Tolvar_SDKMetricType> metricTypeFor(Event event);

  // Reports to `logger`. `clock` (by default the main run loop's, which the
  // units run on) must outlive this object.
  explicit AdTimingLogger(std::shared_ptr<Logger> logger, const Clock& clock = EventLoop::main().clock());

  // Records `event` at the clock's present time and, when it follows the
  // current event and a start time is known, hands the duration since that
  // time to the reporter in whole milliseconds (truncated).
  void observe(Event event);

  // The owning unit resets both when it starts a new request.
  Event currentEvent() const { return currentEvent_; }
  void setCurrentEvent(Event event) { currentEvent_ = event; }
  const std::optional<MonotonicTime>& at() const { return at_; }
  void setAt(std::optional<MonotonicTime> at) { at_ = at; }

  const std::shared_ptr<Logger>& logger() const { return logger_; }

 private:
  Event currentEvent_ = Event::unknown;
  std::optional<MonotonicTime> at_;
  const std::shared_ptr<Logger> logger_;
  const Clock& clock_;
};

}  // namespace QuorvelAds
