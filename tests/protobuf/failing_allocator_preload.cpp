// failing_allocator.cpp as a module to preload (LD_PRELOAD) into a program
// that is run as it ships (the launcher, the guide's example game), so that
// its operator new fails as memory that runs out does. When the module is
// loaded, before the program's own code runs, it arms the failure on the
// main thread from the environment:
//   QUORVEL_FAIL_ALLOCATIONS_FROM=n  the allocation after the next n fails,
//                                    and every later one on the main thread
//   QUORVEL_FAIL_ONE_ALLOCATION=n    only the allocation after the next n
//                                    fails
// Without either, every allocation succeeds.
#include <cstdlib>
#include <utility>

#include "failing_allocator.h"

namespace {

using QuorvelAds::testing::AllocationFailure;

__attribute__((constructor)) void armFromTheEnvironment() {
  for (const auto& [variable, mode] : {std::pair{"QUORVEL_FAIL_ALLOCATIONS_FROM", AllocationFailure::fromThenOn},
                                       std::pair{"QUORVEL_FAIL_ONE_ALLOCATION", AllocationFailure::once}}) {
    if (const char* n = std::getenv(variable)) {
      QuorvelAds::testing::armAllocationFailure(mode, std::strtol(n, nullptr, 10));
    }
  }
}

}  // namespace
