/*
 * Tests Logger's error and metric paths. logError writes one error line, with the reason public
 * and the message private, and queues the error unless it is of a kind the ad server takes no
 * report of. logMetric writes a debug line for every metric and queues it. The error queue holds
 * the newest 20 entries. A timer flush hands each queue to the fake sender as one batch, and its
 * completion logs a failure. The fixture supplies makeLogger, a log capture read by level, the
 * FakeReportSender `sender` and a manual loop.
 */
#include "QuorvelAds/core/Logger.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ReporterFixture.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using testing::intMetric;
using testing::numberedError;
using SDKReason = Tolvar_SDKError::Reason;
using TwirpReason = Tolvar_TwirpError::Reason;

struct ErrorCase {
  const char* name;
  Tolvar_Error error;
  // nullopt means no error line at all.
  std::optional<std::string> errorLine;  // with private data shown
  // Whether the error ends up in the error queue.
  bool queued;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class LoggerErrorTest : public testing::ReporterFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LoggerErrorTest, LogsAndQueuesByKindAndReason) {
  // Shows private data for this scope, so the expected lines carry the real messages instead of
  // "<private>".
  ScopedShowPrivateData show(sdkLog());
  const auto logger = makeLogger();
  logger->logError(GetParam().error);

  const std::vector<std::string> expectedLines =
      GetParam().errorLine ? std::vector<std::string>{*GetParam().errorLine} : std::vector<std::string>{};
  EXPECT_EQ(lines(LogLevel::error), expectedLines);
  // Errors never write at debug level.
  EXPECT_TRUE(lines(LogLevel::debug).empty());
  const std::vector<Tolvar_Error> expectedQueue =
      GetParam().queued ? std::vector<Tolvar_Error>{GetParam().error} : std::vector<Tolvar_Error>{};
  EXPECT_EQ(logger->errors().dequeueAll(), expectedQueue);
}

// A unit's reporter names its unit in every line it writes (the record's
// context, which the stderr sink shows before the message); the shared
// reporter, which serves no unit, names none.
TEST_F(LoggerErrorTest, EveryLineNamesTheReportersUnit) {
  // The capture and sender outlive each round, so they are cleared first. "" is the shared
  // reporter's empty context.
  for (const std::string unit : {"unit-7", ""}) {
    SCOPED_TRACE(unit);
    capture.clear();
    sender->sent.clear();
    const auto logger = makeLogger(unit);
    logger->logError(makeSDKError(SDKReason::adExpired, "expired"));
    logger->logError(makeTwirpError("RequestAds", TwirpReason::requestFailed, "offline"));
    logger->logMetric(intMetric(Tolvar_SDKMetricType::adRequestToResponseDurationMs, 5));
    // The timer's flush sends two batches, errors first. Only the adExpired error was queued,
    // because requestFailed is never queued; that is why the log reads "Sending 1 errors".
    loop->runFor(Logger::kFlushInterval);
    ASSERT_EQ(sender->sent.size(), 2u);
    sender->answer(0, false);
    // Failing batch 0, the errors batch, writes "Failed to send errors" once the loop runs its
    // completion.
    loop->runUntilIdle();

    std::vector<std::string> messages;
    for (const LogRecord& record : capture.records()) {
      EXPECT_EQ(record.context, unit) << record.message;
      messages.push_back(record.message);
    }
    // Without ScopedShowPrivateData, both the metric's type and its value are hidden.
    EXPECT_EQ(messages, (std::vector<std::string>{"Error adExpired, <private>", "Error requestFailed, <private>",
                                                  "Metric <private>, <private>", "Sending 1 errors",
                                                  "Sending 1 metrics", "Failed to send errors"}));
  }
}

