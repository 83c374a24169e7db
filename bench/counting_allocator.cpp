#include "counting_allocator.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// With QUORVEL_COUNT_C_ALLOCATIONS the program also replaces malloc and its
// kin (glibc lets a program do so), so that what C libraries allocate, such
// as the image decoders', counts too; the blocks themselves still come from
// glibc's allocator, through its __libc_ entry points. (valloc and pvalloc,
// which no library used here calls, are left alone.)
#ifdef QUORVEL_COUNT_C_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}
#endif

namespace QuorvelAds::bench {
namespace {

// Per thread, so that counting costs no atomic operation; benchmarks read the
// counts of the thread that runs them.
thread_local AllocationCount counts;
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

// Asking the allocator for each block's size costs time that the timed
// benchmarks would measure: only the memory benchmarks turn it on.
#if defined(QUORVEL_COUNT_LIVE_BYTES) || defined(QUORVEL_COUNT_C_ALLOCATIONS) || defined(QUORVEL_COUNT_PROCESS_BYTES)
constexpr bool kCountLiveBytes = true;
#else
constexpr bool kCountLiveBytes = false;
#endif

#ifdef QUORVEL_COUNT_PROCESS_BYTES
constexpr bool kCountProcessBytes = true;
#else
constexpr bool kCountProcessBytes = false;
#endif
std::atomic<std::int64_t> processLive{0};
std::atomic<std::int64_t> processPeak{0};

// A block of `bytes` (negative: freed) in this thread's and the process's
// counts.
void addLive(std::int64_t bytes) {
  live += bytes;
  peak = std::max(peak, live);
  if constexpr (kCountProcessBytes) {
    const std::int64_t now = processLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t highest = processPeak.load(std::memory_order_relaxed);
    while (now > highest && !processPeak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
  }
}

// The allocator below the counting.
#ifdef QUORVEL_COUNT_C_ALLOCATIONS
void* rawAllocate(std::size_t size, std::size_t alignment) {
  return alignment <= alignof(std::max_align_t) ? __libc_malloc(size) : __libc_memalign(alignment, size);
}
void rawRelease(void* p) { __libc_free(p); }
#else
void* rawAllocate(std::size_t size, std::size_t alignment) {
  return alignment <= alignof(std::max_align_t)
             ? std::malloc(size)
             : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void rawRelease(void* p) { std::free(p); }
#endif

void countAllocated(void* p, std::size_t size) {
  ++counts.allocations;
  counts.bytes += size;
  if constexpr (kCountLiveBytes) addLive(static_cast<std::int64_t>(malloc_usable_size(p)));
}

void countReleased(void* p) {
  if (kCountLiveBytes && p != nullptr) addLive(-static_cast<std::int64_t>(malloc_usable_size(p)));
}

void* allocate(std::size_t size, std::size_t alignment) {
  void* p = rawAllocate(size == 0 ? 1 : size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  countAllocated(p, size);
  return p;
}

void release(void* p) noexcept {
  countReleased(p);
  rawRelease(p);
}

}  // namespace

AllocationCount allocatedSoFar() { return counts; }
std::int64_t liveBytes() { return live; }
std::int64_t peakLiveBytes() { return peak; }
void resetPeak() { peak = live; }
std::int64_t processLiveBytes() { return processLive.load(); }
std::int64_t processPeakLiveBytes() { return processPeak.load(); }
void resetProcessPeak() { processPeak.store(processLive.load()); }

}  // namespace QuorvelAds::bench

using QuorvelAds::bench::allocate;
using QuorvelAds::bench::release;

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, alignof(std::max_align_t));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, alignof(std::max_align_t));
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

#ifdef QUORVEL_COUNT_C_ALLOCATIONS
namespace {

using QuorvelAds::bench::addLive;
using QuorvelAds::bench::countAllocated;
using QuorvelAds::bench::countReleased;

void* counted(void* p, std::size_t size) {
  if (p != nullptr) countAllocated(p, size);
  return p;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return counted(__libc_malloc(size), size); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return counted(__libc_calloc(count, size), count * size);
}

// A block that moves or changes size counts as freed and allocated again.
void* realloc(void* p, std::size_t size) noexcept {
  const std::int64_t before = p != nullptr ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0;
  void* moved = __libc_realloc(p, size);
  // Null: p failed to grow and is kept, or size 0 freed it.
  if (moved == nullptr && size != 0) return nullptr;
  addLive(-before);
  return counted(moved, size);
}

void free(void* p) noexcept {
  countReleased(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return counted(__libc_memalign(alignment, size), size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return counted(__libc_memalign(alignment, size), size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  void* p = counted(__libc_memalign(alignment, size), size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
#endif
