// What the SDK does when memory runs out in its own work (std::bad_alloc): it
// drops that piece of work, says so in its log and carries on, so that the
// app carries on too. Only the SDK's own work: what leaves the host's code
// goes on to the host.
//
// - dropIfMemoryRunsOut(what, work) runs `work`, the SDK's own. When memory
//   runs out in it, what it was doing is dropped: the error line "<what> was
//   dropped: out of memory" goes to the SDK log and false is given. `what`
//   is text that lasts (a literal). When memory does not suffice even for
//   the line, the name is kept, without memory, and its line written as
//   soon as one can be: by the next line kept or dropped, or after the next
//   task of the SDK's that a run loop runs (writeKeptDropLines), so that
//   nothing is dropped without a word (past 32 lines kept, a line says how
//   many more there were). Kept lines are written in the order they were
//   said, each thread's in its own order, and a line said while others wait
//   goes behind them; one thread at a time writes them out, and another that
//   asks meanwhile waits for it, so that the lines said before a call are
//   written (or refused for memory) when it returns. Every task the SDK
//   hands to a run loop or a queue of its own runs under it (EventLoop.h):
//   posted and delayed tasks, timers' blocks, serial queues' tasks,
//   callbacks bound to the main loop (MainLoopCallback.h). Work that must
//   keep or hand back what it holds catches for itself first (the
//   reporter's flush keeps its batch for the next one; a transfer's
//   completion hears an error, http/CompletionDelivery.h), and work that
//   should end alone rather than with its whole task runs under it itself
//   (one tracking request of a list).
// - dropIfMemoryRunsOutInDestructor(what, work) is the same for a destructor,
//   which lets nothing out (a second exception while one unwinds ends the
//   process): the steps of a destructor that logs, stops or posts each run
//   under it, so that what cannot be made is dropped and the rest of the
//   release still happens. It drops every std::bad_alloc, the host's too
//   (a destructor calls none of the host's code).
// - callHost(call) runs the host's code: a delegate's callback, a host's
//   adapter. A std::bad_alloc that leaves it is marked as the host's, and no
//   dropIfMemoryRunsOut takes it: it goes on out of the SDK's task and out
//   of the run loop to the host that runs it, as every other exception
//   does. The tasks a host posts itself (RunLoop.h) run bare.
//
// The mark belongs to the calling thread and holds the exception it marks
// until the next one, so that no later failure can be taken for it. Nothing
// that the guards do in their catch takes memory, the log line apart, which
// is left out when it cannot be made.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace QuorvelAds {
namespace detail {

// Marks the exception being handled as one that left the host's code.
void markHostException() noexcept;
// Whether the exception being handled is the one marked last on this thread.
bool isHostException() noexcept;
// A call of `work` without its type: a function that calls it, and where
// it is. A plain function becomes a callable object first, which lives as
// long as the full expression that erased it.
struct ErasedCall {
  void (*run)(void*);
  void* work;
};
template <class Work>
void invokeAt(void* work) {
  std::invoke(*static_cast<Work*>(work));
}
template <class Work>
ErasedCall erasedCall(Work& work) {
  return {&invokeAt<Work>, const_cast<void*>(static_cast<const void*>(&work))};
}
template <class Work>
decltype(auto) asObject(Work& work) {
  if constexpr (std::is_function_v<Work>) {
    return [&work] { work(); };
  } else {
    return (work);
  }
}
// The one body of dropIfMemoryRunsOut, out of line, so that each use costs
// only a call.
bool runDroppingOutOfMemory(std::string_view what, ErasedCall call);
// The one body of callHost for calls that give nothing, out of line.
void callHostAt(ErasedCall call);
// The lines kept and not written yet (tests).
std::size_t keptLineCount() noexcept;

}  // namespace detail

// Says that `what` (text that lasts) was dropped for want of memory: writes
// "<what> was dropped: out of memory", or keeps `what` until its line can
// be written.
void logDropped(std::string_view what) noexcept;

// The same for work about a text from outside the SDK (a URL): writes
// "<what> was dropped: out of memory <detail>", `detail` shown as the log
// shows private arguments ("<private>" unless it shows private data) and
// cut as platform/QuotedText.h says. When the line cannot be written now,
// it is kept with a copy of that cut `detail` in room the kept lines have
// of their own, so that keeping it takes no memory and `detail` need not
// last.
void logDropped(std::string_view what, std::string_view detail) noexcept;

// The same, for work whose own account of what became of it is not "was
// dropped: out of memory": writes "<what> <account> <detail>", `account`
// text that lasts ("was dropped: the app quit"), kept as logDropped's lines
// are when it cannot be written now (counted, past the room, among the lines
// left out).
void logLost(std::string_view what, std::string_view account, std::string_view detail) noexcept;

// Writes `line` (text that lasts) as an error line of the SDK log, or keeps
// it with the drops' names until it can be written: for a line that must
// not be lost when memory has run out, as the reason a screen changed.
void logErrorOrKeep(std::string_view line) noexcept;

// Writes the lines kept (drops' names and kept lines), in order, if memory
// suffices now. Cheap when none are kept; any thread.
void writeKeptDropLines() noexcept;

// The same as the process ends, when no later chance comes: what the log
// cannot write for want of memory goes straight to stderr, written from the
// stack as "QuorvelAds: <line>", its detail "<private>" unless the log shows
// private data.
void writeKeptDropLinesAtExit() noexcept;

template <class Work>
bool dropIfMemoryRunsOut(std::string_view what, Work&& work) {
  auto&& object = detail::asObject(work);
  return detail::runDroppingOutOfMemory(what, detail::erasedCall(object));
}

template <class Work>
bool dropIfMemoryRunsOutInDestructor(std::string_view what, Work&& work) noexcept {
  try {
    std::invoke(std::forward<Work>(work));
    return true;
  } catch (const std::bad_alloc&) {
    logDropped(what);
    return false;
  }
}

template <class Call>
decltype(auto) callHost(Call&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
    auto&& object = detail::asObject(call);
    detail::callHostAt(detail::erasedCall(object));
  } else {
    try {
      return std::invoke(std::forward<Call>(call));
    } catch (const std::bad_alloc&) {
      detail::markHostException();
      throw;
    }
  }
}

}  // namespace QuorvelAds
