/*
 * Adapts TolvarClient's report calls to ReportSender. Each batch goes to callReportError or
 * callReportMetric, and the client's result is reduced to a bool for the sender's completion.
 * ReportDelivery::shared is built here, over a TolvarReportSender with no client and the main
 * event loop.
 */
#include "QuorvelAds/core/TolvarReportSender.h"

#include <memory>
#include <utility>
#include <variant>

#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/platform/EventLoop.h"

namespace QuorvelAds {
namespace {

RemoteCompletion<Empty> succeededWhenAnswered(ReportSender::Completion completion) {
  return [completion = std::move(completion)](RemoteResult<Empty> result) {
    // True only when the result holds Empty, the decoded 200 answer; any Tolvar_Error gives false.
    completion(std::holds_alternative<Empty>(result));
  };
}

}  // namespace

TolvarReportSender::TolvarReportSender(const TolvarClient* client) : client_(client) {}

// With no client given, the process client is made here on first use, so building the sender
// neither sends anything nor reads the address.
const TolvarClient& TolvarReportSender::client() const { return client_ != nullptr ? *client_ : TolvarClient::shared(); }

void TolvarReportSender::sendErrors(const Tolvar_ReportErrorRequest& batch, Completion completion) {
  client().callReportError(batch, succeededWhenAnswered(std::move(completion)));
}

void TolvarReportSender::sendMetrics(const Tolvar_MetricBatch& batch, Completion completion) {
  client().callReportMetric(batch, succeededWhenAnswered(std::move(completion)));
}

const std::shared_ptr<ReportDelivery>& ReportDelivery::shared() {
  // Made on the heap and never freed, so the delivery outlives static destruction.
  static const auto* const delivery = new std::shared_ptr<ReportDelivery>(
      std::make_shared<ReportDelivery>(std::make_shared<TolvarReportSender>(), EventLoop::main().shared_from_this()));
  return *delivery;
}

}  // namespace QuorvelAds
