#include "QuorvelAds/core/ReportDelivery.h"

#include <utility>

namespace QuorvelAds {

ReportDelivery::ReportDelivery(std::shared_ptr<ReportSender> sender, std::shared_ptr<TaskQueue> mainQueue)
    : sender_(std::move(sender)), mainQueue_(std::move(mainQueue)) {}

void ReportDelivery::reportErrors(std::vector<Tolvar_Error> errors, const Tolvar_SDKParameters& sdkParams,
                                  const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                                  Completion completion) const {
  Tolvar_ReportErrorRequest batch;
  batch.setSdkParameters(sdkParams);
  batch.setAdUnitExternalID(adUnitID);
  if (adResponse) batch.setAdResponse(*adResponse);
  batch.setErrors(std::move(errors));
  sender_->sendErrors(batch, onMainQueue(std::move(completion)));
}

void ReportDelivery::reportMetrics(std::vector<Tolvar_SDKMetric> metrics, const Tolvar_SDKParameters& sdkParams,
                                   const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                                   Completion completion) const {
  Tolvar_MetricBatch batch;
  batch.setSdkParameters(sdkParams);
  batch.setAdUnitExternalID(adUnitID);
  if (adResponse) batch.setAdResponse(*adResponse);
  batch.setMetrics(std::move(metrics));
  sender_->sendMetrics(batch, onMainQueue(std::move(completion)));
}

ReportSender::Completion ReportDelivery::onMainQueue(Completion completion) const {
  if (!completion) return [](bool) {};
  return [mainQueue = mainQueue_, completion = std::move(completion)](bool succeeded) {
    mainQueue->post([completion, succeeded] { completion(succeeded); });
  };
}

}  // namespace QuorvelAds
