// What a turn of an HTTP session's limiter costs while many owners wait
// (TransferLimiter.h), in the shared session's shape (kSessionTransferLimit
// places, kHostTransferLimit to a host, kOwnerTransferLimit to an owner).
// Ten hosts are full (six transfers in flight each, for owners of their own)
// and each of `owners` owners has one transfer waiting on one of them, so
// that no waiting transfer can take the session's free places:
//
//   turns/queue          asking for the `owners` transfers that wait (one
//                        iteration asks for them all)
//   turns/idle_host      a transfer to a host nobody waits for ends, and a
//                        new owner's transfer to such a host starts in the
//                        place it freed: one completion and one start that
//                        find no waiting transfer able to go
//   turns/full_host      a transfer on a full host ends, its place goes to the
//                        next owner waiting there (that start), and another
//                        owner asks for a transfer there, which waits
//
// A turn costs the same whatever the number of owners waiting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/TransferLimiter.h"

namespace QuorvelAds::bench {
namespace {

constexpr int kFullHosts = 10;

// Holds every transfer it starts, by host, until the benchmark ends the
// oldest of a host. One thread.
class HoldingTransport final : public HTTPTransport {
 public:
  void perform(HTTPRequest request, HTTPTransferLimits, HTTPCompletion completion) override {
    held_[std::string(request.url.host().value_or(""))].push_back(std::move(completion));
  }
  void completeOldest(const std::string& host) {
    std::deque<HTTPCompletion>& onHost = held_[host];
    HTTPCompletion completion = std::move(onHost.front());
    onHost.pop_front();
    completion(HTTPResult{std::vector<std::uint8_t>{}, std::nullopt, std::nullopt});
  }

 private:
  std::map<std::string, std::deque<HTTPCompletion>> held_;
};

std::string fullHost(int index) { return "full" + std::to_string(index % kFullHosts) + ".example"; }

class Session {
 public:
  Session()
      : transport_(std::make_shared<HoldingTransport>()),
        limiter_(
            std::make_shared<TransferLimiter>(transport_,
                                              TransferLimiter::Limits{kSessionTransferLimit, kHostTransferLimit,
                                                                      kOwnerTransferLimit, kWaitingTransferByteLimit},
                                              EventLoop::create(std::make_shared<VirtualClock>()))) {
    // The full hosts' places, taken by owners of their own.
    for (int host = 0; host < kFullHosts; ++host) {
      for (std::size_t i = 0; i < kHostTransferLimit; ++i) ask(fullHost(host), TransferOwner::unique());
    }
  }

  void ask(const std::string& host, TransferOwner owner) {
    HTTPRequest request(*URL::parse("https://" + host + "/track?n=" + std::to_string(asked_++)));
    request.owner = owner;
    limiter_->perform(std::move(request), {std::chrono::seconds(60), kGetTimeLimit, kGetByteLimit},
                      [](HTTPResult result) { benchmark::DoNotOptimize(result); });
  }
  // `owners` owners with a transfer waiting each, spread over the full hosts.
  void queue(int owners) {
    for (int i = 0; i < owners; ++i) ask(fullHost(i), TransferOwner::unique());
  }
  HoldingTransport& transport() { return *transport_; }

 private:
  std::shared_ptr<HoldingTransport> transport_;
  std::shared_ptr<TransferLimiter> limiter_;
  std::uint64_t asked_ = 0;
};

void fixedIterations(benchmark::internal::Benchmark* registered) {
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

void queue(benchmark::State& state) {
  const int owners = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<Session>();
    state.ResumeTiming();
    session->queue(owners);
    state.PauseTiming();
    session.reset();  // cancels what waits
    state.ResumeTiming();
  }
  state.counters["us_each"] = benchmark::Counter(
      static_cast<double>(owners) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void idleHost(benchmark::State& state) {
  Session session;
  session.queue(static_cast<int>(state.range(0)));
  session.ask("idle.example", TransferOwner::unique());
  for (auto _ : state) {
    session.transport().completeOldest("idle.example");
    session.ask("idle.example", TransferOwner::unique());
  }
}

void fullHostTurn(benchmark::State& state) {
  Session session;
  session.queue(static_cast<int>(state.range(0)));
  int host = 0;
  for (auto _ : state) {
    session.transport().completeOldest(fullHost(host));
    session.ask(fullHost(host), TransferOwner::unique());
    ++host;
  }
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  using namespace QuorvelAds::bench;
  for (auto* registered :
       {benchmark::RegisterBenchmark("turns/queue", queue)->Unit(benchmark::kMillisecond),
        benchmark::RegisterBenchmark("turns/idle_host", idleHost)->Unit(benchmark::kMicrosecond),
        benchmark::RegisterBenchmark("turns/full_host", fullHostTurn)->Unit(benchmark::kMicrosecond)}) {
    registered->ArgName("owners")->Arg(1'000)->Arg(10'000);
    fixedIterations(registered);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
