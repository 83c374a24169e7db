// What decoding may allocate. DecodeOptions::memoryBudget bounds the memory
// that the values read from one input take, so that a small input cannot
// grow into a large heap (an empty record of two bytes becomes a message of
// hundreds). The reader charges every block it is about to create: a list's
// new buffer at its whole capacity, a string's own block, a sub-message when
// it makes one (records merged into a sub-message already there make
// nothing), the unknown bytes' buffer when it grows. Nothing is given back while the
// decoding runs, so the sum bounds the peak. A charge that the budget cannot
// hold fails the decoding with memoryBudgetExceeded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QuorvelAds::protobuf {

// What the allocator keeps beside each block (glibc: a size word, blocks
// rounded up to 16 bytes); charged with every block.
inline constexpr size_t kHeapBlockOverhead = 16;

// The memory left to the decoding that runs on this thread; null when none
// runs. Storage objects are made unique by generated code (`_mf()`) that the
// reader does not see, so the reader lends its budget here for the length of
// one decoding, and making a storage object unique charges what it creates.
inline thread_local int64_t* decodingMemoryLeft = nullptr;

// Charges a block of `bytes` that decoding creates outside the reader. It may
// overdraw: the reader fails the decoding when the message ends with the
// budget below zero.
inline void chargeDecodingAllocation(size_t bytes) {
  if (int64_t* left = decodingMemoryLeft) [[unlikely]] *left -= static_cast<int64_t>(bytes + kHeapBlockOverhead);
}

}  // namespace QuorvelAds::protobuf
