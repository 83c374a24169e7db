// Report delivery over real HTTP to the fake ad server, through the SDK's
// process-wide client. A program of its own: the client reads its address
// once per process. The test environment runs the main loop on virtual time,
// so the 5-second flush is virtual and only the network waits are real
// (bounded).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb.h"
#include "QuorvelAds/units/Quorvel.h"
#include "ReporterFixture.h"
#include "client/ClientTestSupport.h"
#include "support/FakeDevicePlatform.h"
#include "support/TestEnvironment.h"
#include "tools/fake-adserver/FakeAdServer.h"
#include "tools/fake-adserver/SDKServerAddress.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using fake::FakeAdServer;
using fake::FakeAnswer;
using testing::intMetric;
using testing::runMainLoopUntil;
using testing::TestEnvironment;

FakeAdServer* server = nullptr;

// One fake server for the program, the SDK pointed at it before any remote
// call.
class FakeServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server = new FakeAdServer;  // lives as long as the SDK's client: the whole process
    ASSERT_TRUE(fake::pointSDKAtServer(server->address()));
    // Every call the server records wakes a main loop that waits for it.
    server->onCall([](const fake::ReceivedCall&) { EventLoop::main().post([] {}); });
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FakeServerEnvironment);

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ReportLoopbackTest : public ::testing::Test {
 protected:
  std::size_t calls(const char* method) const { return server->callCount(method); }

  TestEnvironment env;  // first: the other members may use the platform

  ScopedLogCapture capture{sdkLog()};
  const std::size_t errorCallsBefore = server->callCount("ReportError");
  const std::size_t metricCallsBefore = server->callCount("ReportMetric");
};

// The shared reporter: first used off the main thread, its timer still runs
// on the main loop; the device error raised while its own record is built
// reaches it once it exists.
TEST_F(ReportLoopbackTest, SharedReporterFlushesOnTheMainLoopAndKeepsErrorsOfItsOwnCreation) {
  env.device().monitorAvailable = false;
  std::thread([] { Logger::shared(); }).join();
  env.device().monitorAvailable = true;

  EXPECT_TRUE(contains(capture.messages(), "Error reachabilityInitializationFailed, <private>"));
  env.advance(5s);
  runMainLoopUntil([&] { return calls("ReportError") > errorCallsBefore; });

  const fake::ReceivedCall call = server->calls("ReportError").back();
  ASSERT_NE(call.as<Tolvar_ReportErrorRequest>(), nullptr);
  const Tolvar_ReportErrorRequest& batch = *call.as<Tolvar_ReportErrorRequest>();
  EXPECT_EQ(batch.adUnitExternalID(), "");
  EXPECT_FALSE(batch.hasAdResponse());
  EXPECT_EQ(batch.errors(), std::vector<Tolvar_Error>{
                                makeSDKError(Tolvar_SDKError::Reason::reachabilityInitializationFailed, "")});
  EXPECT_EQ(Logger::shared().errors().size(), 0u);
}

