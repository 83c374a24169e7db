// StepCalls: the calls of one step that the host's code may interrupt (the
// appearance calls and completions of a view controller's transition; a
// step of the SDK's above that calls a host's callback and has work of its
// own after it). Each call runs as its writer's code: a host's through
// callHost, so that what it throws goes on to the host; the SDK's own under
// dropIfMemoryRunsOut (OutOfMemory.h), so that memory that runs out in it
// drops that call alone, while what the host's code inside it throws is the
// host's. The step goes on past a call that throws, so that the SDK's own
// work is never left half-way, and `finish` throws the first exception once
// every call has run. A later one goes on from a task of its own, at the
// main loop's next turn (one call can hand the host only one; it is lost
// only when memory does not suffice for that task); so does the first when
// the step stops short of `finish` (memory ran out in the SDK's code
// between the calls).
//
//   StepCalls calls;
//   calls.runSDK("The start of an ad", [&] { start(); });  // ends with a host's callback
//   track();                                                // the SDK's own, whatever that threw
//   calls.finish();
//
// Main thread only.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/OutOfMemory.h"

namespace QuorvelAds {

class StepCalls {
 public:
  StepCalls() = default;
  StepCalls(const StepCalls&) = delete;
  StepCalls& operator=(const StepCalls&) = delete;
  // Hands an exception that `finish` did not throw on to the next turn.
  ~StepCalls();

  // Runs `call`, the host's code.
  template <class Call>
  void runHost(Call&& call) noexcept {
    auto&& object = detail::asObject(call);
    runHostAt(detail::erasedCall(object));
  }

  // Runs `call`, the SDK's own code (which may call the host's); `what`
  // names it in the log line of a call dropped for want of memory. Gives
  // false when it was dropped so: true when it ran whole, or as far as the
  // host's code, whose exception is kept.
  template <class Call>
  bool runSDK(std::string_view what, Call&& call) noexcept {
    auto&& object = detail::asObject(call);
    return runSDKAt(what, detail::erasedCall(object));
  }

  // Throws the first exception kept, marked as the host's again when it is
  // a host's std::bad_alloc: a later call may have marked another.
  void finish();

 private:
  // Keeps the exception being handled: the first for `finish`, a later one
  // for the loop's next turn.
  void keep() noexcept;
  // The bodies of runHost and runSDK, out of line.
  void runHostAt(detail::ErasedCall call) noexcept;
  bool runSDKAt(std::string_view what, detail::ErasedCall call) noexcept;

  std::exception_ptr first_;
};

}  // namespace QuorvelAds
