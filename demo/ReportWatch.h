// ReportWatch: lets the host app see its reporter's batches go out. It is the
// reporter's ReportSender: it hands every batch to the SDK's own sender (the
// ad-server client's "ReportError" and "ReportMetric" calls) and tells the
// host, on the main run loop, when a batch leaves and how it came back, so
// that the host can end its run once the reports are through instead of
// guessing a wait. The batches themselves are the SDK's, unchanged.
//
// Like StandInInterstitial, this goes once the ad units exist: a unit's
// reporter is then the SDK's own, and the transcript shows its batches only
// on the ad server's side.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "QuorvelAds/core/ReportSender.h"

namespace QuorvelDemo {

class ReportWatch final : public QuorvelAds::ReportSender {
public:
    // Each runs on the main run loop. `method` is "ReportError" or
    // "ReportMetric", `entries` the number of errors or metrics in the batch.
    struct Observer {
        std::function<void(std::string_view method, std::size_t entries)> sent;
        std::function<void(std::string_view method, std::size_t entries, bool succeeded)> answered;
    };

    explicit ReportWatch(Observer observer);

    void sendErrors(const QuorvelAds::Tolvar_ReportErrorRequest& batch, Completion completion) override;
    void sendMetrics(const QuorvelAds::Tolvar_MetricBatch& batch, Completion completion) override;

private:
    Completion watched(std::string_view method, std::size_t entries, Completion completion) const;

    const std::shared_ptr<const Observer> observer_;
    const std::unique_ptr<QuorvelAds::ReportSender> sender_;
};

}  // namespace QuorvelDemo
