// malloc and its kin, replaced for the test programs that link this file (the
// C library supports replacing them), so that memory short for every thread
// but the main one (OtherThreadsWithoutMemory, failing_allocator.h) fails the
// C library's own allocations there too, and so that one armed on a thread
// (failOneMallocAfter) fails there, as memory that runs out does: the
// registration of a thread-local's destructor, a loaded module's
// thread-locals, the thread library's and curl's; and so that a failure armed
// on a thread fails them there too while CAllocationsFailToo says so (the
// image libraries' own allocations). Each forwards to the C
// library's own allocator, whose blocks they all are, so what is not
// replaced here (malloc_usable_size, valloc) stays right as it is.
//
// A sanitizer's runtime replaces these itself: under one, this file is empty
// and only operator new fails.
#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "failing_allocator.h"

#ifndef QUORVEL_SANITIZER_RUNTIME

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

bool fails() noexcept {
  using namespace QuorvelAds::testing::detail;
  return failsOffTheMainThread() || failsMallocNow() || cAllocationFailsHere();
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return fails() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) noexcept { return fails() ? nullptr : __libc_calloc(count, size); }
// A size of zero frees the block: that never fails.
void* realloc(void* block, std::size_t size) noexcept {
  return size != 0 && fails() ? nullptr : __libc_realloc(block, size);
}
void free(void* block) noexcept { __libc_free(block); }
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return fails() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* made = memalign(alignment, size);
  if (made == nullptr) return ENOMEM;
  *block = made;
  return 0;
}

}  // extern "C"

#endif
