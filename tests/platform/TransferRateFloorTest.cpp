// The rate floor: a transfer that moves too few bytes over a window is let
// go, one that moves enough is kept. First the check alone on made-up times
// (arrivals as a host on a link of some speed would send them, looked at
// every 100 ms as the transport's worker does at worst), then the curl
// transport against loopback hosts that drip their answer's body or its
// header lines (bounded real waits).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/TransferRateFloor.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackListener.h"
#include "platform/support/LoopbackServer.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::LoopbackListener;
using testing::LoopbackServer;
using testing::performAndWait;
using testing::requestFor;
using Time = TransferRateCheck::Time;

// An arbitrary origin for made-up times.
const Time kStart = Time() + 1000s;
constexpr Duration kTick = 100ms;

// The bytes a host sends in the tick that ends `at` (time since the request).
using Arrivals = std::function<std::size_t(Duration at)>;

// When the check first finds the transfer too slow, within `horizon`; none
// when it keeps it throughout.
std::optional<Duration> givenUpAt(TransferRateFloor floor, const Arrivals& arrivals, Duration horizon = 60s) {
  TransferRateCheck check(floor);
  for (Duration at = kTick; at <= horizon; at += kTick) {
    if (const std::size_t bytes = arrivals(at)) check.moved(bytes, kStart + at);
    if (check.judge(kStart + at) != TransferRateCheck::Verdict::keep) return at;
  }
  return std::nullopt;
}

// After `first`, `bytesPerSecond` spread over the ticks, but for the ticks
// of each `period` after its first `flowing` part (none: never stops).
Arrivals link(Duration first, std::size_t bytesPerSecond, Duration period = 1s, Duration flowing = 1s) {
  return [=](Duration at) -> std::size_t {
    if (at < first || (at - first) % period >= flowing) return 0;
    return bytesPerSecond / 10;
  };
}

// A header's first lines at `first`, then one byte a second: a host that
// drips its answer.
Arrivals dripAfter(Duration first) {
  return [=](Duration at) -> std::size_t {
    if (at == first) return 64;
    return at > first && (at - first) % 1s == Duration::zero() ? 1 : 0;
  };
}

