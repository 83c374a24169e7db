// What one message of a creative's page costs the main thread: the bytes
// allocated from the moment the web view's content controller hands the
// message to the SDK until the report it gives sits in the ad unit's
// reporter (its log line written), over the size of the message's long text.
// One copy of that text is what the bridge may keep (a URL, an overlay's
// trackers); a message too large to take costs next to nothing.
//
//   page_message/open_60KiB      "open" of a 60 KiB URL before any tap: the
//                                refused navigation is reported
//   page_message/open_10MiB      "open" of a 10 MiB URL
//   page_message/error_200KB     the wrapper event "error" with a 200 KB message
//   page_message/trackers_128KiB "prepareStoreOverlayView" with 64 trackers of 2 KiB
//
// Counters: bytes per message, and those bytes over the text's size
// (`copies`). QUORVEL_BENCH_ITERATIONS=<n> runs each benchmark n times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/web/ScriptMessage.h"
#include "QuorvelAds/platform/web/UserContentController.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"
#include "counting_allocator.h"

namespace QuorvelAds::bench {
namespace {

using Dictionary = DynamicValue::Dictionary;

// Reports go nowhere; log lines are formatted and dropped.
class NoSender final : public ReportSender {
 public:
  void sendErrors(const Tolvar_ReportErrorRequest&, Completion) override {}
  void sendMetrics(const Tolvar_MetricBatch&, Completion) override {}
};

class NoSink final : public LogSink {
 public:
  void write(const LogRecord&) override {}
};

// The page's owner as an ad unit is: its errors go to its reporter.
class Owner final : public HTMLViewDelegate {
 public:
  explicit Owner(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}
  void clickThrough(const URL&) override {}
  void logError(const Tolvar_Error& error) override { logger_->logError(error); }
  void adFailed(const Tolvar_Error& error) override { logger_->logError(error); }
  void fireTrackingURL(const URL&) override {}

 private:
  std::shared_ptr<Logger> logger_;
};

std::string text(std::size_t length, std::string start) {
  start.resize(length, 'x');
  return start;
}

void measure(benchmark::State& state, const DynamicValue& body, std::size_t textBytes) {
  sdkLog().setSink(std::make_shared<NoSink>());
  const std::shared_ptr<EventLoop> loop = EventLoop::create(std::make_shared<VirtualClock>());
  const auto delivery = std::make_shared<ReportDelivery>(std::make_shared<NoSender>(), loop);
  const std::shared_ptr<Logger> logger =
      Logger::create("bench-unit", Logger::kFlushInterval, Tolvar_SDKParameters(), *loop, delivery);
  const auto owner = std::make_shared<Owner>(logger);
  const std::shared_ptr<HTMLView> view = HTMLView::create({"click.example"});
  view->setDelegate(owner);
  UserContentController& controller = *view->webView()->configuration().userContentController;
  const ScriptMessage message{"qvMRAIDBridge", body};

  const AllocationCount before = allocatedSoFar();
  for (auto _ : state) {
    controller.deliver(message);
    // The reporter keeps 20 errors: emptied each time, so that every message
    // pays the same.
    logger->errors().dequeueAll();
  }
  const AllocationCount after = allocatedSoFar();
  const double bytes = static_cast<double>(after.bytes - before.bytes) / static_cast<double>(state.iterations());
  state.counters["bytes"] = bytes;
  state.counters["copies"] = bytes / static_cast<double>(textBytes);
}

void openOf60KiB(benchmark::State& state) {
  const std::string url = text(60 * 1024, "https://advertiser.example/?");
  measure(state, Dictionary{{"command", "open"}, {"url", url}}, url.size());
}

void openOf10MiB(benchmark::State& state) {
  const std::string url = text(10 * 1024 * 1024, "https://advertiser.example/?");
  measure(state, Dictionary{{"command", "open"}, {"url", url}}, url.size());
}

void errorOf200KB(benchmark::State& state) {
  const std::string message = text(200'000, "");
  measure(state,
          Dictionary{{"command", "quorvelTrackWrapperEvent"}, {"event", "error"}, {"message", message}},
          message.size());
}

void trackersOf128KiB(benchmark::State& state) {
  DynamicValue::List trackers;
  for (int i = 0; i < 64; ++i) trackers.emplace_back(text(2048, "https://t.example/" + std::to_string(i) + "?"));
  measure(state,
          Dictionary{{"command", "prepareStoreOverlayView"},
                     {"dismissible", true},
                     {"position", "bottom"},
                     {"skParams", Dictionary{}},
                     {"eventTrackers", std::move(trackers)}},
          64 * 2048);
}

void configure(benchmark::internal::Benchmark* benchmark) {
  if (const char* iterations = std::getenv("QUORVEL_BENCH_ITERATIONS")) {
    benchmark->Iterations(std::strtoll(iterations, nullptr, 10));
  }
  benchmark->Unit(benchmark::kMicrosecond);
}

BENCHMARK(openOf60KiB)->Name("page_message/open_60KiB")->Apply(configure);
BENCHMARK(openOf10MiB)->Name("page_message/open_10MiB")->Apply(configure);
BENCHMARK(errorOf200KB)->Name("page_message/error_200KB")->Apply(configure);
BENCHMARK(trackersOf128KiB)->Name("page_message/trackers_128KiB")->Apply(configure);

}  // namespace
}  // namespace QuorvelAds::bench

BENCHMARK_MAIN();
