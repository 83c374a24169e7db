// The curl transport when memory runs out. On its worker thread: the
// allocation after the next n fails, once or from then on, for every n in
// turn, while the worker starts and runs one transfer. That transfer
// completes once, with the error of memory whenever the failure came before
// its outcome was known; nothing is thrown out of the worker, which goes on
// with the next transfer. The same for curl's own allocations (malloc's), on
// an easy handle that an earlier transfer left and the next one resets.
// When the worker itself starts (with
// the transport's first transfer): memory that runs out for it, or an
// address space with no room for its thread, refuses that transfer alone
// (a session completes it with an error), and the next starts the worker.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/InlineQueue.h"
#include "platform/support/LoopbackServer.h"
#include "platform/support/NoRoomForAThread.h"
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

// For every n, the allocation after the next n on the worker fails, once
// or from then on, while the worker starts and runs one transfer: of an
// answer within its limits, and of one whose header lines pass its byte
// limit, which the transport's header callback stops. That transfer
// completes once: with the error of memory whenever memory failed before
// its outcome was known (also where curl gives its own result for the stop
// that a callback made for want of memory), or else with the outcome of
// its answer, never another error; nothing is thrown out of the worker,
// which goes on with the next transfer.
TEST(CurlStartFailureTest, AnAllocationThatFailsOnTheWorkerFailsThatTransferAlone) {
  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  const auto transport = std::make_shared<CurlTransport>();
  const HTTPTransferLimits limits{10s, 10s};
  struct Case {
    const char* name;
    std::size_t byteLimit;
    std::optional<HTTPErrorCode> outcome;  // none: the answer
  };
  for (const Case& c : {Case{"an answer within its limits", kGetByteLimit, std::nullopt},
                        Case{"header lines past the byte limit", 40, HTTPErrorCode::responseTooLarge}}) {
    for (const auto mode : {testing::AllocationFailure::once, testing::AllocationFailure::fromThenOn}) {
      SCOPED_TRACE(std::string(c.name) + (mode == testing::AllocationFailure::once ? ", once" : ", from then on"));
      HTTPTransferLimits tested = limits;
      tested.maximumResponseBytes = c.byteLimit;
      bool startFailed = false;
      const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
        SCOPED_TRACE(n);
        auto outcome = std::make_shared<std::promise<Outcome>>();
        // Completions run on the worker: the first queues the transfer under
        // test, then arms the failure there.
        transport->perform(requestFor(server.url("/answer")), limits, [&, n, mode, outcome](HTTPResult) {
          transport->perform(requestFor(server.url("/answer")), tested, [outcome](HTTPResult result) {
            const bool failureCame = testing::disarmAllocationFailure();
            outcome->set_value(Outcome{std::move(result), failureCame});
          });
          testing::armAllocationFailure(mode, n);
        });
        std::future<Outcome> done = outcome->get_future();
        if (done.wait_for(kRealWaitLimit) != std::future_status::ready) {
          ADD_FAILURE() << "the transfer never completed";
          return false;
        }
        const Outcome got = done.get();
        const std::optional<PlatformError>& error = got.result.error;
        if (!got.failureCame) {
          // The transfer needed fewer allocations than n: it went through.
          if (c.outcome) {
            EXPECT_TRUE(error && error->code == static_cast<int>(*c.outcome));
          } else {
            EXPECT_FALSE(error) << error->localizedDescription;
            EXPECT_EQ(got.result.body, (std::vector<std::uint8_t>{'o', 'k'}));
          }
          return false;
        }
        if (!error) {
          ADD_FAILURE() << "a failed allocation was reported as success";
          return true;
        }
        EXPECT_FALSE(got.result.response);
        // Whatever ran out, the transfer says so, unless its own outcome was
        // known by then.
        if (!c.outcome || error->code != static_cast<int>(*c.outcome)) {
          EXPECT_TRUE(isOutOfMemory(*error)) << error->localizedDescription;
        }
        if (error->underlyingError && error->underlyingError->localizedDescription == kHTTPOutOfMemory) {
          startFailed = true;
        }
        return true;
      });
      EXPECT_GT(runs, 0);
      EXPECT_NE(runs, -1) << "the transfer needs more allocations than the sweep tries";
      // Once memory stays short, the error goes without its detail.
      if (mode == testing::AllocationFailure::once) {
        EXPECT_TRUE(startFailed) << "no failure came while the transfer was being started";
      }
    }
  }

  // The worker is still there for the next.
  std::promise<HTTPResult> next;
  transport->perform(requestFor(server.url("/answer")), limits,
                     [&next](HTTPResult result) { next.set_value(std::move(result)); });
  std::future<HTTPResult> nextDone = next.get_future();
  ASSERT_EQ(nextDone.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_FALSE(nextDone.get().error);
}

