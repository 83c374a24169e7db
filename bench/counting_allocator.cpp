#include "counting_allocator.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace QuorvelAds::bench {
namespace {

// Per thread, so that counting costs no atomic operation; benchmarks read the
// counts of the thread that runs them.
thread_local AllocationCount counts;
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

// Asking the allocator for each block's size costs time that the timed
// benchmarks would measure: only the memory benchmarks turn it on.
#ifdef QUORVEL_COUNT_LIVE_BYTES
constexpr bool kCountLiveBytes = true;
#else
constexpr bool kCountLiveBytes = false;
#endif

void* allocate(std::size_t size, std::size_t alignment) {
  ++counts.allocations;
  counts.bytes += size;
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  if constexpr (kCountLiveBytes) {
    live += static_cast<std::int64_t>(malloc_usable_size(p));
    peak = std::max(peak, live);
  }
  return p;
}

void release(void* p) noexcept {
  if (kCountLiveBytes && p != nullptr) live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

AllocationCount allocatedSoFar() { return counts; }
std::int64_t liveBytes() { return live; }
std::int64_t peakLiveBytes() { return peak; }
void resetPeak() { peak = live; }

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
