// What the transfers waiting for a place in an HTTP session really hold,
// against what the session counts of them toward its waiting limit
// (kWaitingTransferByteLimit, TransferLimiter.h). Each case asks for
// kTransfers GETs of one shape while the session's one place is held, so
// that all but the first wait. Each benchmark reports:
//   held_MiB     the heap this thread holds for the waiting transfers and
//                the session's records of them
//   counted_MiB  what the session counts of them
//   bytes_each   held bytes per waiting transfer
// The program exits with status 1 when any case holds more than it counts,
// so the one-iteration run of CI guards the figure the README gives.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/TransferLimiter.h"
#include "counting_allocator.h"

namespace QuorvelAds::bench {
namespace {

constexpr int kTransfers = 20'000;

bool undercounted = false;

// Holds what it starts: the one transfer in flight.
class HoldingTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest, HTTPTransferLimits, HTTPCompletion completion) override {
    held_.push_back(std::move(completion));
  }

 private:
  std::vector<HTTPCompletion> held_;
};

// A completion as the SDK's sessions hand to the limiter: the session's post
// to its queue around the caller's completion, which keeps what it needs
// (an image's view and renderer, say) in a capture of its own.
HTTPCompletion sessionLikeCompletion(const std::shared_ptr<int>& queue) {
  HTTPCompletion callers = [a = std::make_shared<int>(0), b = std::string("an image's URL, kept for its report")](
                               HTTPResult) { benchmark::DoNotOptimize(a); };
  return [queue, callers = std::move(callers)](HTTPResult result) mutable { callers(std::move(result)); };
}

struct Shape {
  const char* name;
  bool ownerEach;  // a new owner for each transfer
  std::string (*url)(int index);
};

std::string oneHost(int index) { return "https://tracker.example/i?n=" + std::to_string(index); }
std::string hostEach(int index) { return "http://h" + std::to_string(index) + ".example/"; }
std::string longHostEach(int index) { return "http://" + std::string(200, 'h') + std::to_string(index) + ".example/"; }

const Shape kShapes[] = {
    {"one_host_one_owner", false, oneHost},
    {"host_each", false, hostEach},
    {"long_host_each", false, longHostEach},
    {"owner_each", true, oneHost},
    {"owner_and_host_each", true, hostEach},
};

void registerShape(const Shape& shape) {
  benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
      (std::string("waiting/") + shape.name).c_str(), [shape](benchmark::State& state) {
        const auto loop = EventLoop::create(std::make_shared<VirtualClock>());
        const auto queue = std::make_shared<int>(0);
        std::int64_t held = 0;
        std::size_t counted = 0;
        for (auto _ : state) {
          // The transport and its one transfer are made first, outside what
          // is measured.
          auto limiter = std::make_shared<TransferLimiter>(std::make_shared<HoldingTransport>(),
                                                           TransferLimiter::Limits{1, 1, 1, SIZE_MAX}, loop);
          limiter->perform(HTTPRequest(*URL::parse("http://first.example/")), {}, sessionLikeCompletion(queue));
          const std::int64_t before = liveBytes();
          const std::size_t countedBefore = limiter->waitingBytes();
          const TransferOwner shared = TransferOwner::unique();
          for (int i = 0; i < kTransfers; ++i) {
            HTTPRequest request(*URL::parse(shape.url(i)));
            request.owner = shape.ownerEach ? TransferOwner::unique() : shared;
            limiter->perform(std::move(request), {std::chrono::seconds(60), std::chrono::seconds(120), kGetByteLimit},
                             sessionLikeCompletion(queue));
          }
          held = liveBytes() - before;
          counted = limiter->waitingBytes() - countedBefore;
        }
        state.counters["held_MiB"] = static_cast<double>(held) / static_cast<double>(kMebibyte);
        state.counters["counted_MiB"] = static_cast<double>(counted) / static_cast<double>(kMebibyte);
        state.counters["bytes_each"] = static_cast<double>(held) / kTransfers;
        if (held > static_cast<std::int64_t>(counted)) {
          undercounted = true;
          state.SkipWithError("the waiting transfers hold more than the session counts");
        }
      });
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  for (const auto& shape : QuorvelAds::bench::kShapes) QuorvelAds::bench::registerShape(shape);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return QuorvelAds::bench::undercounted ? 1 : 0;
}
