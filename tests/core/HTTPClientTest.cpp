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
#include "platform/support/ScriptedAnswerHost.h"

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
// seconds, and whatever it sends, within a time limit: what the transport
// is given for each kind of GET, through a session made as the shared one.
// Tracking GETs are pings, and go once; an image's GET may go again (its
// answer is needed, and a second GET counts nothing), and goes once the ad
// it is for is gone.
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
    bool ping;
    bool repeatable;
  };
  const TransferRateFloor trackingFloor{kTransferRateFloor, kTrackingRateWindow};
  const std::vector<Case> cases = {
      {"tracking", [&](const URL& url) { client.get(url, nullptr); }, kTrackingStallLimit, kTrackingTimeLimit,
       kGetByteLimit, false, false, trackingFloor, true, false},
      {"image", [&](const URL& url) { client.getImage(url, std::make_shared<TransferTask>(ad), nullptr); },
       kImageStallLimit, kImageTransferTimeLimit, kImageByteLimit, true, false,
       TransferRateFloor{kTransferRateFloor, kImageRateWindow}, false, true},
      {"the ad server's own", [&](const URL& url) { client.getFirstParty(url, nullptr); }, kTrackingStallLimit,
       kTrackingTimeLimit, kGetByteLimit, false, true, trackingFloor, true, false},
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
    EXPECT_EQ(request.ping, c.ping);
    EXPECT_EQ(request.repeatable, c.repeatable);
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

// Tracking GETs, third-party and the ad server's own, to hosts that answer
// at every pace, played on a virtual clock as the curl transport would meet
// them: each holds its place at most kTrackingTimeLimit from its start,
// whatever comes, and its owner's next GET takes the place as it frees. A
// GET whose host's status line has come is delivered with what came of its
// body: never given up, nor logged as such; one whose host never answers is.
TEST(HTTPClientTest, ATrackingGETHoldsItsPlaceABoundedTimeAndIsDeliveredOnceAnswered) {
  constexpr Duration kTick = 100ms;
  // A body of `bytesPerSecond`, without end.
  const auto flowing = [](double bytesPerSecond) {
    return [=](Duration since) {
      return static_cast<std::uint64_t>(bytesPerSecond * std::chrono::duration<double>(since).count());
    };
  };
  const auto lagging = [](Duration lag, std::uint64_t bytes) {
    return [=](Duration since) { return since >= lag ? bytes : 0; };
  };
  struct Case {
    const char* name;
    testing::HostAnswer answer;
    Duration endsAt;  // from its start
    bool delivered;
  };
  static_assert(kTrackingTimeLimit == 15s && kTrackingRateWindow == 5s && kTrackingStallLimit == 10s);
  const std::vector<Case> cases = {
      {"a body at the floor", {200ms, 200, std::nullopt, flowing(kTransferRateFloor), std::nullopt}, 15s, true},
      {"a body just above the floor", {200ms, 200, std::nullopt, flowing(1.1 * kTransferRateFloor), std::nullopt}, 15s, true},
      {"a body well above the floor", {200ms, 200, std::nullopt, flowing(50 * kTransferRateFloor), std::nullopt}, 15s, true},
      // The rate floor lets it go at its first window, from the header.
      {"a body below the floor", {200ms, 200, std::nullopt, flowing(0.9 * kTransferRateFloor), std::nullopt}, 5200ms, true},
      {"a 43-byte body 6 s after the header", {0ms, 200, 43, lagging(6s, 43), 43}, 5s, true},
      {"an error page, whole", {200ms, 500, 43, lagging(0s, 43), 43}, 200ms, true},
      {"no answer", {}, kTrackingStallLimit, false},
  };
  for (const bool firstParty : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (firstParty ? ", first-party" : ", third-party"));
      const auto loop = EventLoop::create(std::make_shared<VirtualClock>());
      const auto transport = std::make_shared<testing::HoldingTransport>();
      transport->clock = [loop] { return loop->now(); };
      transport->answerAs("https://host.example/", c.answer);
      HTTPSessionConfiguration configuration = HTTPSession::sharedConfiguration();
      configuration.deadlineLoop = loop;
      HTTPClient client(
          std::make_shared<HTTPSession>(configuration, transport, std::make_shared<testing::InlineQueue>()),
          TransferOwner::unique());
      ScopedLogCapture capture(sdkLog());
      // The owner's places, and one GET more, which waits for the first free.
      const std::size_t places = firstParty ? kFirstPartyOwnerTransferLimit : kOwnerTransferLimit;
      std::vector<std::optional<HTTPResult>> results(places + 1);
      for (std::size_t i = 0; i < results.size(); ++i) {
        const URL url = *URL::parse("https://host.example/" + std::to_string(i));
        const auto completion = [&results, i](HTTPResult result) { results[i] = std::move(result); };
        firstParty ? client.getFirstParty(url, completion) : client.get(url, completion);
      }
      const MonotonicTime start = loop->now();
      const auto runUntil = [&](Duration at) {
        while (loop->now() - start < at) {
          loop->runFor(kTick);
          transport->playUntil(loop->now());
        }
      };
      runUntil(c.endsAt - kTick);
      EXPECT_EQ(transport->started().size(), places);
      runUntil(c.endsAt);
      // The places are back: the waiting GET has one.
      EXPECT_EQ(transport->started().size(), places + 1);
      for (std::size_t i = 0; i < places; ++i) {
        ASSERT_TRUE(results[i]) << i;
        EXPECT_EQ(!results[i]->error, c.delivered) << i;
        if (c.delivered) {
          EXPECT_EQ(results[i]->response->statusCode, c.answer.status) << i;
        }
      }
      std::vector<std::string> errors;
      for (const LogRecord& record : capture.records()) {
        if (record.level == LogLevel::error) errors.push_back(record.message);
      }
      EXPECT_EQ(errors.size(), firstParty && !c.delivered ? places : 0u);
      runUntil(2 * c.endsAt);
      EXPECT_TRUE(results.back());
    }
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

// A host whose kept connection gives the next request there an answer that
// is not HTTP: bytes it sent past an earlier answer's announced length, or
// junk. The host has read that request, and may count it: a tracking GET,
// third-party or the ad server's own, reaches it once and fails as
// badServerResponse; an image's GET, whose repetition counts nothing, goes
// once more on a new connection and gets its answer.
TEST(HTTPClientNotHTTPAnswerTest, ATrackingGETGoesOnceAndAnImageGoesAgain) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string noStatusLine = "<p>the rest of a longer body</p>";
  enum class Kind { tracking, firstParty, image };
  for (const bool pastTheLength : {true, false}) {
    for (const Kind kind : {Kind::tracking, Kind::firstParty, Kind::image}) {
      SCOPED_TRACE(std::string(pastTheLength ? "bytes past an answer's length" : "junk on a kept connection") +
                   (kind == Kind::tracking     ? ", tracking"
                    : kind == Kind::firstParty ? ", first-party"
                                               : ", image"));
      // Past the length: the test sends the excess; junk: the host answers
      // each connection's second request so.
      testing::ScriptedAnswerHost host(
          pastTheLength ? std::vector<std::string>{ok} : std::vector<std::string>{ok, noStatusLine}, false);
      HTTPClient client(std::make_shared<HTTPSession>(HTTPSessionConfiguration{}, std::make_shared<CurlTransport>()));
      const auto send = [&](Kind sent, const std::string& path) {
        auto done = std::make_shared<std::promise<HTTPResult>>();
        auto future = done->get_future();
        const URL url = *URL::parse(host.url(path));
        const auto completion = [done](HTTPResult result) { done->set_value(std::move(result)); };
        const auto ad = std::make_shared<int>(0);
        switch (sent) {
          case Kind::tracking: client.get(url, completion); break;
          case Kind::firstParty: client.getFirstParty(url, completion); break;
          case Kind::image: client.getImage(url, std::make_shared<TransferTask>(ad), completion); break;
        }
        return waitFor(future);
      };
      const HTTPResult first = send(kind, "/first");
      ASSERT_FALSE(first.error) << first.error->localizedDescription;
      if (pastTheLength) {
        ASSERT_TRUE(host.sendOnFirstConnection(noStatusLine));
      }

      const HTTPResult event = send(kind, "/event");
      // A second request would have gone before the completion.
      ASSERT_TRUE(host.waitUntilAllRead());
      if (kind == Kind::image) {
        ASSERT_FALSE(event.error) << event.error->localizedDescription;
        EXPECT_EQ(event.body, (std::vector<std::uint8_t>{'o', 'k'}));
        EXPECT_EQ(host.requestsFor("/event"), 2);
        EXPECT_EQ(host.connectionsAccepted(), 2);
      } else {
        ASSERT_TRUE(event.error);
        EXPECT_EQ(event.error->code, static_cast<int>(HTTPErrorCode::badServerResponse));
        EXPECT_EQ(event.error->localizedDescription, "The server's answer was not an HTTP/1.x response.");
        EXPECT_FALSE(event.response);
        EXPECT_EQ(host.requestsFor("/event"), 1);
        EXPECT_EQ(host.connectionsAccepted(), 1);
      }
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
