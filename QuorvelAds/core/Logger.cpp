#include "QuorvelAds/core/Logger.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>
#include <utility>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"

namespace QuorvelAds {
namespace {

// Decimal text of a double, the shortest that reads back the same; a whole
// number keeps a ".0" so that it reads as a double.
std::string doubleText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

// A metric's value as the log shows it: "valueInt64(250)", "valueDouble(1.5)".
std::string metricValueText(const Tolvar_SDKMetric& metric) {
  using Case = Tolvar_SDKMetric::OneOf_Value::Case;
  switch (metric.value().currentCase()) {
    case Case::valueInt64:
      return "valueInt64(" + std::to_string(metric.valueInt64()) + ")";
    case Case::valueDouble:
      return "valueDouble(" + doubleText(metric.valueDouble()) + ")";
    case Case::none:
      break;
  }
  return "<no value>";
}

template <class T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::shared_ptr<Logger> Logger::create(std::string adUnitID, Duration flushInterval, Tolvar_SDKParameters sdkParams,
                                       EventLoop& timerLoop, std::shared_ptr<const ReportDelivery> delivery) {
  auto logger = std::make_shared<Logger>(PassKey(), std::move(adUnitID), std::move(delivery));
  logger->sdkParams_ = std::move(sdkParams);
  logger->startFlushTimer(timerLoop, flushInterval);
  return logger;
}

Logger::Logger(PassKey, std::string adUnitID, std::shared_ptr<const ReportDelivery> delivery)
    : adUnitID_(std::move(adUnitID)),
      log_(sdkLog(), adUnitID_),
      blockedSDKErrors_{Tolvar_SDKError::Reason::adResponseNoFill},
      blockedTwirpErrors_{Tolvar_TwirpError::Reason::responseNon200StatusCode,
                          Tolvar_TwirpError::Reason::requestFailed},
      delivery_(std::move(delivery)) {}

Logger::~Logger() {
  timer_.invalidate();
  // No one is left to watch these last batches.
  flushErrors(false);
  flushMetrics(false);
}

void Logger::startFlushTimer(EventLoop& loop, Duration interval) {
  timer_ = Timer::scheduled(loop, interval, true, [weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) {
      self->sendQueuedErrors();
      self->sendQueuedMetrics();
    }
  });
}

void Logger::logError(const Tolvar_Error& error) {
  using Case = Tolvar_Error::OneOf_Error::Case;
  switch (error.error().currentCase()) {
    case Case::twirpError: {
      const Tolvar_TwirpError& twirpError = error.twirpError();
      // The log is the host's only view of a failed call: the reports of
      // some reasons are never sent.
      writeErrorLine(protobuf::enumDisplayText(twirpError.reason()), twirpError.message());
      if (contains(blockedTwirpErrors_, twirpError.reason())) return;
      break;
    }
    case Case::sdkError: {
      const Tolvar_SDKError& sdkError = error.sdkError();
      writeErrorLine(protobuf::enumDisplayText(sdkError.reason()), sdkError.message());
      if (contains(blockedSDKErrors_, sdkError.reason())) return;
      break;
    }
    case Case::none:
      break;
  }
  errors_.enqueue(error);
}

void Logger::writeErrorLine(std::string_view reason, std::string_view message) const {
  log_.error("Error %{public}s, %s", reason, message.empty() ? std::string_view("<no message>") : message);
}

void Logger::logMetric(const Tolvar_SDKMetric& metric) {
  log_.debug("Metric %s, %s", protobuf::enumDisplayText(metric.type()), metricValueText(metric));
  metrics_.enqueue(metric);
}

void Logger::sendQueuedErrors() { flushErrors(true); }

void Logger::sendQueuedMetrics() { flushMetrics(true); }

template <class Entry, class Send>
void Logger::flush(Queue<Entry>& queue, bool watchOutcome, const FlushLines& lines, Send send) {
  std::vector<Entry> entries;
  try {
    entries = queue.dequeueAll();
    if (entries.empty()) return;
    log_.debug(lines.sending, entries.size());
    ReportDelivery::Completion completion;
    if (watchOutcome) {
      // The queue is a member of this reporter: used only while it is alive.
      completion = [weakSelf = weak_from_this(), &queue, failureLine = lines.failure, entries](bool succeeded) mutable {
        const auto self = weakSelf.lock();
        if (!self || succeeded) return;
        self->log_.error(failureLine);
        queue.enqueueAll(std::move(entries));
      };
    }
    // The timer's flushes keep their own list of the entries, for the case
    // below; the last flush has no use for it.
    std::vector<Entry> batch;
    if (watchOutcome) {
      batch = entries;
    } else {
      batch = std::move(entries);
    }
    ((*delivery_).*send)(std::move(batch), sdkParams_, adUnitID_, adResponse_, std::move(completion));
  } catch (const std::bad_alloc&) {
    // Memory ran out before the batch was handed on (serialising it with the
    // ad response takes a few times the ad's size), so nothing was sent
    // (ReportSender.h). A flush of the timer's keeps the entries for the
    // next one, put back behind what was queued meanwhile as a failed batch
    // is; the last flush, with no one left to retry, drops them, and so does
    // a put-back that runs out of memory too (keeping what it put back).
    bool kept = watchOutcome;
    if (kept && !entries.empty()) {
      try {
        queue.enqueueAll(std::move(entries));
      } catch (const std::bad_alloc&) {
        kept = false;
      }
    }
    log_.errorNoThrow(lines.outOfMemory, kept ? std::string_view("kept for the next flush") : "dropped");
  }
}

void Logger::flushErrors(bool watchOutcome) {
  static constexpr FlushLines lines{"Sending %{public}d errors", "Failed to send errors",
                                    "Out of memory sending errors: %{public}s"};
  flush(errors_, watchOutcome, lines, &ReportDelivery::reportErrors);
}

void Logger::flushMetrics(bool watchOutcome) {
  static constexpr FlushLines lines{"Sending %{public}d metrics", "Failed to send metrics",
                                    "Out of memory sending metrics: %{public}s"};
  flush(metrics_, watchOutcome, lines, &ReportDelivery::reportMetrics);
}

}  // namespace QuorvelAds
