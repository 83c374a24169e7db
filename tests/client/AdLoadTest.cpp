// Loading an ad: requestAds against the fake ad server over loopback, and
// the Ad built from a batch. Every result arrives once, on the main run loop.
#include "QuorvelAds/core/AdLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb.h"
#include "client/ClientTestSupport.h"
#include "tools/fake-adserver/FakeAdServer.h"

namespace QuorvelAds {
namespace {

using fake::FakeAdServer;
using fake::FakeAnswer;
using testing::runMainLoopUntil;
using Reason = Tolvar_SDKError::Reason;

// What a completion received, and how often.
struct Delivery {
  // Each call of the returned completion counts itself and overwrites the recorded thread, ad and
  // error, so a second delivery shows as a count above one rather than being lost. The lambda
  // captures `this`, so the Delivery must stay alive and in place until the load has delivered.
  AdLoadCompletion completion() {
    return [this](std::optional<Ad> delivered, std::optional<Tolvar_Error> failure) {
      ++count;
      onMainThread = isMainThread();
      ad = std::move(delivered);
      error = std::move(failure);
    };
  }
  // Number of times the completion ran; a correct load makes it exactly 1.
  int count = 0;
  bool onMainThread = false;
  // Exactly one of ad and error is expected to be set after a delivery.
  std::optional<Ad> ad;
  std::optional<Tolvar_Error> error;
};

// An HTML response with a loopback impression URL and an expiry of 3600 seconds; later checks
// compare against this markup and URL text.
Tolvar_AdResponse htmlAd(std::string id) {
  Tolvar_AdResponse response;
  response.setId(std::move(id));
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setLogicalSize(Rtb_LogicalSize::l320X480);
  response.setHtml("<html>ad</html>");
  response.setImpressionURL("http://127.0.0.1/impression/1");
  response.setExpirationSeconds(3600);
  return response;
}

// Keeps the responses in the given order, which matters because the ad is built from the first
// one.
Tolvar_AdResponseBatch batchOf(std::vector<Tolvar_AdResponse> responses) {
  Tolvar_AdResponseBatch batch;
  batch.setAdResponses(std::move(responses));
  return batch;
}

// Each case gets a fresh fake server, an empty key store and a client aimed at the server. Members
// are built in declaration order, so server and keys exist before the client reads
// server.address() and &keys, and they outlive it on teardown.
class RequestAdsTest : public ::testing::Test {
 protected:
  // Requests an ad and runs the main loop until the result is there.
  Delivery request(double width = 390.7, double height = 844.2) {
    // After the wait, runUntilIdle drains whatever is still queued, so a second delivery would
    // show in the count check that follows.
    Delivery delivery;
    // The count must still be zero when requestAds returns, even for failures known before
    // sending, such as a missing key. The default sizes carry fractions so that the sent slot
    // shows what is done to them.
    requestAds(client, "unit-1", width, height, delivery.completion());
    EXPECT_EQ(delivery.count, 0) << "delivered before requestAds returned";
    runMainLoopUntil([&] { return delivery.count > 0; });
    EventLoop::main().runUntilIdle();
    EXPECT_EQ(delivery.count, 1);
    EXPECT_TRUE(delivery.onMainThread);
    return delivery;
  }

