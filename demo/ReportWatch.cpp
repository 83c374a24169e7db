/*
 * Passes each error or metric batch unchanged to the SDK's TolvarReportSender and lets the
 * observer follow it on the main run loop. Both send methods count the batch's entries and route
 * the caller's completion through watched. watched posts the "sent" notice at once and returns a
 * wrapping completion that later posts "answered".
 */
#include "demo/ReportWatch.h"

#include <utility>

#include "QuorvelAds/core/TolvarReportSender.h"
#include "QuorvelAds/platform/RunLoop.h"

namespace QuorvelDemo {

using QuorvelAds::RunLoop;

ReportWatch::ReportWatch(Observer observer)
    : observer_(std::make_shared<const Observer>(std::move(observer)))
    , sender_(std::make_unique<QuorvelAds::TolvarReportSender>())
{
}

void ReportWatch::sendErrors(const QuorvelAds::Tolvar_ReportErrorRequest& batch, Completion completion)
{
    std::size_t entries = batch.errors().size();
    sender_->sendErrors(batch, watched("ReportError", entries, std::move(completion)));
}

void ReportWatch::sendMetrics(const QuorvelAds::Tolvar_MetricBatch& batch, Completion completion)
{
    std::size_t entries = batch.metrics().size();
    sender_->sendMetrics(batch, watched("ReportMetric", entries, std::move(completion)));
}

ReportWatch::Completion ReportWatch::watched(std::string_view method, std::size_t entries, Completion completion) const
{
    // The notice is posted rather than called, so the observer never runs inside the send call.
    // Each closure holds its own reference to the shared observer, and an unset member is skipped.
    RunLoop::main().post([observer = observer_, method, entries] {
        if (observer->sent) {
            observer->sent(method, entries);
        }
    });
    // The sender completes on the client's session queue; the reporter's own
    // completion goes first, then the host hears of it on the main run loop.
    return [observer = observer_, method, entries, completion = std::move(completion)](bool succeeded) {
        completion(succeeded);
        RunLoop::main().post([observer, method, entries, succeeded] {
            if (observer->answered) {
                observer->answered(method, entries, succeeded);
            }
        });
    };
}

}  // namespace QuorvelDemo
