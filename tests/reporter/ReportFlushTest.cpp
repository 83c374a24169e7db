// The flush timer, the batches it sends, the put-back of a failed batch and
// the last flush on release, on virtual time with a fake sender.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "ReporterFixture.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::intMetric;
using testing::numberedError;
using MetricType = Tolvar_SDKMetricType;

using ReportFlushTest = testing::ReporterFixture;

std::vector<Tolvar_SDKMetric> numberedMetrics(int first, int count) {
  std::vector<Tolvar_SDKMetric> metrics;
  for (int i = first; i < first + count; ++i) metrics.push_back(intMetric(MetricType::adResponseToShowDurationMs, i));
  return metrics;
}

// Runs on virtual time with Logger::kFlushInterval from the fixture, and the steps below need that
// interval to be five seconds: 4999 ms sends nothing and one more millisecond sends both batches.
TEST_F(ReportFlushTest, EveryFiveSecondsSendsErrorsThenMetricsAsOneBatchEach) {
  const auto logger = makeLogger("unit-7");
  Tolvar_AdResponse ad;
  ad.setId("ad-1");
  // The ad response is set before anything is logged, and both batches below must carry it.
  logger->setAdResponse(ad);
  logger->logMetric(intMetric(MetricType::adRequestToResponseDurationMs, 250));
  logger->logError(numberedError(1));
  logger->logError(numberedError(2));
  // Each numberedError writes its own log line when queued, so clearing here leaves only the two
  // sending lines for the debug check.
  capture.clear();

  loop->runFor(4999ms);
  EXPECT_TRUE(sender->sent.empty());
  loop->runFor(1ms);

  // The error batch goes first even though the metric was logged before the errors.
  ASSERT_EQ(sender->methods(), (std::vector<std::string>{"ReportError", "ReportMetric"}));
  const Tolvar_ReportErrorRequest& errors = *sender->sent[0].errors();
  EXPECT_EQ(errors.sdkParameters(), params);
  EXPECT_EQ(errors.adUnitExternalID(), "unit-7");
  EXPECT_EQ(errors.adResponse(), ad);
  EXPECT_EQ(errors.errors(), (std::vector<Tolvar_Error>{numberedError(1), numberedError(2)}));
  const Tolvar_MetricBatch& metrics = *sender->sent[1].metrics();
  EXPECT_EQ(metrics.sdkParameters(), params);
  EXPECT_EQ(metrics.adUnitExternalID(), "unit-7");
  EXPECT_EQ(metrics.adResponse(), ad);
  EXPECT_EQ(metrics.metrics(), (std::vector<Tolvar_SDKMetric>{intMetric(MetricType::adRequestToResponseDurationMs, 250)}));
  EXPECT_EQ(lines(LogLevel::debug), (std::vector<std::string>{"Sending 2 errors", "Sending 1 metrics"}));
  // The queues are already empty while both batches wait for an answer, so a send takes the
  // entries out of the queue at once.
  EXPECT_EQ(logger->errors().size() + logger->metrics().size(), 0u);

  // Both succeed; the next ticks find empty queues and neither send nor log.
  sender->answer(0, true);
  // answer picks a call by its position in sender->sent: 0 is the error batch and 1 is the metric
  // batch.
  sender->answer(1, true);
  capture.clear();
  // Ten seconds covers two more ticks.
  loop->runFor(10s);
  EXPECT_EQ(sender->sent.size(), 2u);
  EXPECT_TRUE(capture.messages().empty());

  // Entries logged later go with the next tick only.
  logger->logMetric(intMetric(MetricType::adShowToDisplayDurationMs, 5));
  // One tick later only a metric batch goes, because the error queue is still empty.
  loop->runFor(5s);
  ASSERT_EQ(sender->methods(), (std::vector<std::string>{"ReportError", "ReportMetric", "ReportMetric"}));
}

