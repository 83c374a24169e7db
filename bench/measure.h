// Registers a benchmark that runs a body once per iteration and reports its
// allocations (`allocs`) and allocated bytes (`alloc_bytes`) per iteration.
// QUORVEL_BENCH_ITERATIONS=<n> runs it exactly n times (for profiling, e.g.
// under valgrind --tool=callgrind with a filter).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "counting_allocator.h"

namespace QuorvelAds::bench {

template <class Body>
void registerMeasured(const std::string& name, Body body) {
  benchmark::internal::Benchmark* registered =
      benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
        const AllocationCount before = allocatedSoFar();
        for (auto _ : state) body();
        const AllocationCount after = allocatedSoFar();
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(after.allocations - before.allocations),
                                                      benchmark::Counter::kAvgIterations);
        state.counters["alloc_bytes"] =
            benchmark::Counter(static_cast<double>(after.bytes - before.bytes), benchmark::Counter::kAvgIterations);
      });
  static const char* const fixedIterations = std::getenv("QUORVEL_BENCH_ITERATIONS");
  if (fixedIterations != nullptr) registered->Iterations(std::atoll(fixedIterations));
}

}  // namespace QuorvelAds::bench
