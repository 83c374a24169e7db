// A host's whole road through the process-wide SDK, against the fake ad
// server over loopback: privacy flags, initialisation, the bidding token, an
// ad request and the reports. A program of its own: the shared client reads
// its address once per process. The test environment runs the main loop on
// virtual time (the reporter's 5-second flush is virtual; only the network
// to the fake server is real).
#include <gtest/gtest.h>

#include <memory>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/QVPrivacySettings.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/units/Quorvel.h"
#include "client/ClientTestSupport.h"
#include "support/TestEnvironment.h"
#include "tools/fake-adserver/FakeAdServer.h"
#include "tools/fake-adserver/SDKServerAddress.h"

namespace QuorvelAds {
namespace {

using fake::FakeAdServer;
using fake::FakeAnswer;
using testing::runMainLoopUntil;
using testing::TestEnvironment;

FakeAdServer* server = nullptr;

// Owns the fake ad server for the whole program and points the SDK at it
// before anything makes a remote call.
class FakeServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server = new FakeAdServer;  // lives until the process ends, like the SDK's client
    ASSERT_TRUE(fake::pointSDKAtServer(server->address()));
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FakeServerEnvironment);

Tolvar_AdResponseBatch oneAd() {
  Tolvar_AdResponseBatch batch;
  Tolvar_AdResponse& ad = batch.mutableAdResponses().emplace_back();
  ad.setId("ad-1");
  ad.setHtml("<html>ad</html>");
  ad.setImpressionURL(server->url("/impression/ad-1"));
  return batch;
}

TEST(EndToEndTest, HostSetsFlagsInitialisesReadsTheTokenLoadsAnAdAndReportsArrive) {
  TestEnvironment env;
  QVPrivacySettings::shared().setHasUserConsent(false);
  QVPrivacySettings::shared().setIsGDPRApplicable(true);
  Quorvel::initWithAPIKey("demo-key");

  const std::optional<std::vector<std::uint8_t>> token = base64Decode(Quorvel::biddingToken());
  ASSERT_TRUE(token);
  const std::vector<std::uint8_t> tokenBytes = transportScramble(*token);
  const auto parameters = Tolvar_SDKParameters::fromBytes({reinterpret_cast<const char*>(tokenBytes.data()),
                                                           tokenBytes.size()});
  ASSERT_TRUE(parameters);
  EXPECT_EQ(parameters->apiKey(), "demo-key");
  ASSERT_TRUE(parameters->user().hasConsentV2());
  EXPECT_FALSE(parameters->user().consentV2().value());
  EXPECT_TRUE(parameters->regs().gdpr());

  server->requireAPIKey("demo-key");
  server->setAnswer("RequestAds", FakeAnswer::batch(oneAd()));
  std::optional<Ad> ad;
  int deliveries = 0;
  requestAds("unit-1", 390, 844, [&](std::optional<Ad> delivered, std::optional<Tolvar_Error> error) {
    ++deliveries;
    EXPECT_FALSE(error) << error->debugDescription();
    ad = std::move(delivered);
  });
  runMainLoopUntil([&] { return deliveries > 0; });
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->id, "ad-1");
  ASSERT_EQ(server->callCount("RequestAds"), 1u);
  const fake::ReceivedCall adRequest = server->calls("RequestAds")[0];
  EXPECT_EQ(adRequest.as<Tolvar_AdUnitBatch>()->sdkParameters().apiKey(), "demo-key");

  // A unit's reporter sends what it queued at the next 5-second tick.
  const std::shared_ptr<Logger> reporter = Logger::create("unit-1");
  reporter->setAdResponse(ad->adResponse);
  reporter->logError(makeSDKError(Tolvar_SDKError::Reason::adExpired, "ad was not displayed before it expired"));
  Tolvar_SDKMetric metric;
  metric.setType(Tolvar_SDKMetricType::adRequestToResponseDurationMs);
  metric.setValueInt64(250);
  reporter->logMetric(metric);
  env.advance(std::chrono::seconds(5));
  runMainLoopUntil([&] { return server->callCount("ReportError") == 1 && server->callCount("ReportMetric") == 1; });

  const fake::ReceivedCall errors = server->calls("ReportError")[0];
  EXPECT_EQ(errors.answeredStatus, 200);
  ASSERT_NE(errors.as<Tolvar_ReportErrorRequest>(), nullptr);
  const Tolvar_ReportErrorRequest& errorBatch = *errors.as<Tolvar_ReportErrorRequest>();
  EXPECT_EQ(errorBatch.adUnitExternalID(), "unit-1");
  EXPECT_EQ(errorBatch.adResponse(), ad->adResponse);
  ASSERT_EQ(errorBatch.errors().size(), 1u);
  EXPECT_EQ(errorBatch.errors()[0].sdkError().reason(), Tolvar_SDKError::Reason::adExpired);
  EXPECT_EQ(errorBatch.sdkParameters().apiKey(), "demo-key");
  const fake::ReceivedCall metricCall = server->calls("ReportMetric")[0];
  const Tolvar_MetricBatch* metrics = metricCall.as<Tolvar_MetricBatch>();
  ASSERT_NE(metrics, nullptr);
  ASSERT_EQ(metrics->metrics().size(), 1u);
  EXPECT_EQ(metrics->metrics()[0].valueInt64(), 250);
}

}  // namespace
}  // namespace QuorvelAds
