// Memory that runs out in a reporter's flush, at each of its allocations in
// turn (the allocation after the next n fails once, for every n), while it
// takes its queues, serialises and scrambles each batch with its ad response
// and hands it to the ad-server client: nothing leaves the run loop. The
// timer's flush keeps each batch it could not send for the next flush, so
// that each reaches the server exactly once; the last flush, when the
// reporter is released, drops what memory does not suffice for, and sends
// nothing twice. The same holds when the batches must wait for the report
// session's places, and memory stays short from a point on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TolvarReportSender.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/HoldingTransport.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::HoldingTransport;
// Bounds the wait for the client's queue, where a transfer that could not
// start fails.
using testing::kRealWaitLimit;

constexpr long kMostAllocationsTried = 5000;
const std::string kAddress = "http://ads.test";
const std::string kReportErrorURL = kAddress + std::string(TolvarClient::kBasePath) + "ReportError";
const std::string kReportMetricURL = kAddress + std::string(TolvarClient::kBasePath) + "ReportMetric";

// An ad whose page runs to 64 KiB, which every batch carries.
Tolvar_AdResponse bigAd() {
  Tolvar_AdResponse ad;
  ad.setId("ad-1");
  ad.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  ad.setHtml("<html>" + std::string(64 * 1024, 'a') + "</html>");
  return ad;
}

Tolvar_SDKMetric metric(std::int64_t value) {
  Tolvar_SDKMetric made;
  made.setType(Tolvar_SDKMetricType::adRequestToResponseDurationMs);
  made.setValueInt64(value);
  return made;
}

enum class Flush { timer, release };

class ReportFlushAllocationTest : public ::testing::Test {
 protected:
  // A reporter on the main loop with two errors and a metric queued and the
  // big ad, delivering through the client.
  std::shared_ptr<Logger> makeLogger() {
    auto logger = Logger::create("unit-1", Logger::kFlushInterval, Tolvar_SDKParameters(), EventLoop::main(), delivery);
    logger->setAdResponse(bigAd());
    logger->logError(makeSDKError(Tolvar_SDKError::Reason::adExpired, "expired"));
    logger->logError(makeSDKError(Tolvar_SDKError::Reason::adExpired, "expired again"));
    logger->logMetric(metric(250));
    return logger;
  }

  // Whether `capture` holds why the batch of `what` was not sent.
  static bool logged(const ScopedLogCapture& capture, const std::string& what) {
    for (const std::string& message : capture.messages()) {
      if (message == "Out of memory sending " + what + ": kept for the next flush") return true;
      if (message == "Failed to send " + what) return true;
    }
    return false;
  }

  // The batches of `url` the transport holds, ended with a 200 each.
  std::size_t takeSent(const std::string& url) {
    const std::size_t sent = transport->inFlight(url);
    for (std::size_t i = 0; i < sent; ++i) transport->complete(url);
    return sent;
  }

  testing::TestEnvironment environment;
  std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
  APIKeyStore keys;
  TolvarClient client{TolvarClient::Configuration{kAddress, &keys, transport, [](Tolvar_Error) {}}};
  std::shared_ptr<ReportDelivery> delivery = std::make_shared<ReportDelivery>(
      std::make_shared<TolvarReportSender>(&client), EventLoop::main().shared_from_this());
};

TEST_F(ReportFlushAllocationTest, EachBatchIsSentOnceOrKeptWhereverMemoryRunsOut) {
  keys.storeUnlessSet("k-123");
  for (const Flush flush : {Flush::timer, Flush::release}) {
    SCOPED_TRACE(flush == Flush::timer ? "the timer's flush" : "the last flush, on release");
    long n = 0;
    for (; n < kMostAllocationsTried; ++n) {
      SCOPED_TRACE(n);
      ScopedLogCapture capture(sdkLog());
      std::shared_ptr<Logger> logger = makeLogger();
      // Up to just before the timer's flush.
      EventLoop::main().runFor(Logger::kFlushInterval - 1s);

      testing::failOneAllocationAfter(n);
      if (flush == Flush::timer) {
        EXPECT_NO_THROW(EventLoop::main().runFor(1s));
      } else {
        logger.reset();
      }
      const bool failureCame = !testing::allocationFailureArmed();
      testing::failAllocationAfter(-1);
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());

      if (flush == Flush::timer) {
        // A transfer that could not start fails through the client's queue,
        // and its batch comes back to the main loop.
        EXPECT_TRUE(EventLoop::main().runUntil(
            [&] {
              return (transport->inFlight(kReportErrorURL) > 0) != (logger->errors().size() > 0) &&
                     (transport->inFlight(kReportMetricURL) > 0) != (logger->metrics().size() > 0);
            },
            kRealWaitLimit));
      }
      std::size_t errorsSent = takeSent(kReportErrorURL);
      std::size_t metricsSent = takeSent(kReportMetricURL);
      if (flush == Flush::timer) {
        // What was not sent waits in its queue, whole, for the next flush,
        // and the log says why: memory, or the transfer that could not start.
        EXPECT_EQ(logger->errors().size(), errorsSent == 0 ? 2u : 0u);
        EXPECT_EQ(logger->metrics().size(), metricsSent == 0 ? 1u : 0u);
        EXPECT_TRUE(errorsSent > 0 || logged(capture, "errors"));
        EXPECT_TRUE(metricsSent > 0 || logged(capture, "metrics"));
        EXPECT_NO_THROW(EventLoop::main().runFor(Logger::kFlushInterval));
        errorsSent += takeSent(kReportErrorURL);
        metricsSent += takeSent(kReportMetricURL);
        EXPECT_EQ(errorsSent, 1u);
        EXPECT_EQ(metricsSent, 1u);
        EXPECT_EQ(logger->errors().size() + logger->metrics().size(), 0u);
        logger.reset();
      } else {
        EXPECT_LE(errorsSent, 1u);
        EXPECT_LE(metricsSent, 1u);
        EXPECT_TRUE(failureCame || errorsSent + metricsSent == 2);
      }
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      EXPECT_EQ(transport->inFlight(), 0u);
      // Past the last allocation of the flush: everything went at once.
      if (!failureCame) break;
    }
    EXPECT_GT(n, 0) << "no allocation of the flush failed";
    EXPECT_LT(n, kMostAllocationsTried);
  }
}

