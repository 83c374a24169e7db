/*
 * Tests AdTimingLogger, which keeps the current step of an ad's chain (unknown, request, response,
 * show, display, click) and the time it was reached, and sends one duration metric to its Logger
 * for each event that directly follows the current one. An event out of order, or one arriving
 * with no start time, writes an error line and changes neither the event nor the time. The fixture
 * provides a manual clock and a reporter. The tests read the reporter's metric queue to see what
 * was sent and read the log capture to see what was reported.
 */
#include "QuorvelAds/core/AdTimingLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "ReporterFixture.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using Event = AdTimingLogger::Event;
using MetricType = Tolvar_SDKMetricType;
using testing::intMetric;

class AdTimingLoggerTest : public testing::ReporterFixture {
 protected:
  // dequeueAll empties the queue, so each call returns only the metrics queued since the previous
  // call. The out-of-order test relies on this to throw away its setup metrics.
  std::vector<Tolvar_SDKMetric> metrics() { return reporter->metrics().dequeueAll(); }

  std::shared_ptr<Logger> reporter = makeLogger();
  // Members are initialised in declaration order, so `reporter` exists before `timing` is built
  // with it.
  AdTimingLogger timing{reporter, *clock};
};

// Durations are truncated to whole milliseconds: 250700 µs reads 250, and 999 µs reads 0.
TEST_F(AdTimingLoggerTest, EachStepIsMeasuredOnceInWholeMilliseconds) {
  timing.observe(Event::request);
  clock->advance(250700us);
  timing.observe(Event::response);
  clock->advance(1s);
  timing.observe(Event::show);
  clock->advance(999us);
  timing.observe(Event::display);
  clock->advance(3s);
  timing.observe(Event::click);
  clock->advance(1s);
  timing.observe(Event::click);  // repeated clicks are ignored silently

  EXPECT_EQ(metrics(), (std::vector<Tolvar_SDKMetric>{
                           intMetric(MetricType::adRequestToResponseDurationMs, 250),
                           intMetric(MetricType::adResponseToShowDurationMs, 1000),
                           intMetric(MetricType::adShowToDisplayDurationMs, 0),
                           intMetric(MetricType::adDisplayToClickDurationMs, 3000),
                       }));
  // The repeated click leaves no error line, unlike the repeated show in the out-of-order cases,
  // and it sends no fifth metric.
  EXPECT_TRUE(lines(LogLevel::error).empty());
  EXPECT_EQ(timing.currentEvent(), Event::click);
  // The time stays at the first click, because the repeated click changed nothing; that click came
  // 1 s before now.
  EXPECT_EQ(timing.at(), clock->now() - 1s);

  // The unit's reset for a new request starts the chain again.
  timing.setCurrentEvent(Event::unknown);
  // Clearing the time as well as the event means the new request starts with no earlier step to
  // measure from.
  timing.setAt(std::nullopt);
  timing.observe(Event::request);
  clock->advance(20ms);
  timing.observe(Event::response);
  // Only the new request-to-response duration of 20 ms is sent.
  EXPECT_EQ(metrics(), std::vector<Tolvar_SDKMetric>{intMetric(MetricType::adRequestToResponseDurationMs, 20)});
}

// An event that does not follow the current one is logged and changes
// nothing; the chain then goes on from where it was.
struct OutOfOrderCase {
  // Used only to name the case when it is printed.
  const char* name;
  // Events observed first, each 100 ms after the last, to reach the current event.
  std::vector<Event> before;
  Event event;
  // The single error line the out-of-order event is expected to write.
  const char* line;
  friend void PrintTo(const OutOfOrderCase& c, std::ostream* os) { *os << c.name; }
};

class AdTimingOutOfOrderTest : public AdTimingLoggerTest, public ::testing::WithParamInterface<OutOfOrderCase> {};

TEST_P(AdTimingOutOfOrderTest, LogsTheLineAndSendsNothing) {
  // Each setup event comes 100 ms after the one before, so every measured step reads 100.
  for (Event event : GetParam().before) {
    clock->advance(100ms);
    timing.observe(event);
  }
  const Event current = timing.currentEvent();
  const auto at = timing.at();
  // Draining the metrics and clearing the capture drops the setup's output, so the checks below
  // see only the effect of the rejected event.
  metrics();
  capture.clear();

  clock->advance(100ms);
  timing.observe(GetParam().event);

  EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>{GetParam().line});
  EXPECT_TRUE(metrics().empty());
  EXPECT_EQ(timing.currentEvent(), current);
  EXPECT_EQ(timing.at(), at);

  // The next event in order is still measured from the earlier time.
  if (current != Event::unknown && current != Event::click) {
    // This relies on events being numbered consecutively in chain order. With no further advance,
    // 100 ms is the gap from the kept time; measuring from the rejected event's time would give 0.
    timing.observe(static_cast<Event>(static_cast<int>(current) + 1));
    const auto sent = metrics();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].valueInt64(), 100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdTimingOutOfOrderTest,
    ::testing::Values(
        OutOfOrderCase{"DisplaySkippingShow", {Event::request, Event::response}, Event::display,
                       "Timing event display passed while current event is response"},
        OutOfOrderCase{"RequestWhileResponse", {Event::request, Event::response}, Event::request,
                       "Timing event request passed while current event is response"},
        OutOfOrderCase{"ResponseWithoutRequest", {}, Event::response,
                       "Timing event response passed while current event is unknown"},
        OutOfOrderCase{"SecondShow", {Event::request, Event::response, Event::show}, Event::show,
                       "Timing event show passed while current event is show"},
        OutOfOrderCase{"ClickBeforeDisplay", {Event::request, Event::response, Event::show}, Event::click,
                       "Timing event click passed while current event is show"},
        OutOfOrderCase{"UnknownAfterClick",
                       {Event::request, Event::response, Event::show, Event::display, Event::click}, Event::unknown,
                       "Timing event unknown passed while current event is click"}),
    testing::CaseName());

// The current event is set to request but no time is ever set, so the response has nothing to
// measure from. The line's text is checked as written.
TEST_F(AdTimingLoggerTest, MissingStartTimeIsLoggedAndChangesNothing) {
  timing.setCurrentEvent(Event::request);
  timing.observe(Event::response);
  EXPECT_EQ(lines(LogLevel::error),
            std::vector<std::string>{"observe called with event response, but self.at is nil"});
  EXPECT_TRUE(metrics().empty());
  EXPECT_EQ(timing.currentEvent(), Event::request);
}

// Only raw values 0 through 5 map to events; values on either side give nullopt.
TEST(AdTimingEventTest, RawValuesZeroToFiveOnly) {
  EXPECT_EQ(AdTimingLogger::eventFromRawValue(0), Event::unknown);
  EXPECT_EQ(AdTimingLogger::eventFromRawValue(5), Event::click);
  EXPECT_EQ(AdTimingLogger::eventFromRawValue(-1), std::nullopt);
  EXPECT_EQ(AdTimingLogger::eventFromRawValue(6), std::nullopt);
}

}  // namespace
}  // namespace QuorvelAds
