// The curl transport when memory runs out on its worker thread: the
// allocation after the next n fails once, for every n in turn, while the
// worker starts and runs one transfer. That transfer completes once, with
// an error whenever the failure came; nothing is thrown out of the worker,
// which goes on with the next transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::kRealWaitLimit;
using testing::LoopbackServer;
using testing::requestFor;

constexpr long kMostAllocationsTried = 500;

struct Outcome {
  HTTPResult result;
  bool failureCame = false;
};

TEST(CurlStartFailureTest, AnAllocationThatFailsOnTheWorkerFailsThatTransferAlone) {
  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  const auto transport = std::make_shared<CurlTransport>();
  const HTTPTransferLimits limits{10s, 10s};

  bool startFailed = false;
  long n = 0;
  for (; n < kMostAllocationsTried; ++n) {
    SCOPED_TRACE(n);
    auto outcome = std::make_shared<std::promise<Outcome>>();
    // Completions run on the worker: the first queues the transfer under
    // test, then arms the failure there.
    transport->perform(requestFor(server.url("/answer")), limits, [&, n, outcome](HTTPResult) {
      transport->perform(requestFor(server.url("/answer")), limits, [outcome](HTTPResult result) {
        const bool failureCame = !testing::allocationFailureArmed();
        testing::failAllocationAfter(-1);
        outcome->set_value(Outcome{std::move(result), failureCame});
      });
      testing::failOneAllocationAfter(n);
    });
    std::future<Outcome> done = outcome->get_future();
    ASSERT_EQ(done.wait_for(kRealWaitLimit), std::future_status::ready);
    const Outcome got = done.get();
    if (!got.failureCame) {
      // The transfer needed fewer allocations than n: it went through.
      ASSERT_FALSE(got.result.error) << got.result.error->localizedDescription;
      EXPECT_EQ(got.result.body, (std::vector<std::uint8_t>{'o', 'k'}));
      break;
    }
    ASSERT_TRUE(got.result.error) << "a failed allocation was reported as success";
    EXPECT_FALSE(got.result.response);
    const auto& underlying = got.result.error->underlyingError;
    if (underlying && underlying->localizedDescription == "the transfer could not be started") startFailed = true;
  }
  EXPECT_LT(n, kMostAllocationsTried);
  EXPECT_TRUE(startFailed) << "no failure came while the transfer was being started";

  // The worker is still there for the next.
  std::promise<HTTPResult> next;
  transport->perform(requestFor(server.url("/answer")), limits,
                     [&next](HTTPResult result) { next.set_value(std::move(result)); });
  std::future<HTTPResult> nextDone = next.get_future();
  ASSERT_EQ(nextDone.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_FALSE(nextDone.get().error);
}

}  // namespace
}  // namespace QuorvelAds
