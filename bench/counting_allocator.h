// Counts what the program allocates, so that benchmarks can report the
// allocations and bytes of one operation. The counting replaces the global
// operator new and delete of the benchmark program (counting_allocator.cpp);
// it never reaches the SDK library itself.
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

}  // namespace QuorvelAds::bench
