// The operator new of the allocation-failure test programs, in every form
// (scalar and array, aligned or not, throwing or nothrow): it fails on
// request (a throwing form with std::bad_alloc, a nothrow form with null)
// and counts the blocks that are alive, whichever form made them. Failures
// are armed for one thread (the modes below), or for every thread but the
// main one at once (OtherThreadsWithoutMemory), as memory that runs out
// does; a program that links failing_malloc.cpp fails the C library's own
// allocations there too.
#pragma once

namespace QuorvelAds::testing {

// Makes the allocation after the next `n` fail (on this thread), and every
// one after it; a negative `n` lets every allocation succeed.
void failAllocationAfter(long n);
// Makes only the allocation after the next `n` fail (on this thread); the
// ones after it succeed again.
void failOneAllocationAfter(long n);
// Whether a failure armed on this thread is still to come.
bool allocationFailureArmed();
// Blocks allocated and not yet freed, on every thread.
long liveBlocks();

// How a sweep fails allocations: the n-th one alone, or every one from the
// n-th on (memory that stays short).
enum class AllocationFailure { once, fromThenOn };

// Arms `mode` on this thread: the allocation after the next `n` fails, and
// with fromThenOn every later one too, until disarmed.
void armAllocationFailure(AllocationFailure mode, long n);
// Lets every allocation on this thread succeed again, and gives whether an
// allocation failed since this thread was last armed.
bool disarmAllocationFailure();

// While one lives, the allocations of this thread neither fail nor count
// toward the failure armed: the test's own work between the steps under
// test (waiting for other threads' answers) leaves the failure points where
// the steps put them.
class AllocationFailurePause {
 public:
  AllocationFailurePause();
  ~AllocationFailurePause();
  AllocationFailurePause(const AllocationFailurePause&) = delete;
  AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;
};

// While one lives, in a program that links failing_malloc.cpp, this thread's
// C allocations (malloc and its kin: those of the C libraries the SDK calls,
// such as libjpeg's, libpng's and zlib's) count toward the failure armed on
// this thread and fail with it, as operator new's do; operator new's own
// call of malloc counts once. Under a sanitizer only operator new fails
// (failing_malloc.cpp is empty there). Not nested.
class CAllocationsFailToo {
 public:
  CAllocationsFailToo();
  ~CAllocationsFailToo();
  CAllocationsFailToo(const CAllocationsFailToo&) = delete;
  CAllocationsFailToo& operator=(const CAllocationsFailToo&) = delete;
};

// Memory short for every thread but the main one, as when memory runs out
// (every thread's allocations fail at once), while one lives: every
// allocation on another thread fails, and in a program that links
// failing_malloc.cpp every malloc, calloc, realloc and aligned allocation
// there too (those of the C library, the thread library and curl), unless
// that thread has paused failures (AllocationFailurePause). The main
// thread's allocations go on as its own modes say. Made and ended on the
// main thread; not nested.
class OtherThreadsWithoutMemory {
 public:
  OtherThreadsWithoutMemory();
  ~OtherThreadsWithoutMemory();
  OtherThreadsWithoutMemory(const OtherThreadsWithoutMemory&) = delete;
  OtherThreadsWithoutMemory& operator=(const OtherThreadsWithoutMemory&) = delete;
};
// Allocations on other threads that failed so, since the program started.
long otherThreadsFailedAllocations();

namespace detail {
// Whether an allocation asked for now, on this thread, fails for want of
// memory on every thread but the main one; counts it when it does.
bool failsOffTheMainThread() noexcept;
// Whether the malloc asked for now, on this thread, is the one
// failOneMallocAfter armed; counts it otherwise.
bool failsMallocNow() noexcept;
// Whether a C allocation asked for now, on this thread, fails with the
// failure armed here (CAllocationsFailToo); counts it toward it otherwise.
bool cAllocationFailsHere() noexcept;
}  // namespace detail

// The C library's allocations on this thread, in a program that links
// failing_malloc.cpp (not under a sanitizer, whose runtime keeps malloc to
// itself): makes only the malloc, calloc, realloc or aligned allocation
// after the next `n` fail, operator new's own included, as memory that runs
// out fails them. Counted apart from operator new's modes above;
// AllocationFailurePause holds it too.
void failOneMallocAfter(long n);
// Lets every malloc on this thread succeed again, and gives whether one
// failed since this thread was last armed.
bool disarmMallocFailure();

// Runs `scenario(n)` for n = 0, 1, ... up to `most` runs, until a run in
// which no armed allocation failed (the scenario went through whole), and
// gives the number of runs in which one did (-1 when every run of `most`
// did: the scenario is larger than the sweep). The scenario arms the failure
// with armAllocationFailure(mode, n) where the steps under test start, on
// the thread they run on, and gives what disarmAllocationFailure gave.
//
// To look into one failure point, set QUORVEL_SWEEP_RUN=<n> in the
// environment: only run n of each sweep goes (a debugger can then stop where
// its allocation fails, in failing_allocator.cpp).
long sweepRunAsked();

template <class Scenario>
long sweepAllocationFailures(long most, Scenario&& scenario) {
  if (const long asked = sweepRunAsked(); asked >= 0) {
    scenario(asked);
    return asked + 1;
  }
  for (long n = 0; n < most; ++n) {
    if (!scenario(n)) return n;
  }
  return -1;
}

}  // namespace QuorvelAds::testing
