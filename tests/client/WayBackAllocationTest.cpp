// Memory that runs out on a load's or a report's way to the ad server and
// back loses no outcome and says why. The allocation after the next n fails,
// that one alone or every one from it on, for every n in turn: while the
// main loop sends the request (the batch, the session's places, the
// hand-over to the transport); while the answer goes from the transport's
// thread (unscrambling, decoding, building the ad, posting to the main loop);
// or while the main loop hands it to its caller, who takes it as a unit does
// (a copy of what it keeps first). Each time the caller hears exactly one
// outcome, a failure whenever the failure came on the way back (only a
// report whose own completion ran out of memory hears nothing), a load's
// saying "out of memory", and nothing escapes into the run loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
  bool run(Call call, Side side, testing::AllocationFailure mode, long n, std::vector<Heard>& heard) {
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
      if (side == Side::transportThread) testing::armAllocationFailure(mode, n);
      deliverResult(finish, std::move(answer));
      if (side == Side::transportThread) failureCame = testing::disarmAllocationFailure();
    });
    worker.join();
    if (side == Side::mainLoop) testing::armAllocationFailure(mode, n);
    EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    if (side == Side::mainLoop) failureCame = testing::disarmAllocationFailure();
    return failureCame;
  }

  testing::TestEnvironment environment;
  std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
  APIKeyStore keys;
  TolvarClient client{TolvarClient::Configuration{kAddress, &keys, transport, [](Tolvar_Error) {}}};
  std::shared_ptr<ReportDelivery> delivery = std::make_shared<ReportDelivery>(
      std::make_shared<TolvarReportSender>(&client), EventLoop::main().shared_from_this());
};

// A load that failed for want of memory says so: the ad server's call's
// out-of-memory failure, or, when memory was short even for that, the
// failure the load made in advance.
void expectOutOfMemory(const Heard& heard) {
  EXPECT_FALSE(heard.ad);
  ASSERT_TRUE(heard.error);
  const Tolvar_Error& error = *heard.error;
  if (error.error().currentCase() == Tolvar_Error::OneOf_Error::Case::twirpError) {
    EXPECT_EQ(error.twirpError().method(), "RequestAds");
    EXPECT_EQ(error.twirpError().reason(), Tolvar_TwirpError::Reason::unknownReason);
    EXPECT_EQ(error.twirpError().message(), "out of memory");
  } else {
    EXPECT_EQ(error.sdkError().reason(), Tolvar_SDKError::Reason::unexpectedAdLoadError);
    EXPECT_EQ(error.sdkError().message(), "out of memory");
  }
}

const char* modeName(testing::AllocationFailure mode) {
  return mode == testing::AllocationFailure::once ? "once" : "from then on";
}

TEST_F(WayBackAllocationTest, EveryAllocationThatFailsOnTheWayBackEndsInAnOutcomeTheCallerHears) {
  keys.storeUnlessSet("k-123");
  struct Case {
    std::string name;
    Call call;
    Side side;
    testing::AllocationFailure mode;
  };
  // Memory that stays short on the transport's thread, where a load's
  // answer is read and posted; on the main loop the caller's own take,
  // which copies what it keeps, would be what fails.
  const std::vector<Case> cases = {
      {"load, on the transport's thread, once", Call::load, Side::transportThread, testing::AllocationFailure::once},
      {"load, on the transport's thread, from then on", Call::load, Side::transportThread,
       testing::AllocationFailure::fromThenOn},
      {"load, on the main loop, once", Call::load, Side::mainLoop, testing::AllocationFailure::once},
      {"report, on the transport's thread, once", Call::report, Side::transportThread,
       testing::AllocationFailure::once},
      {"report, on the main loop, once", Call::report, Side::mainLoop, testing::AllocationFailure::once},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      std::vector<Heard> heard;
      const bool failureCame = run(c.call, c.side, c.mode, n, heard);
      if (c.call == Call::report) {
        // A report's own completion that runs out of memory on the main
        // loop loses that outcome; any other failure is heard as one.
        if (failureCame && c.side == Side::mainLoop) {
          EXPECT_TRUE(heard.empty());
        } else if (heard.size() == 1u) {
          EXPECT_EQ(heard[0].reportTaken, !failureCame);
        } else {
          ADD_FAILURE() << heard.size() << " outcomes";
        }
      } else if (heard.size() != 1u) {
        ADD_FAILURE() << heard.size() << " outcomes";
      } else if (failureCame) {
        expectOutOfMemory(heard[0]);
      } else {
        EXPECT_TRUE(heard[0].ad);
        EXPECT_FALSE(heard[0].error);
      }
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0) << "no allocation on the way back failed";
    std::printf("way back, %s: %ld runs\n", c.name.c_str(), runs);
  }
}

// A load that runs out of memory on its way there (the main loop's request:
// the batch, the session and its places, the hand-over to the transport),
// with one allocation failed, or every one from it on while the request is
// made, fails once and says "out of memory", never the transport's "An
// unknown error occurred.": the ad server reads the reason, the host the
// log line. A load that went through hears its ad.
TEST_F(WayBackAllocationTest, ALoadThatRunsOutOfMemoryOnItsWayThereSaysSo) {
  keys.storeUnlessSet("k-123");
  const std::string url = kAddress + std::string(TolvarClient::kBasePath) + "RequestAds";
  for (const testing::AllocationFailure mode :
       {testing::AllocationFailure::once, testing::AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(modeName(mode));
    const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      std::vector<Heard> heard;
      heard.reserve(4);
      AdLoadCompletion completion([&heard](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
        heard.push_back(Heard{std::move(ad), std::move(error), std::nullopt});
      });
      testing::armAllocationFailure(mode, n);
      try {
        requestAds(client, "unit-1", 320, 50, std::move(completion));
      } catch (const std::bad_alloc&) {
        // The load's start was dropped: it ends all the same.
      }
      const bool failureCame = testing::disarmAllocationFailure();
      if (transport->inFlight(url) > 0) {
        HTTPCompletion finish = transport->answered(url);
        std::thread worker([&] { deliverResult(finish, HoldingTransport::ok(url, answerWithAnAd())); });
        worker.join();
      }
      // A transfer refused on its way ends on the client's queue.
      EXPECT_TRUE(EventLoop::main().runUntil([&] { return !heard.empty(); }, std::chrono::seconds(10)));
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      if (heard.size() != 1u) {
        ADD_FAILURE() << heard.size() << " outcomes";
      } else if (failureCame && !heard[0].ad) {
        expectOutOfMemory(heard[0]);
      } else {
        EXPECT_TRUE(heard[0].ad);
      }
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0);
    std::printf("way there, %s: %ld runs\n", modeName(mode), runs);
  }
}

}  // namespace
}  // namespace QuorvelAds
