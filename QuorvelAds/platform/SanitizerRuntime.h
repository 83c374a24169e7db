// Whether the build runs under a sanitizer's runtime that replaces the
// allocator and keeps memory of its own for each thread and its
// thread-locals (AddressSanitizer, ThreadSanitizer, MemorySanitizer):
// QUORVEL_SANITIZER_RUNTIME is defined, to 1, exactly in such builds (gcc's
// macros, clang's feature tests).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUORVEL_SANITIZER_RUNTIME 1
#endif
#endif
