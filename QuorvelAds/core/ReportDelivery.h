// ReportDelivery: sends what a reporter has queued to the ad server. Each
// call builds one batch (the reporter's parameter record, its ad-unit
// identifier, the ad response when there is one, and the entries in order),
// sends it through the ReportSender, and hands the outcome to the main queue.
// A call that runs out of memory building or sending the batch throws having
// sent nothing, and its completion is never called (ReportSender.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/ReportSender.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class ReportDelivery {
 public:
  // Receives true when the server took the batch, false for any failure
  // (memory that runs out on the way back included). Runs on the main queue,
  // always after the report call has returned; should it run out of memory
  // there (std::bad_alloc), that outcome is dropped.
  using Completion = std::function<void(bool succeeded)>;

  ReportDelivery(std::shared_ptr<ReportSender> sender, std::shared_ptr<TaskQueue> mainQueue);

  // The SDK's delivery: the ad-server client, outcomes on the main run loop.
  // Created on first use, never destroyed.
  static const std::shared_ptr<ReportDelivery>& shared();

  // "ReportError" with a Tolvar_ReportErrorRequest. An empty completion
  // leaves the outcome unobserved.
  void reportErrors(std::vector<Tolvar_Error> errors, const Tolvar_SDKParameters& sdkParams,
                    const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                    Completion completion) const;

  // "ReportMetric" with a Tolvar_MetricBatch.
  void reportMetrics(std::vector<Tolvar_SDKMetric> metrics, const Tolvar_SDKParameters& sdkParams,
                     const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                     Completion completion) const;

 private:
  ReportSender::Completion onMainQueue(Completion completion) const;

  const std::shared_ptr<ReportSender> sender_;
  const std::shared_ptr<TaskQueue> mainQueue_;
};

}  // namespace QuorvelAds
