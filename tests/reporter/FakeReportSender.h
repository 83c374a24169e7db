// A ReportSender that keeps every batch it is given and answers only when
// the test says so, so that a test decides when and how each batch ends; or
// runs out of memory, when told to.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvelAds/core/ReportSender.h"

namespace QuorvelAds::testing {

class FakeReportSender final : public ReportSender {
 public:
  struct Sent {
    std::variant<Tolvar_ReportErrorRequest, Tolvar_MetricBatch> batch;
    Completion completion;

    const Tolvar_ReportErrorRequest* errors() const { return std::get_if<Tolvar_ReportErrorRequest>(&batch); }
    const Tolvar_MetricBatch* metrics() const { return std::get_if<Tolvar_MetricBatch>(&batch); }
  };

  void sendErrors(const Tolvar_ReportErrorRequest& batch, Completion completion) override {
    if (runsOutOfMemory) throw std::bad_alloc();
    sent.push_back({batch, std::move(completion)});
  }
  void sendMetrics(const Tolvar_MetricBatch& batch, Completion completion) override {
    if (runsOutOfMemory) throw std::bad_alloc();
    sent.push_back({batch, std::move(completion)});
  }

  // Ends the `index`th batch sent.
  void answer(std::size_t index, bool succeeded) { sent.at(index).completion(succeeded); }

  // "ReportError" / "ReportMetric" per batch, in the order sent.
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const Sent& one : sent) names.push_back(one.errors() != nullptr ? "ReportError" : "ReportMetric");
    return names;
  }

  std::vector<Sent> sent;
  // Whether each send runs out of memory (throws std::bad_alloc, having
  // sent nothing).
  bool runsOutOfMemory = false;
};

}  // namespace QuorvelAds::testing
