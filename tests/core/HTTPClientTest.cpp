#include "QuorvelAds/core/HTTPClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/InlineQueue.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

constexpr auto kRealWaitLimit = 10s;

// A transport that keeps the requests it is given and answers each with a
// 204 at once, from a thread of its own.
class RecordingTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({request, limits});
    }
    answers_.post([completion = std::move(completion), url = request.url] {
      completion(HTTPResult{std::vector<std::uint8_t>{}, HTTPResponse{url, 204, {}}, std::nullopt});
    });
  }
  std::vector<std::pair<HTTPRequest, HTTPTransferLimits>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<HTTPRequest, HTTPTransferLimits>> requests_;
  SerialQueue answers_{"test.transport"};
};

HTTPResult waitFor(std::future<HTTPResult>& future) {
  if (future.wait_for(kRealWaitLimit) != std::future_status::ready) {
    ADD_FAILURE() << "no completion within the limit";
    return {};
  }
  return future.get();
}

TEST(HTTPClientTest, SendsAPlainGetOnTheSessionQueue) {
  auto transport = std::make_shared<RecordingTransport>();
  auto queue = std::make_shared<SerialQueue>("test.client");
  HTTPClient client(std::make_shared<HTTPSession>(HTTPSessionConfiguration{}, transport, queue));
  ScopedLogCapture capture(sdkLog());

  std::promise<HTTPResult> done;
  auto future = done.get_future();
  client.get(*URL::parse("https://track.example/imp?token=secret"), [&](HTTPResult result) {
    EXPECT_TRUE(queue->isCurrent());
    done.set_value(std::move(result));
  });
  const HTTPResult result = waitFor(future);
  EXPECT_EQ(result.response->statusCode, 204);

  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& [request, limits] = requests[0];
  EXPECT_EQ(request.url.absoluteString(), "https://track.example/imp?token=secret");
  EXPECT_EQ(request.method, "GET");
  EXPECT_TRUE(request.headerFields.empty());
  EXPECT_TRUE(request.body.empty());
  EXPECT_EQ(limits.maximumResponseBytes, kGetByteLimit);
  // Nothing secret travels with it: redirects go wherever they lead.
  EXPECT_EQ(request.redirects, RedirectScope::anyOrigin);

  // The URL is private: it may carry tokens.
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::debug);
  EXPECT_EQ(records[0].message, "Requesting URL: <private>");
}

TEST(HTTPClientTest, TheSharedSessionEndsEveryTransferAtTheTimeLimit) {
  EXPECT_EQ(HTTPSession::shared()->configuration().timeoutIntervalForResource, kGetTimeLimit);
  EXPECT_EQ(HTTPSession::shared()->configuration().timeoutIntervalForRequest, kTrackingStallLimit);
}

// A host that does not answer, or drips its answer, is let go within
// seconds: what the transport is given for each kind of GET, through a
// session made as the shared one.
// An image's GET also goes once the ad it is for is gone.
TEST(HTTPClientTest, TrackingAndImageGETsLetGoOfAHostThatDoesNotAnswerWithinSeconds) {
  auto transport = std::make_shared<RecordingTransport>();
  // Deadlines on a clock that stands still, so that the time left is the limit.
  HTTPSessionConfiguration configuration = HTTPSession::shared()->configuration();
  configuration.deadlineLoop = EventLoop::create(std::make_shared<VirtualClock>());
  HTTPClient client(
      std::make_shared<HTTPSession>(configuration, transport, std::make_shared<SerialQueue>("test.client")));
  auto ad = std::make_shared<int>(0);
  struct Case {
    const char* name;
    std::function<void(const URL&)> send;
    Duration idle;
    Duration total;
    std::size_t bytes;
    bool goesWithTheAd;
    bool firstParty;
    TransferRateFloor floor;
  };
  const TransferRateFloor trackingFloor{kTransferRateFloor, kTrackingRateWindow};
  const std::vector<Case> cases = {
      {"tracking", [&](const URL& url) { client.get(url, nullptr); }, kTrackingStallLimit, kGetTimeLimit, kGetByteLimit,
       false, false, trackingFloor},
      {"image", [&](const URL& url) { client.getImage(url, ad, nullptr); }, kImageStallLimit, kImageTimeLimit,
       kImageByteLimit, true, false, TransferRateFloor{kTransferRateFloor, kImageRateWindow}},
      {"the ad server's own", [&](const URL& url) { client.getFirstParty(url, nullptr); }, kTrackingStallLimit,
       kGetTimeLimit, kGetByteLimit, false, true, trackingFloor},
  };
  // The session hands each GET to the transport as it is asked for.
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].send(*URL::parse("https://t.example/" + std::to_string(i)));
  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), cases.size());
  ad.reset();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto& [request, limits] = requests[i];
    EXPECT_EQ(limits.idleTimeout, c.idle);
    EXPECT_EQ(limits.totalTimeout, c.total);
    EXPECT_EQ(limits.maximumResponseBytes, c.bytes);
    EXPECT_EQ(request.isNeeded(), !c.goesWithTheAd);
    EXPECT_EQ(limits.rateFloor, c.floor);
    EXPECT_EQ(request.firstParty, c.firstParty);
  }
}

