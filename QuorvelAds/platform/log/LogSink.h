// Where log lines go: a sink receives each finished line. The standard sink
// writes to stderr; tests capture lines with CapturingLogSink.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace QuorvelAds {

// The SDK writes at two levels only.
enum class LogLevel { debug, error };

struct LogRecord {
  LogLevel level;
  std::string subsystem;
  std::string category;
  std::string message;  // privacy already applied
  // What the line is about, such as an ad unit's identifier, shown before
  // the message; empty for a line about the SDK as a whole.
  std::string context;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called from any thread.
  virtual void write(const LogRecord& record) = 0;
};

// One line per record on stderr, written with a single write(2) so that
// lines of different threads never interleave:
//   2026-01-02 03:04:05.678Z QuorvelAds[pid:tid] [subsystem:category] <Error> message
//   2026-01-02 03:04:05.678Z QuorvelAds[pid:tid] [subsystem:category] <Error> [context] message
class StderrLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;
};

// Keeps every record, for tests.
class CapturingLogSink final : public LogSink {
 public:
  void write(const LogRecord& record) override;

  std::vector<LogRecord> records() const;
  // The messages alone, in order.
  std::vector<std::string> messages() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace QuorvelAds
