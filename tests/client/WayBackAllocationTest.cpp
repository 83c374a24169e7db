// Memory that runs out on the way back from the ad server loses no outcome.
// The allocation after the next n fails once, for every n in turn, while the
// answer of a load or of a report goes from the transport's thread
// (unscrambling, decoding, building the ad, posting to the main loop), or
// while the main loop hands it to its caller, who takes it as a unit does
// (a copy of what it keeps first). Each time the caller hears exactly one
// outcome, a failure whenever the failure came (only a report whose own
// completion ran out of memory hears nothing), and nothing escapes into the
// run loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/core/TolvarReportSender.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "platform/support/HoldingTransport.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::HoldingTransport;

constexpr long kMostAllocationsTried = 5000;
const std::string kAddress = "http://ads.test";

enum class Call { load, report };
enum class Side { transportThread, mainLoop };

// What a caller heard: a load's ad or error, or whether a report was taken.
struct Heard {
  std::optional<Ad> ad;
  std::optional<Tolvar_Error> error;
  std::optional<bool> reportTaken;
};

// The answer of "RequestAds" with one ad, as the server sends it.
std::vector<std::uint8_t> answerWithAnAd() {
  Tolvar_AdResponseBatch batch;
  Tolvar_AdResponse& response = batch.mutableAdResponses().emplace_back();
  response.setId("ad-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setHtml("<html>" + std::string(4096, 'a') + "</html>");
  response.setImpressionURL(kAddress + "/impression/1");
  response.setExpirationSeconds(3600);
  const std::string scrambled = transportScramble(batch.serializedBytes());
  return {scrambled.begin(), scrambled.end()};
}

class WayBackAllocationTest : public ::testing::Test {
 protected:
  // Makes the call, then ends its transfer with the server's answer on a
  // thread of its own, as the curl transport does, with the allocation after
  // the next n on `side` failing once; then runs the main loop. Gives whether
  // the failure came.
  bool run(Call call, Side side, long n, std::vector<Heard>& heard) {
    const std::string url =
        kAddress + std::string(TolvarClient::kBasePath) + (call == Call::load ? "RequestAds" : "ReportError");
    if (call == Call::load) {
      requestAds(client, "unit-1", 320, 50, [&heard](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
        Heard taken{ad, error, std::nullopt};
        heard.push_back(std::move(taken));
      });
    } else {
      delivery->reportErrors({makeSDKError(Tolvar_SDKError::Reason::adExpired, "expired")}, Tolvar_SDKParameters(),
                             "unit-1", std::nullopt, [&heard](bool taken) {
                               heard.push_back(Heard{std::nullopt, std::nullopt, taken});
                             });
    }
    HTTPCompletion finish = transport->answered(url);
    HTTPResult answer = HoldingTransport::ok(url, call == Call::load ? answerWithAnAd() : std::vector<std::uint8_t>{});

    bool failureCame = false;
    std::thread worker([&] {
      if (side == Side::transportThread) testing::failOneAllocationAfter(n);
      deliverResult(finish, std::move(answer));
      failureCame = side == Side::transportThread && !testing::allocationFailureArmed();
      testing::failAllocationAfter(-1);
    });
    worker.join();
    if (side == Side::mainLoop) testing::failOneAllocationAfter(n);
    EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    if (side == Side::mainLoop) failureCame = !testing::allocationFailureArmed();
    testing::failAllocationAfter(-1);
    return failureCame;
  }

  testing::TestEnvironment environment;
  std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
  APIKeyStore keys;
  TolvarClient client{TolvarClient::Configuration{kAddress, &keys, transport, [](Tolvar_Error) {}}};
  std::shared_ptr<ReportDelivery> delivery = std::make_shared<ReportDelivery>(
      std::make_shared<TolvarReportSender>(&client), EventLoop::main().shared_from_this());
};

TEST_F(WayBackAllocationTest, EveryAllocationThatFailsOnTheWayBackEndsInAnOutcomeTheCallerHears) {
  keys.storeUnlessSet("k-123");
  struct Case {
    std::string name;
    Call call;
    Side side;
  };
  const std::vector<Case> cases = {
      {"load, on the transport's thread", Call::load, Side::transportThread},
      {"load, on the main loop", Call::load, Side::mainLoop},
      {"report, on the transport's thread", Call::report, Side::transportThread},
      {"report, on the main loop", Call::report, Side::mainLoop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long n = 0;
    for (; n < kMostAllocationsTried; ++n) {
      SCOPED_TRACE(n);
      std::vector<Heard> heard;
      const bool failureCame = run(c.call, c.side, n, heard);
      if (c.call == Call::report) {
        // A report's own completion that runs out of memory on the main loop
        // loses that outcome; any other failure is heard as one.
        if (failureCame && c.side == Side::mainLoop) {
          EXPECT_TRUE(heard.empty());
        } else {
          ASSERT_EQ(heard.size(), 1u);
          EXPECT_EQ(heard[0].reportTaken, !failureCame);
        }
      } else {
        ASSERT_EQ(heard.size(), 1u);
        if (failureCame) {
          EXPECT_FALSE(heard[0].ad);
          ASSERT_TRUE(heard[0].error);
          const Tolvar_TwirpError& error = heard[0].error->twirpError();
          EXPECT_EQ(error.method(), "RequestAds");
          EXPECT_EQ(error.reason(), Tolvar_TwirpError::Reason::unknownReason);
          EXPECT_EQ(error.message(), "out of memory");
        } else {
          EXPECT_TRUE(heard[0].ad);
          EXPECT_FALSE(heard[0].error);
        }
      }
      // Past the last allocation of the way back: the outcome went through.
      if (!failureCame) break;
    }
    EXPECT_GT(n, 0) << "no allocation on the way back failed";
    EXPECT_LT(n, kMostAllocationsTried);
  }
}

}  // namespace
}  // namespace QuorvelAds
