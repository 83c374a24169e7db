// Counts what the program allocates, so that benchmarks can report the
// allocations and bytes of one operation. The counting replaces the global
// operator new and delete of the benchmark program (counting_allocator.cpp),
// and in programs built with QUORVEL_COUNT_C_ALLOCATIONS also malloc, free
// and their kin, so that what C libraries (libpng, libjpeg) allocate counts
// too. It never reaches the SDK library itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QuorvelAds::bench {

struct AllocationCount {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
};

// What this thread has allocated since it started.
AllocationCount allocatedSoFar();

// The bytes of the blocks this thread allocated and has not freed (usable
// sizes, as the allocator reports them), and the most it held since the last
// resetPeak(). Blocks freed on another thread are counted there, so measure
// work that stays on one thread. Counted only in programs built with
// QUORVEL_COUNT_LIVE_BYTES or QUORVEL_COUNT_C_ALLOCATIONS (zero elsewhere).
std::int64_t liveBytes();
std::int64_t peakLiveBytes();
void resetPeak();

// The same for the whole process, every thread together (a block counts
// until it is freed, on whichever thread): for work spread over threads.
// Counted only in programs built with QUORVEL_COUNT_PROCESS_BYTES (zero
// elsewhere), at the cost of an atomic operation per block.
std::int64_t processLiveBytes();
std::int64_t processPeakLiveBytes();
void resetProcessPeak();

}  // namespace QuorvelAds::bench
