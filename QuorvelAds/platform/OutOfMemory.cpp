#include "QuorvelAds/platform/OutOfMemory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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

bool runDroppingOutOfMemory(std::string_view what, ErasedCall call) {
  try {
    call.run(call.work);
    return true;
  } catch (const std::bad_alloc&) {
    if (isHostException()) throw;
    logDropped(what);
    return false;
  }
}

void callHostAt(ErasedCall call) {
  try {
    call.run(call.work);
  } catch (const std::bad_alloc&) {
    markHostException();
    throw;
  }
}

bool isHostException() noexcept {
  const std::exception_ptr* held = tHostException.held();
  return held != nullptr && *held && *held == std::current_exception();
}

namespace {

// The names of drops whose line memory did not suffice for, in plain
// storage that takes no memory to touch, behind a spin lock (a mutex may
// not be constant-initialised and left undestroyed portably).
constexpr std::size_t kKeptNames = 32;

struct KeptDropNames {
  std::atomic_flag busy;
  std::atomic<bool> any;
  std::string_view names[kKeptNames];
  std::size_t count;
  // Drops past the room, only counted.
  std::size_t more;

  void lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { busy.clear(std::memory_order_release); }
};
static_assert(std::is_trivially_destructible_v<KeptDropNames>);

constinit KeptDropNames gKept{};

bool writeDropLine(std::string_view what) noexcept {
  try {
    return sdkLog().error("%{public}s was dropped: out of memory", what);
  } catch (...) {
    return false;
  }
}

void keep(std::string_view what) noexcept {
  gKept.lock();
  if (gKept.count < kKeptNames) {
    gKept.names[gKept.count++] = what;
  } else {
    ++gKept.more;
  }
  gKept.any.store(true, std::memory_order_release);
  gKept.unlock();
}

}  // namespace

}  // namespace QuorvelAds::detail

namespace QuorvelAds {

void logDropped(std::string_view what) noexcept {
  writeKeptDropLines();
  if (!detail::writeDropLine(what)) detail::keep(what);
}

void writeKeptDropLines() noexcept {
  using detail::gKept;
  if (!gKept.any.load(std::memory_order_acquire)) return;
  std::string_view names[detail::kKeptNames];
  gKept.lock();
  const std::size_t count = gKept.count;
  const std::size_t more = gKept.more;
  std::copy_n(gKept.names, count, names);
  gKept.count = 0;
  gKept.more = 0;
  gKept.any.store(false, std::memory_order_relaxed);
  gKept.unlock();
  // In order; what cannot be written yet is kept again.
  for (std::size_t i = 0; i < count; ++i) {
    if (!detail::writeDropLine(names[i])) detail::keep(names[i]);
  }
  if (more == 0) return;
  bool written = false;
  try {
    written = sdkLog().error("%{public}zu more pieces of work were dropped: out of memory", more);
  } catch (...) {
  }
  if (written) return;
  gKept.lock();
  gKept.more += more;
  gKept.any.store(true, std::memory_order_release);
  gKept.unlock();
}

}  // namespace QuorvelAds