TEST(TransferRateCheckTest, ADrippingHostIsLetGoAndAnHonestSlowLinkIsKept) {
  const TransferRateFloor tracking{kTransferRateFloor, kTrackingRateWindow};
  const TransferRateFloor image{kTransferRateFloor, kImageRateWindow};
  // GPRS, the slowest mobile data in use: 20 to 40 kbit/s once data moves.
  constexpr std::size_t kGPRS = 20'000 / 8;
  struct Case {
    const char* name;
    TransferRateFloor floor;
    Arrivals arrivals;
    std::optional<Duration> givenUpAt;
  };
  const std::vector<Case> cases = {
      // The first window opens with the first byte, 3 s after the request
      // (the wait for it is the stall limit's): one window later it ends.
      {"a byte a second, tracking", tracking, dripAfter(3s), 3s + kTrackingRateWindow},
      {"a byte a second, image", image, dripAfter(3s), 3s + kImageRateWindow},
      {"a first byte after 30 s, then a byte a second", tracking, dripAfter(30s), 30s + kTrackingRateWindow},
      {"800 bytes a second, tracking", tracking, link(1s, 800), 1s + kTrackingRateWindow},
      {"GPRS, tracking", tracking, link(1s, kGPRS), std::nullopt},
      {"GPRS, image", image, link(1s, kGPRS), std::nullopt},
      {"GPRS that stops for half of every window, tracking", tracking,
       link(1s, kGPRS, kTrackingRateWindow, kTrackingRateWindow / 2), std::nullopt},
      {"GPRS that stops for half of every window, image", image,
       link(1s, kGPRS, kImageRateWindow, kImageRateWindow / 2), std::nullopt},
      {"a fast link, image", image, link(1s, 10'000'000), std::nullopt},
      // A link that stops is let go too, within a window.
      {"GPRS that stops for good after 10 s, image", image, link(1s, kGPRS, 60s, 10s), 1s + 5 * kImageRateWindow},
      {"no floor, a byte a second", TransferRateFloor{}, dripAfter(1s), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(givenUpAt(c.floor, c.arrivals), c.givenUpAt);
  }
}

// A window that moves floor x window bytes passes, one byte less does not;
// each window after it runs from where the last was judged, and a new hop
// waits for its first byte again.
TEST(TransferRateCheckTest, EachWindowAsksTheFloorTimesItsLengthFromTheFirstByte) {
  using Verdict = TransferRateCheck::Verdict;
  const TransferRateFloor floor{1000, 2s};
  TransferRateCheck check(floor);
  EXPECT_EQ(check.nextCheck(), Time::max());
  EXPECT_EQ(check.judge(kStart + 1h), Verdict::keep);  // no byte yet: nothing to judge

  check.moved(1999, kStart);
  EXPECT_EQ(check.nextCheck(), kStart + 2s);
  EXPECT_EQ(check.judge(kStart + 1999ms), Verdict::keep);
  check.moved(1, kStart + 1999ms);
  EXPECT_EQ(check.judge(kStart + 2s), Verdict::keep);  // 2000 bytes: kept, the next window opens
  EXPECT_EQ(check.nextCheck(), kStart + 4s);
  check.moved(1999, kStart + 3s);
  EXPECT_EQ(check.judge(kStart + 4s), Verdict::belowFloor);

  check.restart();  // a redirect's next hop
  EXPECT_EQ(check.nextCheck(), Time::max());
  EXPECT_EQ(check.judge(kStart + 10s), Verdict::keep);
  check.moved(4000, kStart + 10s);
  EXPECT_EQ(check.nextCheck(), kStart + 12s);
  // Judged late, the window asks the same rate of its longer run.
  EXPECT_EQ(check.judge(kStart + 15s), Verdict::belowFloor);
}

// A window that moves enough for the floor still shows, where the body's
// length is known, whether the rest can come by the deadline at the rate it
// moved: one that cannot is let go at that window, however far off the
// deadline; one that can is kept, and each window asks again at its own
// rate, so a link that speeds up is kept and one that slows down is let go
// when that shows.
TEST(TransferRateCheckTest, AWindowAtWhoseRateTheAnnouncedBodyComesTooLateLetsTheTransferGo) {
  using Verdict = TransferRateCheck::Verdict;
  const TransferRateFloor floor{1000, 2s};
  const Time deadline = kStart + 20s;
  struct Case {
    const char* name;
    std::size_t moved;           // in the window of 2 s that opened at kStart
    std::uint64_t left;          // of the announced body, at its end
    Verdict verdict;
  };
  const Case cases[] = {
      // 1.5 KB/s: 3 MB would take 33 minutes, and the deadline is 18 s off.
      {"3 MB at 1.5 KB/s", 3000, 3'000'000, Verdict::cannotFinish},
      // Exactly the 18 s left, and a byte more.
      {"just in time", 3000, 27'000, Verdict::keep},
      {"a byte too many", 3000, 27'001, Verdict::cannotFinish},
      {"nothing left", 3000, 0, Verdict::keep},
      // Below the floor is what it says, whatever is left.
      {"below the floor", 1999, 10, Verdict::belowFloor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRateCheck check(floor);
    check.moved(c.moved, kStart);
    EXPECT_EQ(check.judge(kStart + 2s, c.left, deadline), c.verdict);
  }

  // The next window asks again, at its own rate.
  TransferRateCheck check(floor);
  check.moved(2000, kStart);
  EXPECT_EQ(check.judge(kStart + 2s, 200'000, deadline), Verdict::cannotFinish);
  TransferRateCheck speedingUp(floor);
  speedingUp.moved(20'000, kStart);
  EXPECT_EQ(speedingUp.judge(kStart + 2s, 180'000, deadline), Verdict::keep);
  speedingUp.moved(2000, kStart + 3s);
  EXPECT_EQ(speedingUp.judge(kStart + 4s, 178'000, deadline), Verdict::cannotFinish);
  // No deadline, no length: the floor alone.
  TransferRateCheck unbounded(floor);
  unbounded.moved(2000, kStart);
  EXPECT_EQ(unbounded.judge(kStart + 2s, 3'000'000), Verdict::keep);
}

// A host that sends its status line at once and then one header line every
// 100 ms without end: each line moves data, so that its stall limit never
// comes. It serves one connection.
class HeaderDripHost {
 public:
  HeaderDripHost() : listener_(1) {
    EXPECT_TRUE(listener_.listening());
    server_ = std::thread([this] { serve(); });
  }
  ~HeaderDripHost() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.join();
  }
  HeaderDripHost(const HeaderDripHost&) = delete;
  HeaderDripHost& operator=(const HeaderDripHost&) = delete;

  std::string url() const { return listener_.url("/"); }

 private:
  void serve() {
    int connection = -1;
    while (connection < 0 && !stopped(Duration::zero())) {
      pollfd ready{listener_.socket(), POLLIN, 0};
      if (poll(&ready, 1, 20) > 0) connection = accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (connection < 0) return;
    const auto sendText = [connection](std::string_view text) {
      return send(connection, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    if (sendText("HTTP/1.1 200 OK\r\n")) {
      while (!stopped(100ms) && sendText("X-Drip: 1\r\n")) {
      }
    }
    close(connection);
  }

  // Waits up to `wait` for the stop; gives whether it came.
  bool stopped(Duration wait) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, wait, [this] { return stopping_; });
  }

  const LoopbackListener listener_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread server_;
};

// Over real sockets, a host that drips its body or its header lines ends at
// the window of its floor (an answer's first bytes open it), as timed out
// and saying why; without the floor only the time limit, a minute away,
// would end it.
TEST(CurlRateFloorTest, AHostThatDripsItsAnswerIsLetGoAtTheFloorsWindow) {
  CurlTransport transport;
  LoopbackServer server;
  server.respond("/drip", CannedResponse::endless(100ms));
  HeaderDripHost headerDrip;
  const HTTPTransferLimits limits{5s, 60s, kGetByteLimit, TransferRateFloor{kTransferRateFloor, 1s}};
  struct Case {
    const char* name;
    std::string url;
  };
  for (const Case& c : {Case{"a body dripped a byte at a time", server.url("/drip")},
                        Case{"header lines dripped one at a time", headerDrip.url()}}) {
    SCOPED_TRACE(c.name);
    const std::optional<testing::Ended> ended = performAndWait(transport, requestFor(c.url), limits);
    ASSERT_TRUE(ended);
    EXPECT_GE(ended->after, limits.rateFloor.window);
    const HTTPResult& result = ended->result;
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, static_cast<int>(HTTPErrorCode::timedOut));
    ASSERT_TRUE(result.error->underlyingError);
    EXPECT_EQ(result.error->underlyingError->localizedDescription, kBelowRateFloor);
  }
}

}  // namespace
}  // namespace QuorvelAds