// A unit's reporter made before the key is stored: its record keeps the
// empty key, while each call's header carries the key stored by then.
TEST_F(ReportLoopbackTest, FlushAfterFiveVirtualSecondsSendsErrorsThenMetrics) {
  const std::string keyAtCreation = storedAPIKey();
  const std::shared_ptr<Logger> reporter = Logger::create("unit-1");
  Quorvel::initWithAPIKey("reporter-key");
  Tolvar_AdResponse ad;
  ad.setId("ad-1");
  reporter->setAdResponse(ad);
  reporter->logError(makeSDKError(Tolvar_SDKError::Reason::adExpired, "expired"));
  reporter->logMetric(intMetric(Tolvar_SDKMetricType::adRequestToResponseDurationMs, 250));
  capture.clear();

  env.advance(4999ms);
  EXPECT_EQ(calls("ReportError"), errorCallsBefore);
  env.advance(1ms);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Sending 1 errors", "Sending 1 metrics"}));
  runMainLoopUntil([&] {
    return calls("ReportError") == errorCallsBefore + 1 && calls("ReportMetric") == metricCallsBefore + 1;
  });

  const fake::ReceivedCall errors = server->calls("ReportError").back();
  EXPECT_EQ(errors.answeredStatus, 200);
  EXPECT_EQ(errors.header("QV-API-Key"), storedAPIKey());
  ASSERT_NE(errors.as<Tolvar_ReportErrorRequest>(), nullptr);
  const Tolvar_ReportErrorRequest& errorBatch = *errors.as<Tolvar_ReportErrorRequest>();
  EXPECT_EQ(errorBatch.sdkParameters(), reporter->sdkParams());
  EXPECT_EQ(errorBatch.sdkParameters().apiKey(), keyAtCreation);
  EXPECT_EQ(errorBatch.adUnitExternalID(), "unit-1");
  EXPECT_EQ(errorBatch.adResponse(), ad);
  EXPECT_EQ(errorBatch.errors(), std::vector<Tolvar_Error>{makeSDKError(Tolvar_SDKError::Reason::adExpired, "expired")});

  // The same body read by stock libprotobuf, so that a fault shared by our
  // encoder and our decoder cannot hide.
  const fake::ReceivedCall metrics = server->calls("ReportMetric").back();
  tolvar::MetricBatch stock;
  ASSERT_TRUE(stock.ParseFromString(transportScramble(metrics.body)));
  EXPECT_EQ(stock.ad_unit_external_id(), "unit-1");
  EXPECT_EQ(stock.ad_response().id(), "ad-1");
  ASSERT_EQ(stock.metrics_size(), 1);
  EXPECT_EQ(stock.metrics(0).type(), tolvar::AD_REQUEST_TO_RESPONSE_DURATION_MS);
  EXPECT_EQ(stock.metrics(0).value_int64(), 250);

  // Both succeeded: nothing comes back, nothing is logged.
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(reporter->errors().size() + reporter->metrics().size(), 0u);
  EXPECT_FALSE(contains(capture.messages(), "Failed to send errors"));
  EXPECT_FALSE(contains(capture.messages(), "Failed to send metrics"));
}

TEST_F(ReportLoopbackTest, FailedBatchIsPutBackAndGoesWithTheNextTick) {
  const std::shared_ptr<Logger> reporter = Logger::create("unit-2");
  server->enqueueAnswer("ReportMetric", FakeAnswer::status(500, "try later"));
  reporter->logMetric(intMetric(Tolvar_SDKMetricType::adResponseToShowDurationMs, 1));
  reporter->logMetric(intMetric(Tolvar_SDKMetricType::adShowToDisplayDurationMs, 2));

  env.advance(5s);
  runMainLoopUntil([&] { return reporter->metrics().size() == 2; });
  EXPECT_TRUE(contains(capture.messages(), "Failed to send metrics"));
  EXPECT_EQ(server->calls("ReportMetric").back().answeredStatus, 500);

  env.advance(5s);
  runMainLoopUntil([&] { return calls("ReportMetric") == metricCallsBefore + 2; });
  const fake::ReceivedCall retry = server->calls("ReportMetric").back();
  EXPECT_EQ(retry.answeredStatus, 200);
  ASSERT_NE(retry.as<Tolvar_MetricBatch>(), nullptr);
  EXPECT_EQ(retry.as<Tolvar_MetricBatch>()->metrics(),
            (std::vector<Tolvar_SDKMetric>{intMetric(Tolvar_SDKMetricType::adResponseToShowDurationMs, 1),
                                           intMetric(Tolvar_SDKMetricType::adShowToDisplayDurationMs, 2)}));
  EXPECT_EQ(calls("ReportError"), errorCallsBefore);
}

TEST_F(ReportLoopbackTest, ReleaseFlushesOnce) {
  std::shared_ptr<Logger> reporter = Logger::create("unit-3");
  reporter->logError(makeSDKError(Tolvar_SDKError::Reason::videoFailedToPlay, "decoder"));
  reporter->logMetric(intMetric(Tolvar_SDKMetricType::adDisplayToClickDurationMs, 40));
  server->enqueueAnswer("ReportError", FakeAnswer::status(500));
  env.advance(1s);

  reporter.reset();
  runMainLoopUntil([&] {
    return calls("ReportError") == errorCallsBefore + 1 && calls("ReportMetric") == metricCallsBefore + 1;
  });
  EXPECT_EQ(server->calls("ReportError").back().as<Tolvar_ReportErrorRequest>()->adUnitExternalID(), "unit-3");
  EXPECT_EQ(server->calls("ReportMetric").back().as<Tolvar_MetricBatch>()->adUnitExternalID(), "unit-3");

  // No timer is left, and the failed last batch is neither logged nor kept.
  env.advance(20s);
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(calls("ReportError"), errorCallsBefore + 1);
  EXPECT_EQ(calls("ReportMetric"), metricCallsBefore + 1);
  EXPECT_FALSE(contains(capture.messages(), "Failed to send errors"));
}

}  // namespace
}  // namespace QuorvelAds
