// TolvarReportSender: the SDK's ReportSender, the ad-server client's
// "ReportError" and "ReportMetric" calls. A batch succeeds when the server
// answers 200 with a decodable (empty) message; every transport, status or
// decoding failure counts as a failure, and so does memory that runs out on
// the way back. The calls go in the client's session for reports, which
// holds none of the places of its ad loads (TolvarClient.h).
#pragma once

#include "QuorvelAds/core/ReportSender.h"
#include "QuorvelAds/core/TolvarClient.h"

namespace QuorvelAds {

class TolvarReportSender final : public ReportSender {
 public:
  // Sends through `client`, or, when none is given, through the process's
  // client, which the first batch creates.
  explicit TolvarReportSender(const TolvarClient* client = nullptr);

  void sendErrors(const Tolvar_ReportErrorRequest& batch, Completion completion) override;
  void sendMetrics(const Tolvar_MetricBatch& batch, Completion completion) override;

 private:
  const TolvarClient& client() const;

  const TolvarClient* const client_;
};

}  // namespace QuorvelAds
