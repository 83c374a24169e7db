#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local long allocationsBeforeFailure = -1;
thread_local bool failOnce = false;
thread_local long failuresSinceArmed = 0;
std::atomic<long> live{0};

}  // namespace

namespace QuorvelAds::testing {

void failAllocationAfter(long n) {
  allocationsBeforeFailure = n;
  failOnce = false;
}
void failOneAllocationAfter(long n) {
  allocationsBeforeFailure = n;
  failOnce = true;
}
bool allocationFailureArmed() { return allocationsBeforeFailure >= 0; }
long liveBlocks() { return live.load(); }

void armAllocationFailure(AllocationFailure mode, long n) {
  failuresSinceArmed = 0;
  if (mode == AllocationFailure::once) {
    failOneAllocationAfter(n);
  } else {
    failAllocationAfter(n);
  }
}

bool disarmAllocationFailure() {
  failAllocationAfter(-1);
  return failuresSinceArmed > 0;
}

}  // namespace QuorvelAds::testing

void* operator new(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    if (failOnce) allocationsBeforeFailure = -1;
    ++failuresSinceArmed;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
