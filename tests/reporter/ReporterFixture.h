// A reporter on virtual time: its flush timer and the main queue of its
// outcomes are one test loop, its batches go to a FakeReportSender, and the
// SDK log is captured.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeReportSender.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/VirtualClock.h"

namespace QuorvelAds::testing {

inline Tolvar_SDKMetric intMetric(Tolvar_SDKMetricType type, std::int64_t value) {
  Tolvar_SDKMetric metric;
  metric.setType(type);
  metric.setValueInt64(value);
  return metric;
}

// An error the reporter queues (with a log line).
inline Tolvar_Error numberedError(int number) {
  return makeTwirpError("RequestAds", Tolvar_TwirpError::Reason::responseDeserializationFailed,
                        "error " + std::to_string(number));
}

class ReporterFixture : public ::testing::Test {
 protected:
  static Tolvar_SDKParameters makeParams() {
    Tolvar_SDKParameters params;
    params.setApiKey("key-at-creation");
    params.setSdkVersion("9.9.9");
    return params;
  }

  std::shared_ptr<Logger> makeLogger(std::string adUnitID = "unit-1") {
    return Logger::create(std::move(adUnitID), Logger::kFlushInterval, params, *loop, delivery);
  }

  // Log messages at `level`, in order.
  std::vector<std::string> lines(LogLevel level) const {
    std::vector<std::string> messages;
    for (const LogRecord& record : capture.records()) {
      if (record.level == level) messages.push_back(record.message);
    }
    return messages;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<EventLoop> loop = EventLoop::create(clock);
  std::shared_ptr<FakeReportSender> sender = std::make_shared<FakeReportSender>();
  std::shared_ptr<const ReportDelivery> delivery = std::make_shared<ReportDelivery>(sender, loop);
  Tolvar_SDKParameters params = makeParams();
  ScopedLogCapture capture{sdkLog()};
};

}  // namespace QuorvelAds::testing