// Of the nine cases, only no-fill, failed-transfer and non-200 errors stay out of the queue. An
// error holding neither an SDK nor a Twirp error writes no line but is still queued.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerErrorTest,
    ::testing::Values(
        ErrorCase{"NoFillIsLoggedNeverQueued", makeSDKError(SDKReason::adResponseNoFill, "No ads returned"),
                  "Error adResponseNoFill, No ads returned", false},
        ErrorCase{"SDKErrorIsLoggedAndQueued", makeSDKError(SDKReason::adExpired, "expired after 3600 s"),
                  "Error adExpired, expired after 3600 s", true},
        ErrorCase{"EmptyMessageReadsNoMessage", makeSDKError(SDKReason::apiKeyNotProvided, ""),
                  "Error apiKeyNotProvided, <no message>", true},
        ErrorCase{"UndeclaredReasonShowsItsNumber", makeSDKError(static_cast<SDKReason>(9999), "x"),
                  "Error UNRECOGNIZED(9999), x", true},
        // The ad server takes no reports of failed transfers and statuses
        // other than 200: the log line is all that tells of them.
        ErrorCase{"RequestFailedIsLoggedNeverQueued",
                  makeTwirpError("RequestAds", TwirpReason::requestFailed, "Could not connect to server"),
                  "Error requestFailed, Could not connect to server", false},
        ErrorCase{"Non200IsLoggedNeverQueued",
                  makeTwirpError("RequestAds", TwirpReason::responseNon200StatusCode, "Received 500 HTTP response"),
                  "Error responseNon200StatusCode, Received 500 HTTP response", false},
        ErrorCase{"OtherTwirpErrorIsLoggedAndQueued",
                  makeTwirpError("RequestAds", TwirpReason::responseDeserializationFailed, "method: RequestAds"),
                  "Error responseDeserializationFailed, method: RequestAds", true},
        ErrorCase{"TwirpErrorWithoutMessageReadsNoMessage",
                  makeTwirpError("RequestAds", TwirpReason::unknownReason, ""), "Error unknownReason, <no message>",
                  true},
        ErrorCase{"ErrorHoldingNeitherIsQueued", Tolvar_Error(), std::nullopt, true}),
    testing::CaseName());

// The URL in the message is hidden, while the reason shows.
TEST_F(LoggerErrorTest, KeepsTheReasonPublicAndTheMessagePrivate) {
  const auto logger = makeLogger();
  logger->logError(makeSDKError(SDKReason::creativeInvalidClickthroughURL, "https://click.example/?u=42"));
  EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>{"Error creativeInvalidClickthroughURL, <private>"});
}

// With a cap of 20, the 21st error pushes out the 1st, leaving 2 through 21 in order.
TEST_F(LoggerErrorTest, TwentyOneErrorsKeepTheLastTwentyOldestFirst) {
  const auto logger = makeLogger();
  for (int i = 1; i <= 21; ++i) logger->logError(numberedError(i));
  std::vector<Tolvar_Error> expected;
  for (int i = 2; i <= 21; ++i) expected.push_back(numberedError(i));
  EXPECT_EQ(logger->errors().dequeueAll(), expected);
  EXPECT_EQ(logger->maxQueueSize(), 20u);
}

using LoggerMetricTest = testing::ReporterFixture;

// Each value is printed by which value case is set: an int64 as a plain integer, a double with at
// least one decimal (2.0), and nothing set as "<no value>". An undeclared type shows as
// UNRECOGNIZED with its number. All five metrics are queued unchanged and in order.
TEST_F(LoggerMetricTest, LogsEveryMetricAtDebugLevelAndQueuesIt) {
  ScopedShowPrivateData show(sdkLog());
  const auto logger = makeLogger();
  Tolvar_SDKMetric fractional;
  fractional.setType(Tolvar_SDKMetricType::iosStoreKitLoadTimeMs);
  fractional.setValueDouble(1.5);
  // This copies fractional's type and then replaces its value.
  Tolvar_SDKMetric whole = fractional;
  whole.setValueDouble(2.0);
  Tolvar_SDKMetric noValue;
  noValue.setType(Tolvar_SDKMetricType::adShowToDisplayDurationMs);
  const std::vector<Tolvar_SDKMetric> metrics{
      intMetric(Tolvar_SDKMetricType::adRequestToResponseDurationMs, 250), fractional, whole, noValue,
      intMetric(static_cast<Tolvar_SDKMetricType>(77), -3)};

  for (const Tolvar_SDKMetric& metric : metrics) logger->logMetric(metric);

  EXPECT_EQ(lines(LogLevel::debug), (std::vector<std::string>{
                                        "Metric adRequestToResponseDurationMs, valueInt64(250)",
                                        "Metric iosStoreKitLoadTimeMs, valueDouble(1.5)",
                                        "Metric iosStoreKitLoadTimeMs, valueDouble(2.0)",
                                        "Metric adShowToDisplayDurationMs, <no value>",
                                        "Metric UNRECOGNIZED(77), valueInt64(-3)",
                                    }));
  EXPECT_TRUE(lines(LogLevel::error).empty());
  EXPECT_EQ(logger->metrics().dequeueAll(), metrics);
}

}  // namespace
}  // namespace QuorvelAds