// For every n, the n-th C allocation on the worker (malloc's: curl's own,
// the C library's, the SDK's) fails once while it runs a transfer on the
// easy handle an earlier transfer left it. That transfer completes once:
// with its answer, or with the error of memory, never another (curl's own
// result for memory that ran out included); and the worker carries the next.
TEST(CurlStartFailureTest, AMallocThatFailsOnTheWorkerFailsThatTransferAloneAsMemory) {
#ifdef QUORVEL_SANITIZER_RUNTIME
  GTEST_SKIP() << "a sanitizer's runtime keeps malloc to itself: curl's allocations cannot fail here";
#endif
  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  const auto transport = std::make_shared<CurlTransport>();
  const HTTPTransferLimits limits{10s, 10s};
  const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
    SCOPED_TRACE(n);
    auto outcome = std::make_shared<std::promise<Outcome>>();
    // Completions run on the worker: the first queues the transfer under
    // test, then arms the failure there.
    transport->perform(requestFor(server.url("/answer")), limits, [&, n, outcome](HTTPResult) {
      transport->perform(requestFor(server.url("/answer")), limits, [outcome](HTTPResult result) {
        const bool failureCame = testing::disarmMallocFailure();
        outcome->set_value(Outcome{std::move(result), failureCame});
      });
      testing::failOneMallocAfter(n);
    });
    std::future<Outcome> done = outcome->get_future();
    if (done.wait_for(kRealWaitLimit) != std::future_status::ready) {
      ADD_FAILURE() << "the transfer never completed";
      return false;
    }
    const Outcome got = done.get();
    const std::optional<PlatformError>& error = got.result.error;
    if (error) {
      EXPECT_TRUE(got.failureCame) << error->localizedDescription;
      EXPECT_TRUE(isOutOfMemory(*error)) << error->localizedDescription << ": "
                                         << (error->underlyingError ? error->underlyingError->localizedDescription : "");
    } else {
      EXPECT_EQ(got.result.body, (std::vector<std::uint8_t>{'o', 'k'}));
    }
    return got.failureCame;
  });
  EXPECT_GT(runs, 0);
  EXPECT_NE(runs, -1) << "the transfer needs more allocations than the sweep tries";

  std::promise<HTTPResult> next;
  transport->perform(requestFor(server.url("/answer")), limits,
                     [&next](HTTPResult result) { next.set_value(std::move(result)); });
  std::future<HTTPResult> nextDone = next.get_future();
  ASSERT_EQ(nextDone.wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_FALSE(nextDone.get().error);
}

