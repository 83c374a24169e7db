// The operator new of the allocation-failure test program: it fails on
// request and counts the blocks that are alive.
#pragma once

namespace QuorvelAds::testing {

// Makes the allocation after the next `n` fail with std::bad_alloc (on this
// thread); a negative `n` lets every allocation succeed.
void failAllocationAfter(long n);
// Blocks allocated and not yet freed, on every thread.
long liveBlocks();

}  // namespace QuorvelAds::testing
