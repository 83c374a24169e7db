/*
 * Turns log records into output. The stderr sink builds a whole line with a UTC timestamp, process
 * and thread ids, names, level and optional context, then emits it with one write call. The
 * capturing sink stores records under a mutex, so tests can read copies from any thread.
 */
#include "QuorvelAds/platform/log/LogSink.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {
namespace {

std::string timestamp() {
  const std::int64_t milliseconds = SystemClock::shared()->wallMilliseconds();
  // Wall-clock milliseconds are split into whole seconds for gmtime_r and a millisecond remainder:
  // 1500 ms gives second 1 and ".500Z".
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds % 1000));
  return buffer;
}

}  // namespace

void StderrLogSink::write(const LogRecord& record) {
  // The line is built completely before writing so that the single write below sends it in one
  // piece.
  std::string line = timestamp();
  line += " QuorvelAds[" + std::to_string(getpid()) + ":" + std::to_string(gettid()) + "] [";
  line += record.subsystem + ":" + record.category + "] ";
  line += record.level == LogLevel::error ? "<Error> " : "<Debug> ";
  if (!record.context.empty()) line += "[" + record.context + "] ";
  line += record.message;
  line.push_back('\n');
  // The byte count is ignored; nothing is retried or reported.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void CapturingLogSink::write(const LogRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
  std::lock_guard lock(mutex_);
  // A copy is returned so that the caller can use it after the lock is released.
  return records_;
}

std::vector<std::string> CapturingLogSink::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages;
  messages.reserve(records_.size());
  for (const LogRecord& record : records_) messages.push_back(record.message);
  return messages;
}

void CapturingLogSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace QuorvelAds
