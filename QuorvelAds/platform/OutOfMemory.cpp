#include "QuorvelAds/platform/OutOfMemory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/QuotedText.h"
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

// The lines memory did not suffice for (the names of drops, and lines the
// SDK keeps as they stand), in plain storage that takes no memory to touch,
// behind a spin lock (a mutex may not be constant-initialised and left
// undestroyed portably), held only to read and change the fields, never to
// write a line. One queue, first in first out, and one thread at a time
// writes it out: a line is taken off only once it is written, and a line
// said while others wait goes behind them, so that each thread's lines come
// in its order.
constexpr std::size_t kKeptLines = 32;

struct KeptLine {
  std::string_view text;
  // "<text> was dropped: out of memory", or the text as it stands.
  bool dropped;
  // A text from outside (a URL), copied as the log quotes it, and written
  // after the line as a private argument: "<text> <account> <detail>";
  // none when not `quoted`.
  bool quoted;
  std::string_view account;
  std::size_t detailLength;
  char detail[kQuotedTextByteLimit];

  std::string_view quotedDetail() const { return {detail, detailLength}; }
};

constexpr std::string_view kDroppedForMemory = "was dropped: out of memory";

struct KeptLines {
  std::atomic_flag busy;
  std::atomic<bool> any;
  KeptLine lines[kKeptLines];
  std::size_t first;
  std::size_t count;
  // Lines past the room, only counted: drops, and lines kept as they stand.
  std::size_t moreDropped;
  std::size_t moreLines;
  // A thread is writing the queue out.
  bool writing;

  void lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { busy.clear(std::memory_order_release); }
  bool waiting() const { return count > 0 || moreDropped > 0 || moreLines > 0; }
  void push(const KeptLine& line) {
    if (count < kKeptLines) {
      lines[(first + count++) % kKeptLines] = line;
    } else {
      ++(line.dropped ? moreDropped : moreLines);
    }
    any.store(true, std::memory_order_release);
  }
};
static_assert(std::is_trivially_destructible_v<KeptLines>);

constinit KeptLines gKept{};

bool writeLine(const KeptLine& line) noexcept {
  try {
    if (line.quoted) return sdkLog().error("%{public}s %{public}s %s", line.text, line.account, line.quotedDetail());
    if (line.dropped) return sdkLog().error("%{public}s was dropped: out of memory", line.text);
    return sdkLog().error("%{public}s", line.text);
  } catch (...) {
    return false;
  }
}

bool writeCount(std::size_t count, bool dropped) noexcept {
  try {
    if (dropped) return sdkLog().error("%{public}zu more pieces of work were dropped: out of memory", count);
    return sdkLog().error("%{public}zu more lines of the log were left out: out of memory", count);
  } catch (...) {
    return false;
  }
}

// Writes `line` now when nothing waits before it, and keeps it otherwise
// (behind the waiting ones, or because it cannot be written).
void writeOrKeep(const KeptLine& line) noexcept {
  gKept.lock();
  const bool behindOthers = gKept.writing || gKept.waiting();
  if (behindOthers) gKept.push(line);
  gKept.unlock();
  if (behindOthers) {
    writeKeptDropLines();
    return;
  }
  if (writeLine(line)) return;
  gKept.lock();
  gKept.push(line);
  gKept.unlock();
}

// A line about a text from outside: "<what> <account> <detail>". On the
// stack, not in the heap: the copy takes no memory of the app's.
KeptLine lineAbout(std::string_view what, bool dropped, std::string_view account, std::string_view detail) noexcept {
  KeptLine line{what, dropped, true, account, 0, {}};
  const std::string_view quoted = quotedText(detail);
  line.detailLength = std::min(quoted.size(), sizeof line.detail);
  std::copy_n(quoted.data(), line.detailLength, line.detail);
  return line;
}

// Appends `text` to `line` as far as its room goes.
template <std::size_t N>
void append(char (&line)[N], std::size_t& length, std::string_view text) noexcept {
  const std::size_t taken = std::min(text.size(), N - length);
  std::copy_n(text.data(), taken, line + length);
  length += taken;
}

