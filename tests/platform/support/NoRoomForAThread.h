// A cap on the address space that leaves no room for a new thread's stack,
// for tests of what comes of a thread the system cannot start.
#pragma once

#include <pthread.h>
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "QuorvelAds/platform/SanitizerRuntime.h"

// Sanitizers map memory of their own for every thread, which a cap on the
// address space upsets: tests that cap it skip under them.
#ifdef QUORVEL_SANITIZER_RUNTIME
#define QUORVEL_SANITIZER_MAPS_THREADS 1
#endif

namespace QuorvelAds::testing {

// The address space capped, while it lives, above what the process takes
// by half the stack a new thread gets (the size new threads get, which
// follows the stack limit): room for small allocations, none for a thread.
// Only the soft limit, which it puts back. It is applied only when the
// calling thread is the process's only one: another thread changes the
// address space under the measure (its first call into malloc, a free
// included, reserves twice the 64 MiB of its arena and gives half of it
// back), and a cap measured then would leave room for a thread after all.
class NoRoomForAThread {
 public:
  NoRoomForAThread() {
    pthread_attr_t defaults;
    std::size_t stackSize = 0;
    if (pthread_getattr_default_np(&defaults) != 0) return;
    pthread_attr_getstacksize(&defaults, &stackSize);
    pthread_attr_destroy(&defaults);
    std::ifstream status("/proc/self/status");
    rlim_t inUse = 0;
    int threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmSize:")) inUse = std::stoull(line.substr(7)) * 1024;
      if (line.starts_with("Threads:")) threads = std::stoi(line.substr(8));
    }
    if (inUse == 0 || threads != 1 || getrlimit(RLIMIT_AS, &saved_) != 0) return;
    const rlimit capped{inUse + stackSize / 2, saved_.rlim_max};
    applied_ = setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~NoRoomForAThread() {
    if (applied_) setrlimit(RLIMIT_AS, &saved_);
  }
  NoRoomForAThread(const NoRoomForAThread&) = delete;
  NoRoomForAThread& operator=(const NoRoomForAThread&) = delete;

  bool applied() const { return applied_; }

 private:
  rlimit saved_{};
  bool applied_ = false;
};

}  // namespace QuorvelAds::testing
