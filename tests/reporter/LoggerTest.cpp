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
  std::optional<std::string> errorLine;  // with private data shown
  bool queued;
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class LoggerErrorTest : public testing::ReporterFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LoggerErrorTest, LogsAndQueuesByKindAndReason) {
  ScopedShowPrivateData show(sdkLog());
  const auto logger = makeLogger();
  logger->logError(GetParam().error);

  const std::vector<std::string> expectedLines =
      GetParam().errorLine ? std::vector<std::string>{*GetParam().errorLine} : std::vector<std::string>{};
  EXPECT_EQ(lines(LogLevel::error), expectedLines);
  EXPECT_TRUE(lines(LogLevel::debug).empty());
  const std::vector<Tolvar_Error> expectedQueue =
      GetParam().queued ? std::vector<Tolvar_Error>{GetParam().error} : std::vector<Tolvar_Error>{};
  EXPECT_EQ(logger->errors().dequeueAll(), expectedQueue);
}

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
        ErrorCase{"RequestFailedLeavesNoTrace", makeTwirpError("ReportError", TwirpReason::requestFailed, "offline"),
                  std::nullopt, false},
        ErrorCase{"Non200LeavesNoTrace",
                  makeTwirpError("RequestAds", TwirpReason::responseNon200StatusCode, "Received 500 HTTP response"),
                  std::nullopt, false},
        ErrorCase{"OtherTwirpErrorIsQueuedSilently",
                  makeTwirpError("RequestAds", TwirpReason::responseDeserializationFailed, "method: RequestAds"),
                  std::nullopt, true},
        ErrorCase{"ErrorHoldingNeitherIsQueued", Tolvar_Error(), std::nullopt, true}),
    testing::CaseName());

TEST_F(LoggerErrorTest, KeepsTheReasonPublicAndTheMessagePrivate) {
  const auto logger = makeLogger();
  logger->logError(makeSDKError(SDKReason::creativeInvalidClickthroughURL, "https://click.example/?u=42"));
  EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>{"Error creativeInvalidClickthroughURL, <private>"});
}

TEST_F(LoggerErrorTest, TwentyOneErrorsKeepTheLastTwentyOldestFirst) {
  const auto logger = makeLogger();
  for (int i = 1; i <= 21; ++i) logger->logError(numberedError(i));
  std::vector<Tolvar_Error> expected;
  for (int i = 2; i <= 21; ++i) expected.push_back(numberedError(i));
  EXPECT_EQ(logger->errors().dequeueAll(), expected);
  EXPECT_EQ(logger->maxQueueSize(), 20u);
}

using LoggerMetricTest = testing::ReporterFixture;

TEST_F(LoggerMetricTest, LogsEveryMetricAtDebugLevelAndQueuesIt) {
  ScopedShowPrivateData show(sdkLog());
  const auto logger = makeLogger();
  Tolvar_SDKMetric fractional;
  fractional.setType(Tolvar_SDKMetricType::iosStoreKitLoadTimeMs);
  fractional.setValueDouble(1.5);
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
