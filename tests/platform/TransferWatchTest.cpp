// The time limits of one transfer in flight, and how a transfer whose time
// runs out ends. First the watch alone on made-up times (what a host sends,
// looked at every 100 ms as the transport's worker does at worst), then the
// curl transport against loopback hosts (bounded real waits): an announced
// body that cannot come in time, and pings whose hosts answer and then lag
// or break off.
#include "QuorvelAds/platform/http/TransferWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::LoopbackServer;
using testing::performAndWait;
using testing::requestFor;
using Expiry = TransferWatch::Expiry;
using Time = TransferWatch::Time;

// The transfer's start, and how often the worker looks at it.
const Time kStarted = Time() + 1000s;
constexpr Duration kWorkerTurn = 100ms;

// What a host sends at one moment: a header line, the header's end (and
// the body's announced length, if any), body bytes, or the next hop's start.
struct Sent {
  enum class Kind { line, endOfHeader, body, nextHop };
  Duration at;
  Kind kind;
  std::string line;
  std::optional<std::uint64_t> announced;
  std::size_t body;
};

Sent statusLine(Duration at, int status) {
  return {at, Sent::Kind::line, "HTTP/1.1 " + std::to_string(status) + " X\r\n", std::nullopt, 0};
}
Sent headerEnd(Duration at, std::optional<std::uint64_t> length = std::nullopt) {
  return {at, Sent::Kind::endOfHeader, "\r\n", length, 0};
}
Sent nextHop(Duration at) { return {at, Sent::Kind::nextHop, "", std::nullopt, 0}; }
// `bytesPerSecond` in each turn of the worker after `from`, up to `until`.
std::vector<Sent> flowing(Duration from, double bytesPerSecond, Duration until = 1h) {
  std::vector<Sent> sent;
  for (Duration at = from + kWorkerTurn; at <= until && at <= 60s; at += kWorkerTurn) {
    sent.push_back({at, Sent::Kind::body, "", std::nullopt, static_cast<std::size_t>(bytesPerSecond / 10)});
  }
  return sent;
}
std::vector<Sent> concatenated(std::initializer_list<std::vector<Sent>> parts) {
  std::vector<Sent> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Ending {
  Expiry expiry = Expiry::none;  // none: the body came whole, or it ran on past the script
  Duration at{};
  bool delivered = false;
};

// Feeds `sent` to a watch of `limits` tick by tick and asks it after each,
// until a limit runs out or, with `bodyLength`, the body is whole.
Ending watch(const HTTPTransferLimits& limits, bool ping, const std::vector<Sent>& sent,
             std::optional<std::uint64_t> bodyLength = std::nullopt) {
  TransferWatch watch(limits, ping, kStarted);
  std::size_t next = 0;
  std::uint64_t body = 0;
  for (Duration at = kWorkerTurn; at <= 60s; at += kWorkerTurn) {
    for (; next < sent.size() && sent[next].at <= at; ++next) {
      const Sent& part = sent[next];
      const Time time = kStarted + part.at;
      switch (part.kind) {
        case Sent::Kind::line:
          watch.headerLine(part.line, time);
          break;
        case Sent::Kind::endOfHeader:
          watch.headerLine(part.line, time);
          watch.announced(part.announced);
          break;
        case Sent::Kind::body:
          watch.bodyMoved(part.body, time);
          body += part.body;
          break;
        case Sent::Kind::nextHop:
          watch.hopStarted(time);
          body = 0;
          break;
      }
    }
    if (bodyLength && body >= *bodyLength) return {Expiry::none, at, false};
    if (const Expiry expiry = watch.check(kStarted + at); expiry != Expiry::none) {
      return {expiry, at, watch.deliversWhatCame()};
    }
  }
  return {};
}

TEST(TransferWatchTest, ATransfersTimeRunsOutAtItsFirstLimitAndAnAnsweredPingIsDelivered) {
  const HTTPTransferLimits tracking{kTrackingStallLimit, kTrackingTimeLimit, kGetByteLimit,
                                    {kTransferRateFloor, kTrackingRateWindow}};
  const HTTPTransferLimits image{kImageStallLimit, kImageTransferTimeLimit, kImageByteLimit,
                                 {kTransferRateFloor, kImageRateWindow}};
  static_assert(kTrackingTimeLimit == 15s && kTrackingStallLimit == 10s && kImageTransferTimeLimit == 15s &&
                kImageRateWindow == 2500ms);
  const double justAbove = 1.1 * kTransferRateFloor;
  struct Case {
    const char* name;
    HTTPTransferLimits limits;
    bool ping;
    std::vector<Sent> sent;
    std::optional<std::uint64_t> bodyLength;
    Ending ending;
  };
  const std::vector<Case> cases = {
      {"a ping answered, its body just above the floor", tracking, true,
       concatenated({{statusLine(1s, 200), headerEnd(1s)}, flowing(1s, justAbove)}), std::nullopt,
       {Expiry::overdue, 15s, true}},
      {"the same, not a ping", tracking, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s)}, flowing(1s, justAbove)}), std::nullopt,
       {Expiry::overdue, 15s, false}},
      {"a ping answered, its body below the floor", tracking, true,
       concatenated({{statusLine(1s, 204), headerEnd(1s)}, flowing(1s, 0.9 * kTransferRateFloor)}), std::nullopt,
       {Expiry::belowFloor, 6s, true}},
      // An interim response, or a redirect to follow, is not the answer.
      {"a ping whose host sends only 100 Continue", tracking, true, {statusLine(1s, 100), headerEnd(1s)},
       std::nullopt, {Expiry::belowFloor, 6s, false}},
      {"a ping redirected, the redirect's body dripping", tracking, true,
       concatenated({{statusLine(1s, 302), headerEnd(1s)}, flowing(1s, justAbove)}), std::nullopt,
       {Expiry::overdue, 15s, false}},
      // The next hop starts a pause and windows of its own; the time limit
      // runs on from the transfer's start.
      {"a ping redirected, then answered", tracking, true,
       concatenated({{statusLine(1s, 302), headerEnd(1s), nextHop(2s),
                      statusLine(3s, 200), headerEnd(3s)},
                     flowing(3s, justAbove)}),
       std::nullopt, {Expiry::overdue, 15s, true}},
      {"a host that connects and sends nothing", tracking, true, {}, std::nullopt, {Expiry::stalled, 10s, false}},
      // The first window, 2.5 s after the header, shows that 3 MB at
      // 1.5 KiB/s cannot come within the limit.
      {"an image announcing 3 MB at 1.5 KiB/s", image, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s, 3'000'000)}, flowing(1s, 1536)}), 3'000'000,
       {Expiry::cannotFinish, 3500ms, false}},
      {"an image announcing no length at 1.5 KiB/s", image, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s)}, flowing(1s, 1536)}), std::nullopt,
       {Expiry::overdue, 15s, false}},
      // 20 KB at 1.5 KiB/s comes within the limit: kept, and whole.
      {"an image announcing 20 KB at 1.5 KiB/s", image, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s, 20'000)}, flowing(1s, 1536)}), 20'000,
       {Expiry::none, 14100ms, false}},
      {"an image announcing 3 MB at 1 MB/s", image, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s, 3'000'000)}, flowing(1s, 1'000'000)}), 3'000'000,
       {Expiry::none, 4s, false}},
      // Slow to start, then fast enough: the window judges the rate it saw.
      {"an image whose first window is slow, then fast", image, false,
       concatenated({{statusLine(1s, 200), headerEnd(1s, 500'000)}, flowing(1s, 20'000, 3500ms),
                     flowing(3500ms, 200'000)}),
       500'000, {Expiry::cannotFinish, 3500ms, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending ending = watch(c.limits, c.ping, c.sent, c.bodyLength);
    EXPECT_EQ(ending.expiry, c.ending.expiry);
    EXPECT_EQ(ending.at, c.ending.at);
    EXPECT_EQ(ending.delivered, c.ending.delivered);
  }
}

// Over real sockets: a body announced at a length that, at the rate it
// drips, cannot come within the time limit is let go at the first window,
// saying so; one without a length drips on until the limit; one that can
// come in time is kept and comes whole.
TEST(CurlTransferWatchTest, AnAnnouncedBodyThatCannotComeInTimeIsLetGoAtTheFirstWindow) {
  CurlTransport transport;
  LoopbackServer server;
  // About 1.5 KiB/s.
  server.respond("/large", CannedResponse::dripping(100ms, 154, 3'000'000));
  server.respond("/unannounced", CannedResponse::dripping(100ms, 154));
  server.respond("/small", CannedResponse::dripping(100ms, 154, 1500));
  struct Case {
    const char* name;
    std::string path;
    Duration limit;
    std::optional<std::string> endsBecause;  // none: whole
  };
  const std::vector<Case> cases = {
      {"3 MB announced", "/large", 8s, kCannotFinish},
      {"no length announced", "/unannounced", 2s, describe(Expiry::overdue)},
      {"1,500 bytes announced", "/small", 8s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HTTPTransferLimits limits{5s, c.limit, kImageByteLimit, TransferRateFloor{kTransferRateFloor, 1s}};
    const std::optional<testing::Ended> ended = performAndWait(transport, requestFor(server.url(c.path)), limits);
    ASSERT_TRUE(ended);
    const HTTPResult& result = ended->result;
    if (c.endsBecause) {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::timedOut));
      ASSERT_TRUE(result.error->underlyingError);
      EXPECT_EQ(result.error->underlyingError->localizedDescription, *c.endsBecause);
      EXPECT_GE(ended->after, limits.rateFloor.window);
    } else {
      EXPECT_FALSE(result.error);
      ASSERT_TRUE(result.body);
      EXPECT_EQ(result.body->size(), 1500u);
    }
  }
}

// Over real sockets: a ping whose host has sent its status line is
// delivered, with what came of its body, when its body lags past the rate
// floor's window or its connection breaks off; any other transfer fails.
TEST(CurlTransferWatchTest, APingItsHostAnsweredIsDeliveredWhateverEndsItsBody) {
  CurlTransport transport;
  LoopbackServer server;
  // The header at once, a 43-byte body 3 s later: past the first window.
  server.respond("/lagging", CannedResponse::dripping(3000ms, 43, 43));
  CannedResponse breaking = CannedResponse::dripping(10ms, 10, 1000);
  breaking.breaksAfter = 20;
  server.respond("/breaking", breaking);
  const HTTPTransferLimits limits{5s, 8s, kGetByteLimit, TransferRateFloor{kTransferRateFloor, 1s}};
  struct Case {
    const char* name;
    std::string path;
    HTTPErrorCode otherwise;
  };
  for (const Case& c : {Case{"a body that lags", "/lagging", HTTPErrorCode::timedOut},
                        Case{"a connection that breaks off", "/breaking", HTTPErrorCode::networkConnectionLost}}) {
    for (const bool ping : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ping ? ", a ping" : ", not a ping"));
      HTTPRequest request = requestFor(server.url(c.path));
      request.ping = ping;
      const std::optional<testing::Ended> ended = performAndWait(transport, std::move(request), limits);
      ASSERT_TRUE(ended);
      const HTTPResult& result = ended->result;
      if (ping) {
        EXPECT_FALSE(result.error);
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->statusCode, 200);
        ASSERT_TRUE(result.body);
        EXPECT_LE(result.body->size(), 20u);
      } else {
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, static_cast<int>(c.otherwise));
      }
    }
  }
}

