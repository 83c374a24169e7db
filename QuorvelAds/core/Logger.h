// Logger: the reporter of errors and metrics for the ad server. Each ad unit
// owns one, made with its ad-unit identifier; Logger::shared() serves code
// that has no unit at hand (device facts, the bidding token, App Store sheet
// timing).
//
// - logError writes errors to the SDK log and queues every error the
//   reporter does not block; logMetric logs and queues every metric. Each
//   queue keeps the newest 20 entries (Queue.h). Both are callable from any
//   thread and never wait on the network.
// - A repeating flush timer (every 5 seconds for every reporter the SDK
//   makes) sends the queued errors through "ReportError", then the queued
//   metrics through "ReportMetric" (ReportDelivery.h). A batch that fails
//   goes back into its queue, behind what was queued meanwhile; nothing is
//   retried otherwise. A batch that memory does not suffice to build and
//   send (it carries the ad response, which may run to megabytes) goes back
//   the same way and waits for the next flush, with the error line "Out of
//   memory sending errors: kept for the next flush" (or metrics).
// - Releasing a reporter stops its timer and sends both queues once more,
//   without watching the outcome; a last batch that memory does not suffice
//   for is dropped ("... : dropped"). Nothing of a flush throws.
//
// Every line a reporter writes to the SDK log names its ad unit (the line's
// context; none for the shared reporter).
//
// The parameter record is built once, when the reporter is made, and travels
// unchanged with every batch; the API key header of each call is the key
// stored at the time of the call.
//
// Threads: the timer runs on the run loop it was given (for a unit's
// reporter, the loop of the creating thread, which is the main loop; for the
// shared reporter, always the main loop). The ad response belongs to that
// thread too. Outcomes of the batches are handled on the main queue. Each
// queue has its own lock; nothing else is locked.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/Queue.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/log/LogFormat.h"
#include "QuorvelAds/platform/log/LogHandle.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class Logger : public std::enable_shared_from_this<Logger> {
 public:
  static constexpr std::size_t kMaxQueueSize = 20;
  // The flush interval of every reporter the SDK makes.
  static constexpr Duration kFlushInterval = std::chrono::seconds(5);

  // A reporter as the ad units make it: its parameter record built now,
  // its timer on the calling thread's run loop, the SDK's delivery.
  static std::shared_ptr<Logger> create(std::string adUnitID, Duration flushInterval = kFlushInterval);

  // A reporter with everything given: the parameter record, the loop of the
  // flush timer and the delivery.
  static std::shared_ptr<Logger> create(std::string adUnitID, Duration flushInterval, Tolvar_SDKParameters sdkParams,
                                        EventLoop& timerLoop, std::shared_ptr<const ReportDelivery> delivery);

  // The process-wide reporter (no ad-unit identifier, 5-second flush on the
  // main run loop), made once on first use and never destroyed. Errors that
  // building its own parameter record reports to it land in its queue.
  static Logger& shared();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Stops the timer and sends what is queued, without watching the outcome.
  ~Logger();

  // An SDK or Twirp error is written to the log ("Error <reason>, <message>",
  // the message "<no message>" when empty) and queued unless its reason is
  // blocked: no fill, and the Twirp errors of calls that failed in transport
  // or with a status other than 200, which the ad server does not take. An
  // error holding neither is queued without a line.
  void logError(const Tolvar_Error& error);

  // Writes "Metric <type>, <value>" at debug level and queues the metric.
  void logMetric(const Tolvar_SDKMetric& metric);

  // One flush of one queue: takes every entry and sends them as one batch
  // (nothing when the queue is empty). Returns at once.
  void sendQueuedErrors();
  void sendQueuedMetrics();

  const Tolvar_SDKParameters& sdkParams() const { return sdkParams_; }
  const std::string& adUnitID() const { return adUnitID_; }
  std::size_t maxQueueSize() const { return kMaxQueueSize; }
  Queue<Tolvar_Error>& errors() { return errors_; }
  Queue<Tolvar_SDKMetric>& metrics() { return metrics_; }

  // The owning unit's ad, carried by every later batch; set on the timer's
  // thread (the main thread).
  const std::optional<Tolvar_AdResponse>& adResponse() const { return adResponse_; }
  void setAdResponse(std::optional<Tolvar_AdResponse> adResponse) { adResponse_ = std::move(adResponse); }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  Logger(PassKey, std::string adUnitID, std::shared_ptr<const ReportDelivery> delivery);

 private:
  void startFlushTimer(EventLoop& loop, Duration interval);
  void writeErrorLine(std::string_view reason, std::string_view message) const;
  void flushErrors(bool watchOutcome);
  void flushMetrics(bool watchOutcome);
  // The log lines of one queue's flushes.
  struct FlushLines {
    LogFormat<std::size_t> sending;
    LogFormat<> failure;
    LogFormat<std::string_view> outOfMemory;
  };
  // Takes every entry of `queue` and hands them to `send` of the delivery;
  // with `watchOutcome`, a failed batch goes back into the queue. Throws
  // nothing: memory that runs out keeps or drops the batch (Logger.cpp).
  template <class Entry, class Send>
  void flush(Queue<Entry>& queue, bool watchOutcome, const FlushLines& lines, Send send);

  Tolvar_SDKParameters sdkParams_;  // set before the reporter is handed out
  const std::string adUnitID_;
  // The SDK log, each line naming the ad unit.
  const ContextLog log_;
  Queue<Tolvar_Error> errors_{kMaxQueueSize};
  Queue<Tolvar_SDKMetric> metrics_{kMaxQueueSize};
  const std::vector<Tolvar_SDKError::Reason> blockedSDKErrors_;
  const std::vector<Tolvar_TwirpError::Reason> blockedTwirpErrors_;
  const std::shared_ptr<const ReportDelivery> delivery_;
  std::optional<Tolvar_AdResponse> adResponse_;
  // Last: destroying the reporter cancels its timer before anything else.
  Timer timer_;
};

}  // namespace QuorvelAds
