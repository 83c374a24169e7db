// Memory that the runtime keeps for reuse after its contents are gone, marked
// for AddressSanitizer: while it waits, a read or write of it is reported as
// a use after free would be. In builds without AddressSanitizer the marks
// are nothing at all. QUORVEL_ADDRESS_SANITIZER is defined, to 1, exactly in
// AddressSanitizer builds (clang's feature test, gcc's macro).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef QUORVEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace QuorvelAds::protobuf {

// `bytes` at `block` may not be touched until unpoisonKeptMemory.
inline void poisonKeptMemory([[maybe_unused]] const void* block, [[maybe_unused]] size_t bytes) noexcept {
#ifdef QUORVEL_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
}

// `bytes` at `block` are in use again.
inline void unpoisonKeptMemory([[maybe_unused]] const void* block, [[maybe_unused]] size_t bytes) noexcept {
#ifdef QUORVEL_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

}  // namespace QuorvelAds::protobuf
