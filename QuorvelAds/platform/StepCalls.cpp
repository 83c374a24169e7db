#include "QuorvelAds/platform/StepCalls.h"

#include "QuorvelAds/platform/EventLoop.h"

namespace QuorvelAds {
namespace {

// Throws `exception` as the host's: a host's std::bad_alloc is marked so
// again (a later one may have been marked since).
[[noreturn]] void throwOnToHost(const std::exception_ptr& exception) {
  callHost([&] { std::rethrow_exception(exception); });
  std::terminate();  // not reached
}

// Throws `exception` to the host from a task of its own, at the main loop's
// next turn; lost only when memory does not suffice for the task.
void throwOnToHostLater(std::exception_ptr exception) noexcept {
  try {
    EventLoop::main().post([later = std::move(exception)] { throwOnToHost(later); });
  } catch (...) {
  }
}

}  // namespace

StepCalls::~StepCalls() {
  if (first_) throwOnToHostLater(std::move(first_));
}

void StepCalls::runHostAt(detail::ErasedCall call) noexcept {
  try {
    detail::callHostAt(call);
  } catch (...) {
    keep();
  }
}

bool StepCalls::runSDKAt(std::string_view what, detail::ErasedCall call) noexcept {
  try {
    return detail::runDroppingOutOfMemory(what, call);
  } catch (...) {
    keep();
    return true;
  }
}

void StepCalls::keep() noexcept {
  if (!first_) {
    first_ = std::current_exception();
    return;
  }
  throwOnToHostLater(std::current_exception());
}

void StepCalls::finish() {
  if (!first_) return;
  const std::exception_ptr first = std::move(first_);
  first_ = nullptr;
  throwOnToHost(first);
}

}  // namespace QuorvelAds
