// failing_allocator.cpp as a module to preload (LD_PRELOAD) into a program
// that is run as it ships (the launcher, the guide's example game), so that
// its operator new fails as memory that runs out does. When the module is
// loaded, before the program's own code runs, it arms the failure on the
// main thread from the environment:
//   QUORVEL_FAIL_ALLOCATIONS_FROM=n  the allocation after the next n fails,
//                                    and every later one on the main thread
// Without it, every allocation succeeds.
#include <cstdlib>

#include "failing_allocator.h"

namespace {

__attribute__((constructor)) void armFromTheEnvironment() {
  const char* from = std::getenv("QUORVEL_FAIL_ALLOCATIONS_FROM");
  if (from == nullptr) return;
  QuorvelAds::testing::armAllocationFailure(QuorvelAds::testing::AllocationFailure::fromThenOn,
                                            std::strtol(from, nullptr, 10));
}

}  // namespace