// The ad server's own GET (an impression, a click) given up for any reason
// is logged with the reason, whether or not its caller looks at the
// outcome: refused by its owner's waiting bound, timed out, no connection.
// A third-party tracker that fails is not an error of the SDK's.
TEST(HTTPClientTest, AFirstPartyGetGivenUpIsLoggedWithWhy) {
  const auto transport = std::make_shared<testing::HoldingTransport>();
  HTTPSessionConfiguration configuration;
  configuration.maximumFirstPartyTransfersInFlight = 1;
  configuration.maximumFirstPartyWaitingTransfersPerOwner = 1;
  HTTPClient client(std::make_shared<HTTPSession>(configuration, transport, std::make_shared<testing::InlineQueue>()),
                    TransferOwner::unique());
  ScopedLogCapture capture(sdkLog());
  const std::string timesOut = "https://ads.example/impression/1";
  const std::string cannotConnect = "https://ads.example/impression/2";
  client.getFirstParty(*URL::parse(timesOut), nullptr);
  client.getFirstParty(*URL::parse(cannotConnect), nullptr);
  std::optional<HTTPResult> refused;
  client.getFirstParty(*URL::parse("https://ads.example/click"),
                       [&](HTTPResult result) { refused = std::move(result); });
  client.get(*URL::parse("https://tracker.example/imp"), nullptr);
  transport->fail(timesOut, HTTPErrorCode::timedOut);
  transport->fail(cannotConnect, HTTPErrorCode::cannotConnectToHost);
  transport->fail("https://tracker.example/imp", HTTPErrorCode::timedOut);

  ASSERT_TRUE(refused && refused->error);
  EXPECT_EQ(refused->error->code, static_cast<int>(HTTPErrorCode::tooManyWaitingForOwner));
  std::vector<std::string> errors;
  for (const LogRecord& record : capture.records()) {
    if (record.level == LogLevel::error) errors.push_back(record.message);
  }
  const std::string line = "Gave up the ad server's URL <private>: ";
  EXPECT_EQ(errors, (std::vector<std::string>{
                        line + makeHTTPError(HTTPErrorCode::tooManyWaitingForOwner).localizedDescription,
                        line + makeHTTPError(HTTPErrorCode::timedOut).localizedDescription,
                        line + makeHTTPError(HTTPErrorCode::cannotConnectToHost).localizedDescription,
                    }));
}

// A GET the session refuses to keep waiting was never sent: whether or not
// the caller looks at the outcome (impressions, click tracking and overlay
// event trackers do not), the log says so with the refusal's description.
TEST(HTTPClientTest, AGetTheSessionRefusesToKeepWaitingIsLoggedWithWhy) {
  struct Case {
    const char* name;
    std::size_t ownerWaiting;
    std::size_t waitingBytes;
    HTTPErrorCode refusal;
  };
  for (const Case& c :
       {Case{"past its owner's waiting limit", 1, kWaitingTransferByteLimit, HTTPErrorCode::tooManyWaitingForOwner},
        Case{"past the session's", SIZE_MAX, 4096, HTTPErrorCode::tooManyWaiting}}) {
    SCOPED_TRACE(c.name);
    HTTPSessionConfiguration configuration;
    configuration.maximumTransfersInFlight = 1;
    configuration.maximumWaitingTransfersPerOwner = c.ownerWaiting;
    configuration.maximumWaitingBytes = c.waitingBytes;
    HTTPClient client(std::make_shared<HTTPSession>(configuration, std::make_shared<testing::HoldingTransport>(),
                                                    std::make_shared<testing::InlineQueue>()),
                      TransferOwner::unique());
    ScopedLogCapture capture(sdkLog());
    std::optional<HTTPResult> refused;
    client.get(*URL::parse("https://track.example/running"), nullptr);
    client.get(*URL::parse("https://track.example/waiting"), nullptr);
    client.get(*URL::parse("https://track.example/" + std::string(2048, 'x')), nullptr);
    client.get(*URL::parse("https://track.example/" + std::string(2048, 'y')),
               [&](HTTPResult result) { refused = std::move(result); });

    const std::string description = makeHTTPError(c.refusal).localizedDescription;
    ASSERT_TRUE(refused && refused->error);
    EXPECT_EQ(refused->error->code, static_cast<int>(c.refusal));
    std::vector<std::string> errors;
    for (const LogRecord& record : capture.records()) {
      if (record.level == LogLevel::error) errors.push_back(record.message);
    }
    EXPECT_EQ(errors, std::vector<std::string>(2, "Not requesting URL <private>: " + description));
  }
}

class HTTPClientLoopbackTest : public ::testing::Test {
 protected:
  HTTPResult get(const std::string& url) {
    std::promise<HTTPResult> done;
    auto future = done.get_future();
    client.get(*URL::parse(url), [&](HTTPResult result) { done.set_value(std::move(result)); });
    return waitFor(future);
  }

  testing::LoopbackServer server;
  HTTPClient client{std::make_shared<HTTPSession>(HTTPSessionConfiguration{}, std::make_shared<CurlTransport>())};
};

TEST_F(HTTPClientLoopbackTest, ServerErrorReachesTheCompletionAsAResponse) {
  server.respond("/imp", testing::CannedResponse(500, "server trouble"));
  const HTTPResult result = get(server.url("/imp"));
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->statusCode, 500);
  EXPECT_EQ(result.body, (std::vector<std::uint8_t>{'s', 'e', 'r', 'v', 'e', 'r', ' ', 't', 'r', 'o', 'u', 'b', 'l', 'e'}));
  EXPECT_FALSE(result.error);
}

TEST_F(HTTPClientLoopbackTest, UnreachableServerGivesOnlyTheTransportError) {
  const std::string url = server.url("/imp");
  server.stop();
  const HTTPResult result = get(url);
  EXPECT_FALSE(result.body);
  EXPECT_FALSE(result.response);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::cannotConnectToHost));
}

TEST_F(HTTPClientLoopbackTest, FireAndForgetNeedsNoCompletion) {
  client.get(*URL::parse(server.url("/ping")), nullptr);
  ASSERT_TRUE(server.waitForRequests(1, kRealWaitLimit));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
}

}  // namespace
}  // namespace QuorvelAds