  FakeAdServer server;
  APIKeyStore keys;
  std::vector<Tolvar_Error> deviceErrors;
  // The device-error callback only collects, so a case can inspect what the client reported.
  TolvarClient client{TolvarClient::Configuration{server.address(), &keys, nullptr,
                                                  [this](Tolvar_Error error) { deviceErrors.push_back(error); }}};
};

// With an empty key store the failure is apiKeyNotProvided with an empty message, and the server
// sees no call at all.
TEST_F(RequestAdsTest, WithoutAKeyNothingIsSentAndTheFailureArrivesLater) {
  const Delivery delivery = request();
  EXPECT_FALSE(delivery.ad);
  ASSERT_TRUE(delivery.error);
  EXPECT_EQ(delivery.error->sdkError().reason(), Reason::apiKeyNotProvided);
  EXPECT_EQ(delivery.error->sdkError().message(), "");
  EXPECT_TRUE(server.calls().empty());
}

TEST_F(RequestAdsTest, WithAKeyTheServerSeesTheBatchAndTheAdComesBack) {
  keys.storeUnlessSet("k-123");
  const Tolvar_AdResponse served = htmlAd("ad-1");
  server.setAnswer("RequestAds", FakeAnswer::batch(batchOf({served})));
  // The two clock reads bracket the request, so the batch's `at` stamp must be taken during it, in
  // wall milliseconds.
  const std::int64_t before = EventLoop::main().clock().wallMilliseconds();
  const Delivery delivery = request();
  const std::int64_t after = EventLoop::main().clock().wallMilliseconds();

  ASSERT_FALSE(delivery.error) << delivery.error->debugDescription();
  ASSERT_TRUE(delivery.ad);
  EXPECT_EQ(delivery.ad->adResponse, served);
  EXPECT_EQ(delivery.ad->html, "<html>ad</html>");

  const std::vector<fake::ReceivedCall> calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  const Tolvar_AdUnitBatch* sent = calls[0].as<Tolvar_AdUnitBatch>();
  ASSERT_NE(sent, nullptr);
  EXPECT_TRUE(UUID::parse(sent->id()));
  EXPECT_GE(sent->at(), before);
  EXPECT_LE(sent->at(), after);
  EXPECT_EQ(sent->adUnitExternalIds(), std::vector<std::string>{"unit-1"});
  ASSERT_EQ(sent->adSlotSizes().size(), 1u);
  // The defaults 390.7 and 844.2 arrive as 390 and 844: the fractional parts are dropped.
  EXPECT_EQ(sent->adSlotSizes()[0].width(), 390);
  EXPECT_EQ(sent->adSlotSizes()[0].height(), 844);
  EXPECT_FALSE(sent->isHeaderBidding());
  EXPECT_EQ(sent->mediator(), Tolvar_Mediator::unknownMediator);
  EXPECT_EQ(sent->sdkParameters().apiKey(), "k-123");
  EXPECT_TRUE(sent->sdkParameters().hasDevice());
  EXPECT_EQ(calls[0].header("QV-API-Key"), "k-123");

  // Applying transportScramble to the raw body yields bytes that stock libprotobuf parses, and
  // they agree with what the fake server decoded.
  tolvar::AdUnitBatch stock;
  ASSERT_TRUE(stock.ParseFromString(transportScramble(calls[0].body)));
  EXPECT_EQ(stock.id(), sent->id());
  EXPECT_EQ(stock.ad_slot_sizes(0).width(), 390);
  EXPECT_EQ(stock.sdk_parameters().api_key(), "k-123");
  EXPECT_EQ(stock.sdk_parameters().device().os(), sent->sdkParameters().device().os());
}

// Without a key the process-wide request neither makes the shared client nor
// reads its address: an SDK bundle without "TOLVAR_ADDRESS", whose read would
// stop the process, does no harm. In a fresh process (the "threadsafe" death
// test style runs the case anew), so that no earlier case made the client.
TEST(RequestAdsWithoutKeyTest, NeitherMakesTheSharedClientNorReadsItsAddress) {
  // The threadsafe style re-runs the test binary for this one case, so no earlier case can already
  // have made the shared client.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only when apiKeyNotProvided arrives; a read of the missing address would
  // stop the child instead and fail the exit-code check.
  EXPECT_EXIT(
      {
        const testing::TestBundle withoutAddress("<key>CFBundleShortVersionString</key><string>1.0.0</string>");
        Bundle::overrideSDKBundle(withoutAddress.shared());
        std::optional<Tolvar_Error> error;
        requestAds("unit-1", 320, 50, [&](std::optional<Ad>, std::optional<Tolvar_Error> failure) { error = failure; });
        EventLoop::main().runUntil([&] { return error.has_value(); }, testing::kRealWaitLimit);
        std::exit(error && error->sdkError().reason() == Reason::apiKeyNotProvided ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RequestAdsTest, TheAdUnitIdentifierIsMadeValidUTF8BeforeItIsSent) {
  keys.storeUnlessSet("k");
  Delivery delivery;
  // 0xFF is not valid UTF-8. The expected identifier replaces it with EF BF BD, the three-byte
  // UTF-8 encoding of U+FFFD, the replacement character.
  requestAds(client, "unit-\xFF", 320, 50, delivery.completion());
  // The outcome of the load does not matter here, only what reached the server, so request() and
  // its checks are bypassed.
  runMainLoopUntil([&] { return delivery.count > 0; });
  const std::vector<fake::ReceivedCall> calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The server could decode the batch.
  const Tolvar_AdUnitBatch* sent = calls[0].as<Tolvar_AdUnitBatch>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->adUnitExternalIds(), std::vector<std::string>{"unit-\xEF\xBF\xBD"});
}

TEST_F(RequestAdsTest, SlotSizesThatAreNotFiniteAreSentAsZero) {
  keys.storeUnlessSet("k");
  // A NaN width and an infinite height both arrive as 0.
  request(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
  const std::vector<fake::ReceivedCall> calls = server.calls();
  ASSERT_EQ(calls.size(), 1u);
  const Tolvar_AdSlotSize& slot = calls[0].as<Tolvar_AdUnitBatch>()->adSlotSizes()[0];
  EXPECT_EQ(slot.width(), 0);
  EXPECT_EQ(slot.height(), 0);
}

TEST_F(RequestAdsTest, FailuresArriveOnceAndA403WritesTheAuthenticationHint) {
  keys.storeUnlessSet("k-secret-123");
  struct Case {
    std::string name;
    FakeAnswer answer;
    std::string expectedMessage;
    bool authenticationHint;
  };
  // The third case returns status 500 with a body that reads like a 403 message. It must not
  // trigger the hint, so only the status counts, not the text.
  const std::vector<Case> cases = {
      {"403 with a body", FakeAnswer::status(403, "invalid key"), "Received 403 HTTP response: invalid key", true},
      {"403 with an empty body", FakeAnswer::status(403), "Received 403 HTTP response: ", true},
      {"4030 is not 403", FakeAnswer::status(500, "Received 403 HTTP response"),
       "Received 500 HTTP response: Received 403 HTTP response", false},
      {"200 with an empty batch", FakeAnswer::emptyBody(), "No ads returned", false},
  };
  // Private values are shown in the log for every round, which makes the check that the key never
  // appears meaningful.
  ScopedShowPrivateData showPrivate(sdkLog());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log(sdkLog());
    // enqueueAnswer supplies one answer per round, so each case meets only its own answer.
    server.enqueueAnswer("RequestAds", c.answer);
    const Delivery delivery = request();
    EXPECT_FALSE(delivery.ad);
    ASSERT_TRUE(delivery.error);
    // Depending on the failure, the message sits either in the twirpError or in the sdkError case
    // of the error.
    const std::string message = delivery.error->error().currentCase() == Tolvar_Error::OneOf_Error::Case::twirpError
                                    ? delivery.error->twirpError().message()
                                    : delivery.error->sdkError().message();
    EXPECT_EQ(message, c.expectedMessage);
    const auto lines = log.messages();
    // The authentication hint is logged exactly once for each 403 and never for other failures.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error authentication: Check API key"),
              c.authenticationHint ? 1 : 0);
    for (const std::string& line : lines) EXPECT_EQ(line.find("k-secret-123"), std::string::npos) << line;
  }
}

// The lines of a failed call that name the address called.
std::vector<LogRecord> addressLines(const ScopedLogCapture& log) {
  // Keeps only the records whose message starts with "Ad request to ", in the order they were
  // captured.
  std::vector<LogRecord> lines = log.records();
  std::erase_if(lines, [](const LogRecord& line) { return !line.message.starts_with("Ad request to "); });
  return lines;
}

TEST_F(RequestAdsTest, AFailedCallNamesTheUnitAndTheAddressItCalledInTheClear) {
  keys.storeUnlessSet("k-secret-123");
  // The logged address is the server's address followed by the RequestAds twirp path.
  const std::string called = server.address() + "/twirp/tolvar.Tolvar/RequestAds";
  struct Case {
    std::string name;
    FakeAnswer answer;
    // The line; none for an answer that is no failed call.
    std::optional<std::string> line;
  };
  // A 200 answer with an empty body is no fill rather than a failed call, so it logs no address
  // line.
  const std::vector<Case> cases = {
      {"a status other than 200", FakeAnswer::status(503, "down"),
       "Ad request to " + called + " failed: responseNon200StatusCode"},
      {"an answer that does not decode", FakeAnswer::undecodable(),
       "Ad request to " + called + " failed: responseDeserializationFailed"},
      {"no fill", FakeAnswer::emptyBody(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log(sdkLog());
    server.enqueueAnswer("RequestAds", c.answer);
    request();
    const std::vector<LogRecord> lines = addressLines(log);
    ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
    if (c.line) {
      // The line is logged at error level, and its context is the ad unit identifier.
      EXPECT_EQ(lines[0].level, LogLevel::error);
      EXPECT_EQ(lines[0].context, "unit-1");
      EXPECT_EQ(lines[0].message, *c.line);
    }
    // No private-data switch is on here, yet the address still appears while the key never does.
    for (const std::string& line : log.messages()) EXPECT_EQ(line.find("k-secret-123"), std::string::npos) << line;
  }

  // Nobody listens at the address: the transfer itself fails.
  std::string closed;
  {
    // The server is destroyed when this scope ends, leaving an address where nothing listens.
    FakeAdServer gone;
    closed = gone.address();
  }
  // This client has no device-error callback.
  TolvarClient unreachable{TolvarClient::Configuration{closed, &keys, nullptr, nullptr}};
  ScopedLogCapture log(sdkLog());
  Delivery delivery;
  requestAds(unreachable, "unit-2", 320, 50, delivery.completion());
  runMainLoopUntil([&] { return delivery.count > 0; });
  ASSERT_TRUE(delivery.error);
  // When the transfer itself fails, the error is a twirpError with reason requestFailed, and the
  // same address line is logged with the reason name.
  EXPECT_EQ(delivery.error->twirpError().reason(), Tolvar_TwirpError::Reason::requestFailed);
  const std::vector<LogRecord> lines = addressLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].context, "unit-2");
  EXPECT_EQ(lines[0].message, "Ad request to " + closed + "/twirp/tolvar.Tolvar/RequestAds failed: requestFailed");
}

// Only the first of the three responses is used. Its creative type, size, wrapped skip delay of
// 5.5, reward and expiry of -1 are carried over unchanged, and vast and native stay default
// because only HTML markup was set.
TEST(AdFromBatchTest, FirstResponseBecomesTheAd) {
  Tolvar_AdResponse first = htmlAd("first");
  first.setPublisherCreativeType(Tolvar_PublisherCreativeType::htmlVideo);
  first.setLogicalSize(Rtb_LogicalSize::l480X320);
  first.mutableSkipDelaySeconds().setValue(5.5);
  first.mutableReward().setWarningTitle("Leave?");
  first.mutableReward().setDelaySeconds(30);
  first.setExpirationSeconds(-1);
  const auto result = adFromBatch(batchOf({first, htmlAd("second"), htmlAd("third")}));
  ASSERT_TRUE(std::holds_alternative<Ad>(result));
  const Ad& ad = std::get<Ad>(result);
  EXPECT_EQ(ad.adResponse, first);
  EXPECT_EQ(ad.id, "first");
  EXPECT_EQ(ad.html, "<html>ad</html>");
  EXPECT_EQ(ad.vast, Tolvar_VAST());
  EXPECT_EQ(ad.native, Tolvar_Native());
  EXPECT_EQ(ad.creativeType, Tolvar_PublisherCreativeType::htmlVideo);
  EXPECT_EQ(ad.logicalSize, Rtb_LogicalSize::l480X320);
  ASSERT_EQ(ad.impressionURLs.size(), 1u);
  EXPECT_EQ(ad.impressionURLs[0].absoluteString(), "http://127.0.0.1/impression/1");
  EXPECT_EQ(ad.skipDelaySeconds, 5.5);
  EXPECT_TRUE(ad.isRewarded);
  EXPECT_EQ(ad.reward, first.reward());
  EXPECT_EQ(ad.expirationSeconds, -1);
}

// Setting unified HTML, VAST or native markup replaces the HTML that htmlAd set, since only one
// markup is held at a time. Unified HTML is not copied into ad.html, and with no markup at all,
// html stays empty, the skip delay is 0 and the ad is not rewarded.
TEST(AdFromBatchTest, EachMarkupFillsOnlyItsOwnField) {
  Tolvar_AdResponse unified = htmlAd("u");
  unified.setUnifiedHtml("<html>unified</html>");
  Tolvar_AdResponse vast = htmlAd("v");
  vast.mutableVast().mutableCreative().setUrl("http://127.0.0.1/video.mp4");
  Tolvar_AdResponse native = htmlAd("n");
  native.mutableNative().setTitle("Title");
  Tolvar_AdResponse none = htmlAd("none");
  none.clearMarkup();

  const Ad unifiedAd = std::get<Ad>(adFromBatch(batchOf({unified})));
  EXPECT_EQ(unifiedAd.html, "");
  EXPECT_EQ(unifiedAd.adResponse.unifiedHtml(), "<html>unified</html>");
  const Ad vastAd = std::get<Ad>(adFromBatch(batchOf({vast})));
  EXPECT_EQ(vastAd.vast, vast.vast());
  EXPECT_EQ(vastAd.html, "");
  const Ad nativeAd = std::get<Ad>(adFromBatch(batchOf({native})));
  EXPECT_EQ(nativeAd.native.title(), "Title");
  EXPECT_EQ(nativeAd.vast, Tolvar_VAST());
  const Ad plain = std::get<Ad>(adFromBatch(batchOf({none})));
  EXPECT_EQ(plain.html, "");
  EXPECT_EQ(plain.skipDelaySeconds, 0);
  EXPECT_FALSE(plain.isRewarded);
  EXPECT_EQ(plain.reward, Tolvar_AdResponse_Reward());
}

TEST(AdFromBatchTest, EmptyBatchesAndBadImpressionURLsFail) {
  struct Case {
    std::string name;
    Tolvar_AdResponseBatch batch;
    Reason reason;
    std::string message;
  };
  // The bad response is placed ahead of a good one, so a failure shows that the batch is not
  // searched past its first response.
  auto withImpression = [](std::string url) {
    Tolvar_AdResponse response = htmlAd("x");
    response.setImpressionURL(std::move(url));
    return batchOf({response, htmlAd("good")});
  };
  // For a bad impression URL the message is the URL text itself, which is empty when the URL is
  // empty.
  const std::vector<Case> cases = {
      {"no ads", Tolvar_AdResponseBatch(), Reason::adResponseNoFill, "No ads returned"},
      {"empty impression URL", withImpression(""), Reason::adResponseInvalidImpressionURL, ""},
      {"impression URL with a space", withImpression("http://bad host/i"), Reason::adResponseInvalidImpressionURL,
       "http://bad host/i"},
  };
  for (const Case& c : cases) {
    const auto result = adFromBatch(c.batch);
    ASSERT_TRUE(std::holds_alternative<Tolvar_Error>(result)) << c.name;
    EXPECT_EQ(std::get<Tolvar_Error>(result).sdkError().reason(), c.reason) << c.name;
    EXPECT_EQ(std::get<Tolvar_Error>(result).sdkError().message(), c.message) << c.name;
  }
}

// None of the three entry points delivers on the caller's thread. After one runUntilIdle, each has
// delivered exactly once on the main thread, and completeAdLoad passes its error's message through
// unchanged.
TEST(AdLoadDeliveryTest, ResultsFoundOnTheCallersThreadStillArriveLaterOnTheMainLoop) {
  Delivery loaded;
  Delivery empty;
  Delivery completed;
  loadAdFromBatch(batchOf({htmlAd("a")}), loaded.completion());
  buildAdFromBatch(Tolvar_AdResponseBatch(), empty.completion());
  completeAdLoad(std::nullopt, makeSDKError(Reason::adResponseNoFill, "Failed to parse encrypted response batch"),
                 completed.completion());
  EXPECT_EQ(loaded.count + empty.count + completed.count, 0);
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(loaded.count, 1);
  ASSERT_TRUE(loaded.ad);
  EXPECT_EQ(loaded.ad->id, "a");
  EXPECT_EQ(empty.count, 1);
  EXPECT_EQ(empty.error->sdkError().message(), "No ads returned");
  EXPECT_EQ(completed.count, 1);
  EXPECT_EQ(completed.error->sdkError().message(), "Failed to parse encrypted response batch");
  EXPECT_TRUE(loaded.onMainThread && empty.onMainThread && completed.onMainThread);
}

// A completion takes its result inside the load's recovery from running out
// of memory and hands it on outside: a take that runs out of memory is
// called once more with the load's failure, then the hand-on runs once; what
// leaves the hand-on (a host's callback) leaves the run loop and makes no
// second result.
TEST(AdLoadDeliveryTest, OnlyTheTakeIsRecoveredTheHandOnsExceptionLeavesTheRunLoop) {
  struct Case {
    const char* name;
    bool takeRunsOutOnce;
    bool handOnThrows;
  };
  for (const Case& c : {Case{"the take runs out of memory", true, false}, Case{"the hand-on throws", false, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    // The AdLoadCompletion is made from two callables, the take and then the hand-on.
    completeAdLoad(std::nullopt, makeSDKError(Reason::adResponseNoFill, "No ads returned"),
                   AdLoadCompletion(
                       [&](std::optional<Ad>, std::optional<Tolvar_Error> error) {
                         calls.push_back("take " + error->sdkError().message());
                         // The throw happens on the first take only. The expected second take
                         // carries the message "out of memory".
                         if (c.takeRunsOutOnce && calls.size() == 1) throw std::bad_alloc();
                       },
                       [&] {
                         calls.push_back("hand on");
                         // As a host's callback that runs out of memory.
                         if (c.handOnThrows) callHost([] { throw std::bad_alloc(); });
                       }));
    if (c.handOnThrows) {
      EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);
    } else {
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    }
    // The second run must find nothing left to do, so the hand-on is neither retried nor followed
    // by a second result.
    EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    EXPECT_EQ(calls, c.takeRunsOutOnce
                         ? (std::vector<std::string>{"take No ads returned", "take out of memory", "hand on"})
                         : (std::vector<std::string>{"take No ads returned", "hand on"}));
  }
}

// A unit holds itself in its load's completion and is dropped by the host
// while the load is under way: once the result is delivered, nothing on the
// client's threads may still hold the unit, or its destructor (timers, the
// reporter's last flush) would run there instead of on the main thread. The
// client's thread lets go of its copy at its own pace, so a copy kept there
// shows in some of the rounds.
TEST_F(RequestAdsTest, TheLastReferenceToTheCompletionGoesOnTheMainThread) {
  // The atomic is shared with the test and outlives the Unit, and the destructor may write it from
  // any thread.
  struct Unit {
    ~Unit() { *destroyedOnMainThread = isMainThread(); }
    std::shared_ptr<std::atomic<bool>> destroyedOnMainThread;
  };
  keys.storeUnlessSet("k");
  server.setAnswer("RequestAds", FakeAnswer::batch(batchOf({htmlAd("a"), htmlAd("b"), htmlAd("c")})));
  // The release on the client's thread is timed by that thread, so the case repeats in order to
  // catch the rounds where a copy lingers there.
  for (int round = 0; round < 100; ++round) {
    auto destroyedOnMainThread = std::make_shared<std::atomic<bool>>(false);
    auto unit = std::make_shared<Unit>(Unit{destroyedOnMainThread});
    std::weak_ptr<Unit> watched = unit;
    // Once unit.reset() runs, copies of this completion hold the only references, so the Unit dies
    // when the last copy is released.
    requestAds(client, "unit-1", 320, 50, [unit](std::optional<Ad>, std::optional<Tolvar_Error>) {});
    unit.reset();
    runMainLoopUntil([&] { return watched.expired(); });
    ASSERT_TRUE(*destroyedOnMainThread) << "round " << round;
  }
}

}  // namespace
}  // namespace QuorvelAds