TEST_F(ReportFlushTest, BatchWithoutAdResponseLeavesItAbsent) {
  // No setAdResponse call here, so the batch should have no ad response at all, not a default one.
  const auto logger = makeLogger();
  logger->logError(numberedError(1));
  loop->runFor(5s);
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_FALSE(sender->sent[0].errors()->hasAdResponse());
}

TEST_F(ReportFlushTest, TwentyOneErrorsSendTheLastTwentyOldestFirst) {
  const auto logger = makeLogger();
  // Twenty-one errors are logged, but one batch carries only errors 2 to 21: the oldest is dropped
  // and logging order is kept.
  for (int i = 1; i <= 21; ++i) logger->logError(numberedError(i));
  loop->runFor(5s);
  ASSERT_EQ(sender->sent.size(), 1u);
  std::vector<Tolvar_Error> expected;
  for (int i = 2; i <= 21; ++i) expected.push_back(numberedError(i));
  EXPECT_EQ(sender->sent[0].errors()->errors(), expected);
}

TEST_F(ReportFlushTest, FailedBatchGoesBackBehindWhatWasQueuedMeanwhileOnTheMainQueue) {
  const auto logger = makeLogger();
  for (const auto& metric : numberedMetrics(1, 10)) logger->logMetric(metric);
  logger->logError(numberedError(1));
  loop->runFor(5s);
  ASSERT_EQ(sender->methods(), (std::vector<std::string>{"ReportError", "ReportMetric"}));

  // Values 100 to 114 are queued while the first ten metrics are still unanswered.
  for (const auto& metric : numberedMetrics(100, 15)) logger->logMetric(metric);
  capture.clear();
  // The metric failure is answered before the error success, which shows that outcomes are matched
  // by call index, not by answer order.
  sender->answer(1, false);
  sender->answer(0, true);
  // The outcome is handled on the main queue, not inside the sender's call.
  EXPECT_EQ(logger->metrics().size(), 15u);
  EXPECT_TRUE(capture.messages().empty());

  // The queued outcome handlers run now.
  loop->runUntilIdle();
  EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>{"Failed to send metrics"});
  std::vector<Tolvar_SDKMetric> expected = numberedMetrics(105, 10);
  for (const auto& metric : numberedMetrics(1, 10)) expected.push_back(metric);
  // Trace of the result: the 15 new metrics plus the 10 put behind them make 25, and the queue
  // keeps 20. Values 100 to 104 leave the front, leaving 105–114 and then 1–10.
  EXPECT_EQ(logger->metrics().dequeueAll(), expected);
  EXPECT_EQ(logger->errors().size(), 0u);

  // A failed error batch alike, and the next tick sends it again.
  logger->logError(numberedError(2));
  // The metric queue was drained by dequeueAll, so this tick sends only an error batch, at index
  // 2.
  loop->runFor(5s);
  ASSERT_EQ(sender->sent.size(), 3u);
  sender->answer(2, false);
  loop->runUntilIdle();
  // The middle line is the one error 2 wrote when it was logged. It falls between the two send
  // failures because it was logged after capture.clear().
  EXPECT_EQ(lines(LogLevel::error), (std::vector<std::string>{"Failed to send metrics",
                                                              "Error responseDeserializationFailed, <private>",
                                                              "Failed to send errors"}));
  loop->runFor(5s);
  ASSERT_EQ(sender->sent.size(), 4u);
  // The re-sent batch holds error 2 alone.
  EXPECT_EQ(sender->sent[3].errors()->errors(), std::vector<Tolvar_Error>{numberedError(2)});
}

