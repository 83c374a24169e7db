#include "QuorvelAds/core/ReportDelivery.h"

#include <new>
#include <utility>

namespace QuorvelAds {

ReportDelivery::ReportDelivery(std::shared_ptr<ReportSender> sender, std::shared_ptr<TaskQueue> mainQueue)
    : sender_(std::move(sender)), mainQueue_(std::move(mainQueue)) {}

namespace {

// A report batch: the reporter's parameters, unit and ad, then its entries.
template <class Batch, class Entry>
Batch makeBatch(std::vector<Entry> entries, const Tolvar_SDKParameters& sdkParams, const std::string& adUnitID,
                const std::optional<Tolvar_AdResponse>& adResponse,
                void (Batch::*setEntries)(protobuf::List<Entry>)) {
  Batch batch;
  batch.setSdkParameters(sdkParams);
  batch.setAdUnitExternalID(adUnitID);
  if (adResponse) batch.setAdResponse(*adResponse);
  (batch.*setEntries)(std::move(entries));
  return batch;
}

}  // namespace

void ReportDelivery::reportErrors(std::vector<Tolvar_Error> errors, const Tolvar_SDKParameters& sdkParams,
                                  const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                                  Completion completion) const {
  sender_->sendErrors(
      makeBatch(std::move(errors), sdkParams, adUnitID, adResponse, &Tolvar_ReportErrorRequest::setErrors),
      onMainQueue(std::move(completion)));
}

void ReportDelivery::reportMetrics(std::vector<Tolvar_SDKMetric> metrics, const Tolvar_SDKParameters& sdkParams,
                                   const std::string& adUnitID, const std::optional<Tolvar_AdResponse>& adResponse,
                                   Completion completion) const {
  sender_->sendMetrics(makeBatch(std::move(metrics), sdkParams, adUnitID, adResponse, &Tolvar_MetricBatch::setMetrics),
                       onMainQueue(std::move(completion)));
}

// The completion stays here until its task is posted: a post that runs out
// of memory throws having handed nothing on, and the client then completes
// the call again, as failed (TolvarClient.h). On the main queue, a completion
// that runs out of memory loses that outcome (what it was putting back),
// rather than ending the host's run loop.
ReportSender::Completion ReportDelivery::onMainQueue(Completion completion) const {
  if (!completion) return [](bool) {};
  return [mainQueue = mainQueue_, completion = std::move(completion)](bool succeeded) {
    mainQueue->post([completion, succeeded] {
      try {
        completion(succeeded);
      } catch (const std::bad_alloc&) {
      }
    });
  };
}

}  // namespace QuorvelAds
