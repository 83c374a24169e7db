// LogHandle: one named log (subsystem and category) that formats lines with
// privacy marks (LogFormat.h) and hands them to its sink. The SDK has exactly
// one handle (sdkLog); the log level the host sets filters nothing.
//
//   log.error("Error %{public}s, %s", reasonName, message);
//   // -> "Error adResponseNoFill, <private>"
//
// Arguments not marked public are replaced by "<private>" unless the handle
// shows private data, a debugging setting. Secrets (API key, tokens, bid
// payloads) are never passed to a log line at all, marked or not.
//
// Writing a line never throws std::bad_alloc: a line that memory does not
// suffice for is left out, so that no step of the SDK is lost for want of
// its log line. (Arguments the caller makes, such as a std::string, are made
// before the call.)
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "QuorvelAds/platform/log/LogFormat.h"
#include "QuorvelAds/platform/log/LogSink.h"

namespace QuorvelAds {

class LogHandle {
 public:
  LogHandle(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink);

  // Each gives whether the line was written.
  template <class... Args>
  bool error(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) {
    return write(LogLevel::error, format.text(), {LogArgument(arguments)...});
  }

  template <class... Args>
  bool debug(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) {
    return write(LogLevel::debug, format.text(), {LogArgument(arguments)...});
  }

  // Unchecked form of error() and debug(); the line carries `context`
  // (LogRecord). Gives whether the line was written (not when memory did not
  // suffice for it). Thread-safe.
  bool write(LogLevel level, std::string_view format, std::initializer_list<LogArgument> arguments,
             std::string_view context = {});

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  std::shared_ptr<LogSink> sink() const;
  void setSink(std::shared_ptr<LogSink> sink);

  bool showsPrivateData() const { return showPrivate_.load(std::memory_order_relaxed); }
  void setShowsPrivateData(bool show) { showPrivate_.store(show, std::memory_order_relaxed); }

 private:
  const std::string subsystem_;
  const std::string category_;
  mutable std::mutex sinkMutex_;
  std::shared_ptr<LogSink> sink_;
  std::atomic<bool> showPrivate_{false};
};

// The lines of a log handle that are about one thing, such as one ad unit:
// each carries `context` (LogRecord), which the stderr sink shows before the
// message. The handle must outlive it.
class ContextLog {
 public:
  ContextLog(LogHandle& handle, std::string context) : handle_(handle), context_(std::move(context)) {}

  template <class... Args>
  void error(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) const {
    handle_.write(LogLevel::error, format.text(), {LogArgument(arguments)...}, context_);
  }

  template <class... Args>
  void debug(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) const {
    handle_.write(LogLevel::debug, format.text(), {LogArgument(arguments)...}, context_);
  }

  // error() where nothing may be thrown, as where memory has run out: a line
  // that cannot be made or written is left out.
  template <class... Args>
  void errorNoThrow(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) const noexcept {
    try {
      handle_.write(LogLevel::error, format.text(), {LogArgument(arguments)...}, context_);
    } catch (...) {
    }
  }

 private:
  LogHandle& handle_;
  const std::string context_;
};

// Captures the lines of `handle` for the life of this object (tests): the
// handle's sink is replaced by a CapturingLogSink and put back afterwards.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(LogHandle& handle);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<LogRecord> records() const { return capture_->records(); }
  std::vector<std::string> messages() const { return capture_->messages(); }
  void clear() { capture_->clear(); }

 private:
  LogHandle& handle_;
  std::shared_ptr<LogSink> previous_;
  std::shared_ptr<CapturingLogSink> capture_;
};

// Shows the private arguments of `handle` for the life of this object (tests).
class ScopedShowPrivateData {
 public:
  explicit ScopedShowPrivateData(LogHandle& handle) : handle_(handle), before_(handle.showsPrivateData()) {
    handle_.setShowsPrivateData(true);
  }
  ~ScopedShowPrivateData() { handle_.setShowsPrivateData(before_); }
  ScopedShowPrivateData(const ScopedShowPrivateData&) = delete;
  ScopedShowPrivateData& operator=(const ScopedShowPrivateData&) = delete;

 private:
  LogHandle& handle_;
  bool before_;
};

}  // namespace QuorvelAds