TEST_F(ReportFlushTest, ABatchThatMemoryDoesNotSufficeForWaitsForTheNextFlushOrGoesOnRelease) {
  auto logger = makeLogger();
  logger->logError(numberedError(1));
  logger->logMetric(intMetric(MetricType::adRequestToResponseDurationMs, 1));
  sender->runsOutOfMemory = true;
  // runsOutOfMemory makes the fake sender run out of memory, and the reporter must absorb that
  // without throwing.
  EXPECT_NO_THROW(loop->runFor(5s));
  // The first line is error 1's own line, written when it was logged. Then each batch reports that
  // it was kept, errors before metrics.
  EXPECT_EQ(lines(LogLevel::error),
            (std::vector<std::string>{"Error responseDeserializationFailed, <private>",
                                      "Out of memory sending errors: kept for the next flush",
                                      "Out of memory sending metrics: kept for the next flush"}));
  // Kept in its queue, where what is logged later goes behind it.
  logger->logError(numberedError(2));
  // Two means error 1 was kept, with error 2 added behind it.
  EXPECT_EQ(logger->errors().size(), 2u);

  sender->runsOutOfMemory = false;
  loop->runFor(5s);
  ASSERT_EQ(sender->methods(), (std::vector<std::string>{"ReportError", "ReportMetric"}));
  // The kept error and the newer one travel in one batch, oldest first.
  EXPECT_EQ(sender->sent[0].errors()->errors(), (std::vector<Tolvar_Error>{numberedError(1), numberedError(2)}));
  EXPECT_EQ(sender->sent[1].metrics()->metrics(),
            std::vector<Tolvar_SDKMetric>{intMetric(MetricType::adRequestToResponseDurationMs, 1)});

  // The last flush has no next one: what memory does not suffice for goes.
  logger->logError(numberedError(3));
  sender->runsOutOfMemory = true;
  capture.clear();
  // Releasing runs the last flush at once. Error 3 is dropped with one line; the metric queue is
  // empty, so no metric line appears.
  logger.reset();
  EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>{"Out of memory sending errors: dropped"});
  // Nothing reaches the record of sent calls when memory runs out.
  EXPECT_EQ(sender->sent.size(), 2u);
}

TEST_F(ReportFlushTest, OutcomeArrivingAfterReleaseIsIgnored) {
  auto logger = makeLogger();
  logger->logError(numberedError(1));
  loop->runFor(5s);
  ASSERT_EQ(sender->sent.size(), 1u);
  logger.reset();
  capture.clear();
  // The failure arrives after release. Running the loop lets any posted handler run, and none of
  // them may log.
  sender->answer(0, false);
  loop->runUntilIdle();
  EXPECT_TRUE(lines(LogLevel::error).empty());
}

TEST_F(ReportFlushTest, ReleaseStopsTheTimerAndSendsBothQueuesOnceWithoutWatching) {
  auto logger = makeLogger("unit-9");
  logger->logMetric(intMetric(MetricType::adDisplayToClickDurationMs, 40));
  logger->logError(numberedError(1));
  // Two seconds is short of the interval, so no tick has fired.
  loop->runFor(2s);
  EXPECT_TRUE(sender->sent.empty());

  // Release sends both queues at once, with no loop run, and keeps the unit ID.
  logger.reset();
  ASSERT_EQ(sender->methods(), (std::vector<std::string>{"ReportError", "ReportMetric"}));
  EXPECT_EQ(sender->sent[0].errors()->adUnitExternalID(), "unit-9");
  EXPECT_EQ(sender->sent[0].errors()->errors(), std::vector<Tolvar_Error>{numberedError(1)});
  EXPECT_EQ(sender->sent[1].metrics()->metrics(),
            std::vector<Tolvar_SDKMetric>{intMetric(MetricType::adDisplayToClickDurationMs, 40)});
  // No task is left, so the flush timer has been cancelled as well.
  EXPECT_EQ(loop->pendingTaskCount(), 0u);

  // Failures of these last batches leave no line; no tick follows.
  capture.clear();
  sender->answer(0, false);
  sender->answer(1, false);
  // Twenty seconds would be four ticks if the timer were still running.
  loop->runFor(20s);
  EXPECT_TRUE(lines(LogLevel::error).empty());
  EXPECT_EQ(sender->sent.size(), 2u);

  // Releasing a reporter with nothing queued sends nothing.
  makeLogger().reset();
  EXPECT_EQ(sender->sent.size(), 2u);
}

}  // namespace
}  // namespace QuorvelAds
