/*
 * Formats each line under the handle's privacy setting and passes it to whichever sink the handle
 * holds at that moment. The sink pointer is read and swapped under a mutex. ScopedLogCapture swaps
 * a capturing sink in when it is made and swaps the earlier sink back when it is destroyed.
 */
#include "QuorvelAds/platform/log/LogHandle.h"

#include <new>
#include <span>

namespace QuorvelAds {

LogHandle::LogHandle(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(std::move(sink)) {}

bool LogHandle::write(LogLevel level, std::string_view format, std::initializer_list<LogArgument> arguments,
                      std::string_view context) {
  // A copy of the pointer, taken under the lock, keeps this sink alive for the whole write even if
  // setSink replaces it meanwhile.
  const std::shared_ptr<LogSink> target = sink();
  if (!target) return false;
  try {
    LogRecord record{level, subsystem_, category_,
                     formatLogMessage(format, std::span<const LogArgument>(arguments.begin(), arguments.size()),
                                      showsPrivateData()),
                     std::string(context)};
    target->write(record);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::shared_ptr<LogSink> LogHandle::sink() const {
  std::lock_guard lock(sinkMutex_);
  return sink_;
}

void LogHandle::setSink(std::shared_ptr<LogSink> sink) {
  {
    std::lock_guard lock(sinkMutex_);
    sink_.swap(sink);
  }
  // The sink replaced goes here, without the lock: it may log as it goes.
}

ScopedLogCapture::ScopedLogCapture(LogHandle& handle)
    : handle_(handle), previous_(handle.sink()), capture_(std::make_shared<CapturingLogSink>()) {
  handle_.setSink(capture_);
}

ScopedLogCapture::~ScopedLogCapture() { handle_.setSink(previous_); }

}  // namespace QuorvelAds
