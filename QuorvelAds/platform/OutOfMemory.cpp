#include "QuorvelAds/platform/OutOfMemory.h"

#include <exception>
#include <new>
#include <type_traits>

#include "QuorvelAds/platform/log/SDKLog.h"

namespace QuorvelAds::detail {
namespace {

// The exception marked last on this thread. Held, not only compared by
// address: an exception object that is gone could be followed by another at
// the same place (an allocation failure's often comes from the same
// emergency pool).
//
// The guard is touched in its catch, when memory has run out, so touching it
// must take none. A thread_local of a type with a destructor registers that
// destructor with the C library on its first touch on each thread, which
// allocates, and fails fatally when it cannot. So the mark lives in plain
// storage, constant-initialised, that no destructor ends: the exception_ptr
// is built in it on the first mark and replaced by each later one. The one
// held when a thread ends stays unreleased (hosts' code runs on the main
// thread, whose mark lasts as long as the process).
struct HeldException {
  alignas(std::exception_ptr) unsigned char bytes[sizeof(std::exception_ptr)];
  bool made;

  std::exception_ptr* held() { return made ? std::launder(reinterpret_cast<std::exception_ptr*>(bytes)) : nullptr; }
};
static_assert(std::is_trivially_destructible_v<HeldException>);

thread_local constinit HeldException tHostException{};

}  // namespace

void markHostException() noexcept {
  if (std::exception_ptr* held = tHostException.held()) {
    *held = std::current_exception();
    return;
  }
  new (tHostException.bytes) std::exception_ptr(std::current_exception());
  tHostException.made = true;
}

bool isHostException() noexcept {
  const std::exception_ptr* held = tHostException.held();
  return held != nullptr && *held && *held == std::current_exception();
}

void logDropped(std::string_view what) noexcept {
  try {
    sdkLog().error("%{public}s was dropped: out of memory", what);
  } catch (...) {
  }
}

}  // namespace QuorvelAds::detail
