// ReportSender: the two remote calls through which reporters reach the ad
// server, "ReportError" and "ReportMetric". The SDK's own sender is the
// ad-server client (TolvarReportSender.h); tests put a fake in its place.
#pragma once

#include <functional>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class ReportSender {
 public:
  // Receives whether the server took the batch. Called once, on any thread;
  // one that throws must have handed nothing on, and is called once more,
  // with false.
  using Completion = std::function<void(bool succeeded)>;

  // A send that throws (memory that runs out while the call is made) has sent
  // nothing, and its completion is never called.

  virtual ~ReportSender() = default;

  virtual void sendErrors(const Tolvar_ReportErrorRequest& batch, Completion completion) = 0;
  virtual void sendMetrics(const Tolvar_MetricBatch& batch, Completion completion) = 0;
};

}  // namespace QuorvelAds
