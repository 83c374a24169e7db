#include "QuorvelAds/platform/OutOfMemory.h"

#include <exception>

#include "QuorvelAds/platform/log/SDKLog.h"

namespace QuorvelAds::detail {
namespace {

// Held, not only compared by address: an exception object that is gone could
// be followed by another at the same place (an allocation failure's often
// comes from the same emergency pool).
thread_local std::exception_ptr tHostException;

}  // namespace

void markHostException() noexcept { tHostException = std::current_exception(); }

bool isHostException() noexcept { return tHostException && tHostException == std::current_exception(); }

void logDropped(std::string_view what) noexcept {
  try {
    sdkLog().error("%{public}s was dropped: out of memory", what);
  } catch (...) {
  }
}

}  // namespace QuorvelAds::detail