// A transport's first transfer starts its worker: for every n, the n-th
// allocation of that on the calling thread fails, once or from then on.
// The transfer is then refused by a std::bad_alloc out of perform, its
// completion never runs, and the next transfer starts the worker and goes
// through; a transfer that was taken completes once.
TEST(CurlStartFailureTest, AWorkerThatCannotStartRefusesThatTransferAndTheNextStartsIt) {
  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  const HTTPTransferLimits limits{10s, 10s};
  for (const auto mode : {testing::AllocationFailure::once, testing::AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(mode == testing::AllocationFailure::once ? "once" : "from then on");
    long refusedRuns = 0;
    const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      auto calls = std::make_shared<std::atomic<int>>(0);
      bool refused = false;
      {
        CurlTransport transport;
        testing::armAllocationFailure(mode, n);
        try {
          transport.perform(requestFor(server.url("/answer")), limits, [calls](HTTPResult) { ++*calls; });
        } catch (const std::bad_alloc&) {
          refused = true;
        }
        const bool failed = testing::disarmAllocationFailure();
        EXPECT_EQ(refused, failed) << "a failure on the way was not a refusal";
        if (refused) ++refusedRuns;

        std::promise<HTTPResult> next;
        transport.perform(requestFor(server.url("/answer")), limits,
                          [&next](HTTPResult result) { next.set_value(std::move(result)); });
        std::future<HTTPResult> nextDone = next.get_future();
        EXPECT_EQ(nextDone.wait_for(kRealWaitLimit), std::future_status::ready);
        EXPECT_FALSE(nextDone.get().error);
        if (!refused) return failed;
      }  // the worker ends what it still holds, and is joined
      EXPECT_EQ(*calls, refused ? 0 : 1);
      return true;
    });
    EXPECT_GT(runs, 0) << "the sweep never reached the worker's start";
    EXPECT_NE(runs, -1) << "the sweep ended before the worker could start";
    EXPECT_EQ(refusedRuns, runs);
  }
}

#ifndef QUORVEL_SANITIZER_MAPS_THREADS
// What a session's transfer comes to when its transport's worker thread has
// no room, and the next once there is room. Gives the exit status: 0 when
// the first completed with the error of a transfer that memory ran out for,
// nothing thrown, and the next went through.
int aTransferWithoutRoomForTheWorkerThenOneWithRoom() {
  const auto fail = [](int status, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return status;
  };
  // curl's process-wide state made first, as after an app's earlier
  // transfers: what finds no room is the worker's thread.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(2, "curl could not be initialised");
  std::optional<HTTPSession> session;
  std::optional<HTTPResult> refused;
  {
    // The cap is measured with this thread alone, so the loopback server
    // starts once it is lifted: the refused transfer goes nowhere, and a
    // worker that started after all would fail it with no server there.
    const testing::NoRoomForAThread cap;
    if (!cap.applied()) return fail(2, "the address space could not be capped");
    try {
      session.emplace(HTTPSessionConfiguration{}, std::make_shared<CurlTransport>(),
                      std::make_shared<testing::InlineQueue>());
      session->dataTask(requestFor("http://127.0.0.1:9/answer"), [&refused](HTTPResult result) { refused = result; });
    } catch (...) {
      return fail(3, "the transport's start threw into the caller");
    }
  }
  // No room for a thread is memory that ran out: the transport threw
  // std::bad_alloc.
  if (!refused || !refused->error || !isOutOfMemory(*refused->error)) {
    return fail(4, "the transfer without room did not complete as one that memory ran out for");
  }

  LoopbackServer server;
  server.respond("/answer", CannedResponse{200, "ok"});
  std::promise<HTTPResult> answered;
  session->dataTask(requestFor(server.url("/answer")),
                    [&answered](HTTPResult result) { answered.set_value(std::move(result)); });
  std::future<HTTPResult> done = answered.get_future();
  if (done.wait_for(kRealWaitLimit) != std::future_status::ready) return fail(5, "the next transfer never ended");
  const HTTPResult next = done.get();
  if (next.error || next.body != std::vector<std::uint8_t>{'o', 'k'}) return fail(5, "the next transfer failed");
  return 0;
}
#endif

// The system has no room for the worker's thread (its stack, under a cap
// on the address space, as on a phone short of memory): the session's
// transfer fails with an error and nothing reaches its caller; once there
// is room, the next transfer starts the worker.
TEST(CurlStartFailureDeathTest, AWorkerThreadWithoutRoomFailsItsTransferAndALaterOneStartsIt) {
#ifdef QUORVEL_SANITIZER_MAPS_THREADS
  GTEST_SKIP() << "a sanitizer maps memory of its own for each thread";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(aTransferWithoutRoomForTheWorkerThenOneWithRoom()), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace QuorvelAds