// Over real sockets: a worker held up between reading its sockets and
// checking its transfers' time (here by another transfer's completion,
// which runs on it) judges each transfer by what it had read when it read,
// so that a host whose bytes wait unread in its socket meanwhile is not let
// go for a pause that was the worker's own. The host here sends a byte
// every 100 ms, the transfer allows a pause of 500 ms, and the worker is
// held up while the host sends ten bytes (a second): the transfer runs on
// to its time limit.
TEST(CurlTransferWatchTest, AWorkerHeldUpNeverBlamesAHostForBytesWaitingUnread) {
  CurlTransport transport;
  LoopbackServer server;
  server.respond("/drip", CannedResponse::endless(100ms));
  server.respond("/quick", CannedResponse(200));
  const HTTPTransferLimits limits{500ms, 2500ms, kGetByteLimit, TransferRateFloor{}};
  std::promise<HTTPResult> dripped;
  transport.perform(requestFor(server.url("/drip")), limits,
                    [&dripped](HTTPResult result) { dripped.set_value(std::move(result)); });
  // The drip's body has begun.
  ASSERT_TRUE(server.waitForStreamedBytes(3, testing::kRealWaitLimit));
  std::atomic<bool> heldUp{false};
  transport.perform(requestFor(server.url("/quick")), {5s, 5s}, [&server, &heldUp](HTTPResult) {
    heldUp = server.waitForStreamedBytes(server.streamedBytes() + 10, testing::kRealWaitLimit);
  });
  std::future<HTTPResult> ended = dripped.get_future();
  ASSERT_EQ(ended.wait_for(testing::kRealWaitLimit), std::future_status::ready);
  const HTTPResult result = ended.get();
  EXPECT_TRUE(heldUp);
  ASSERT_TRUE(result.error && result.error->underlyingError);
  EXPECT_EQ(result.error->underlyingError->localizedDescription, describe(Expiry::overdue));
}

}  // namespace
}  // namespace QuorvelAds
