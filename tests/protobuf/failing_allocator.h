// The operator new of the allocation-failure test program: it fails on
// request and counts the blocks that are alive.
#pragma once

namespace QuorvelAds::testing {

// Makes the allocation after the next `n` fail with std::bad_alloc (on this
// thread); a negative `n` lets every allocation succeed.
void failAllocationAfter(long n);
// Makes only the allocation after the next `n` fail (on this thread); the
// ones after it succeed again.
void failOneAllocationAfter(long n);
// Whether a failure armed on this thread is still to come.
bool allocationFailureArmed();
// Blocks allocated and not yet freed, on every thread.
long liveBlocks();

}  // namespace QuorvelAds::testing
