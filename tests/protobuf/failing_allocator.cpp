#include "failing_allocator.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local long allocationsBeforeFailure = -1;
thread_local bool failOnce = false;
thread_local long failuresSinceArmed = 0;
thread_local int pauses = 0;
// failOneMallocAfter's state: read by malloc, so constant-initialised.
constinit thread_local long mallocsBeforeFailure = -1;
constinit thread_local bool mallocFailed = false;
// CAllocationsFailToo's state, read by malloc: plain thread-locals of the
// program, which take no memory to touch.
constinit thread_local bool cAllocationsFailToo = false;
constinit thread_local bool insideOperatorNew = false;
std::atomic<long> live{0};

// OtherThreadsWithoutMemory's state: read by malloc too, so plain atomics,
// constant-initialised, that a call before this file's initialisation sees
// as they are.
constinit std::atomic<bool> otherThreadsWithoutMemory{false};
constinit std::atomic<long> otherThreadsFailures{0};

// Whether the allocation now asked for is the one to fail; counts it
// otherwise.
bool failsNow() {
  if (pauses > 0) return false;
  if (allocationsBeforeFailure == 0) {
    if (failOnce) allocationsBeforeFailure = -1;
    ++failuresSinceArmed;
    return true;
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  return false;
}

// A block of `size` bytes aligned to `alignment` (0: malloc's own), or null
// when the allocation fails, armed or not.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
  if (QuorvelAds::testing::detail::failsOffTheMainThread() || failsNow()) return nullptr;
  if (size == 0) size = 1;
  void* block = nullptr;
  // Counted above: the C allocation below is not counted again.
  insideOperatorNew = true;
  if (alignment == 0) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) != 0) {
    block = nullptr;
  }
  insideOperatorNew = false;
  if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

std::size_t alignmentOf(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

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

AllocationFailurePause::AllocationFailurePause() { ++pauses; }
AllocationFailurePause::~AllocationFailurePause() { --pauses; }

CAllocationsFailToo::CAllocationsFailToo() { cAllocationsFailToo = true; }
CAllocationsFailToo::~CAllocationsFailToo() { cAllocationsFailToo = false; }

bool detail::cAllocationFailsHere() noexcept { return cAllocationsFailToo && !insideOperatorNew && failsNow(); }

OtherThreadsWithoutMemory::OtherThreadsWithoutMemory() { otherThreadsWithoutMemory.store(true); }
OtherThreadsWithoutMemory::~OtherThreadsWithoutMemory() { otherThreadsWithoutMemory.store(false); }
long otherThreadsFailedAllocations() { return otherThreadsFailures.load(); }

bool detail::failsOffTheMainThread() noexcept {
  // The flag first: while it is down, an allocation pays one load for it.
  if (!otherThreadsWithoutMemory.load(std::memory_order_acquire)) return false;
  // On Linux the initial thread's id equals the process id.
  if (pauses > 0 || gettid() == getpid()) return false;
  otherThreadsFailures.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void failOneMallocAfter(long n) {
  mallocsBeforeFailure = n;
  mallocFailed = false;
}

bool disarmMallocFailure() {
  mallocsBeforeFailure = -1;
  return mallocFailed;
}

bool detail::failsMallocNow() noexcept {
  if (mallocsBeforeFailure < 0 || pauses > 0) return false;
  if (mallocsBeforeFailure > 0) {
    --mallocsBeforeFailure;
    return false;
  }
  mallocsBeforeFailure = -1;
  mallocFailed = true;
  return true;
}

long sweepRunAsked() {
  const char* asked = std::getenv("QUORVEL_SWEEP_RUN");
  return asked != nullptr ? std::strtol(asked, nullptr, 10) : -1;
}

}  // namespace QuorvelAds::testing

// Every replaceable form of operator new and delete, so that none is left to
// the C++ library's or a sanitizer's own (ASan supplies each form, and its
// array new does not call the scalar one). All blocks come from malloc or
// posix_memalign and go back to free.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow(size, alignmentOf(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, alignmentOf(alignment));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