// The timer's flush while the report session's places are all held (two
// reports to a server slow to answer): its batches must wait for a place.
// Memory runs out at each allocation of the flush in turn, once and from
// then on until the loop is idle. No batch reaches the server twice: one
// that its flush kept for the next (the hand-over failed having kept
// nothing) is sent once, by the next flush, and one the session kept waiting
// goes once a place frees.
TEST_F(ReportFlushAllocationTest, WithThePlacesFullEachBatchIsSentOnceOrKept) {
  keys.storeUnlessSet("k-123");
  for (const testing::AllocationFailure mode :
       {testing::AllocationFailure::once, testing::AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(mode == testing::AllocationFailure::once ? "once" : "from then on");
    const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      const ScopedLogCapture capture(sdkLog());
      std::shared_ptr<Logger> logger = makeLogger();
      // The report session's two places, held.
      client.callReportError(Tolvar_ReportErrorRequest(), [](RemoteResult<Empty>) {});
      client.callReportMetric(Tolvar_MetricBatch(), [](RemoteResult<Empty>) {});
      EXPECT_EQ(transport->inFlight(), kAdServerReportTransferLimit);
      EventLoop::main().runFor(Logger::kFlushInterval - 1s);

      testing::armAllocationFailure(mode, n);
      EXPECT_NO_THROW(EventLoop::main().runFor(1s));
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      const bool failureCame = testing::disarmAllocationFailure();
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      // Kept by the reporter for its next flush, whole, or handed on.
      const bool errorsKept = logger->errors().size() > 0;
      const bool metricsKept = logger->metrics().size() > 0;
      EXPECT_EQ(logger->errors().size(), errorsKept ? 2u : 0u);
      EXPECT_EQ(logger->metrics().size(), metricsKept ? 1u : 0u);

      // The places free: what waited goes, and the next flush sends what
      // was kept. Each batch is one or the other, never both nor neither.
      transport->complete(kReportErrorURL);
      transport->complete(kReportMetricURL);
      EXPECT_TRUE(EventLoop::main().runUntil(
          [&] {
            return (transport->inFlight(kReportErrorURL) > 0) != errorsKept &&
                   (transport->inFlight(kReportMetricURL) > 0) != metricsKept;
          },
          kRealWaitLimit));
      std::size_t errorsSent = takeSent(kReportErrorURL);
      std::size_t metricsSent = takeSent(kReportMetricURL);
      EXPECT_NO_THROW(EventLoop::main().runFor(Logger::kFlushInterval));
      errorsSent += takeSent(kReportErrorURL);
      metricsSent += takeSent(kReportMetricURL);
      EXPECT_LE(errorsSent, 1u);
      EXPECT_LE(metricsSent, 1u);
      if (errorsKept || mode == testing::AllocationFailure::once) {
        EXPECT_EQ(errorsSent, 1u);
      }
      if (metricsKept || mode == testing::AllocationFailure::once) {
        EXPECT_EQ(metricsSent, 1u);
      }
      logger.reset();
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      EXPECT_EQ(transport->inFlight(), 0u);
      return failureCame;
    });
    EXPECT_GT(runs, 0) << "no allocation of the flush failed";
    EXPECT_NE(runs, -1) << "the flush has more allocations than the sweep tries";
  }
}

}  // namespace
}  // namespace QuorvelAds