// Writes `line` to stderr from the stack, without the log: "QuorvelAds: "
// and the line as the log would give it.
void writeBare(const KeptLine& line, bool showsPrivateData) noexcept {
  char text[1024];
  std::size_t length = 0;
  append(text, length, "QuorvelAds: ");
  append(text, length, line.text);
  if (line.quoted) {
    append(text, length, " ");
    append(text, length, line.account);
    append(text, length, " ");
    append(text, length, showsPrivateData ? line.quotedDetail() : std::string_view("<private>"));
  } else if (line.dropped) {
    append(text, length, " ");
    append(text, length, kDroppedForMemory);
  }
  if (length == sizeof text) --length;
  text[length++] = '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

// The same for the count of lines past the room.
void writeBareCount(std::size_t count, bool dropped) noexcept {
  char digits[24];
  const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, count);
  char text[128];
  std::size_t length = 0;
  append(text, length, "QuorvelAds: ");
  append(text, length, std::string_view(digits, static_cast<std::size_t>(made.ptr - digits)));
  append(text, length,
         dropped ? " more pieces of work were dropped: out of memory\n"
                 : " more lines of the log were left out: out of memory\n");
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

}  // namespace

std::size_t keptLineCount() noexcept {
  gKept.lock();
  const std::size_t count = gKept.count + gKept.moreDropped + gKept.moreLines;
  gKept.unlock();
  return count;
}

}  // namespace QuorvelAds::detail

namespace QuorvelAds {

void logDropped(std::string_view what) noexcept { detail::writeOrKeep({what, true, false, {}, 0, {}}); }

void logDropped(std::string_view what, std::string_view detail) noexcept {
  detail::writeOrKeep(detail::lineAbout(what, true, detail::kDroppedForMemory, detail));
}

void logLost(std::string_view what, std::string_view account, std::string_view detail) noexcept {
  detail::writeOrKeep(detail::lineAbout(what, false, account, detail));
}

void logErrorOrKeep(std::string_view line) noexcept { detail::writeOrKeep({line, false, false, {}, 0, {}}); }

void writeKeptDropLinesAtExit() noexcept {
  using detail::gKept;
  writeKeptDropLines();
  if (!gKept.any.load(std::memory_order_acquire)) return;
  bool showsPrivateData = false;
  try {
    showsPrivateData = sdkLog().showsPrivateData();
  } catch (...) {
  }
  // What the log could not write, one line at a time, taken off under the
  // lock and written without it: nothing is left to write it later.
  while (true) {
    gKept.lock();
    std::optional<detail::KeptLine> line;
    std::size_t count = 0;
    bool dropped = false;
    if (gKept.count > 0) {
      line = gKept.lines[gKept.first];
      gKept.first = (gKept.first + 1) % detail::kKeptLines;
      --gKept.count;
    } else if (gKept.moreDropped > 0 || gKept.moreLines > 0) {
      dropped = gKept.moreDropped > 0;
      count = std::exchange(dropped ? gKept.moreDropped : gKept.moreLines, 0);
    }
    gKept.any.store(gKept.waiting(), std::memory_order_release);
    gKept.unlock();
    if (line) {
      detail::writeBare(*line, showsPrivateData);
    } else if (count > 0) {
      detail::writeBareCount(count, dropped);
    } else {
      return;
    }
  }
}

void writeKeptDropLines() noexcept {
  using detail::gKept;
  if (!gKept.any.load(std::memory_order_acquire)) return;
  gKept.lock();
  // Another thread writing them out is waited for, so that what was said
  // before this call is written (or refused for memory) when it returns.
  // The writer goes on until no line waits, those said while it writes
  // included, so that each thread's lines come in their order.
  while (gKept.writing) {
    gKept.unlock();
    std::this_thread::yield();
    gKept.lock();
  }
  if (!gKept.waiting()) {
    gKept.unlock();
    return;
  }
  gKept.writing = true;
  // The first waiting line, written without the lock and taken off only once
  // written; the counts of lines past the room come after the queue.
  while (gKept.waiting()) {
    bool written = false;
    if (gKept.count > 0) {
      const detail::KeptLine line = gKept.lines[gKept.first];
      gKept.unlock();
      written = detail::writeLine(line);
      gKept.lock();
      if (written) {
        gKept.first = (gKept.first + 1) % detail::kKeptLines;
        --gKept.count;
      }
    } else {
      const bool dropped = gKept.moreDropped > 0;
      std::size_t& more = dropped ? gKept.moreDropped : gKept.moreLines;
      const std::size_t counted = more;
      gKept.unlock();
      written = detail::writeCount(counted, dropped);
      gKept.lock();
      if (written) more -= counted;
    }
    if (!written) break;
  }
  gKept.writing = false;
  gKept.any.store(gKept.waiting(), std::memory_order_release);
  gKept.unlock();
}

}  // namespace QuorvelAds
