/*
 * Checks log formatting and log handles. A placeholder shows its argument only when marked
 * %{public}, and every other one shows <private> unless private data is shown. Format strings are
 * matched against argument kinds at compile time. A capture records each line's level, subsystem,
 * category, context and privacy-applied message, then restores the previous sink. The stderr
 * sink's line layout is matched by regex after stderr is redirected into a temporary file.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QuorvelAds/platform/log/LogHandle.h"
#include "platform/support/TemporaryDirectory.h"

namespace QuorvelAds {
namespace {

// Wraps the initializer list in the span formatLogMessage takes. showPrivate defaults to false, so
// unmarked placeholders come out as <private>.
std::string format(std::string_view text, std::initializer_list<LogArgument> arguments, bool showPrivate = false) {
  return formatLogMessage(text, std::span<const LogArgument>(arguments.begin(), arguments.size()), showPrivate);
}

TEST(LogFormatTest, ShowsPublicArgumentsAndHidesTheRest) {
  const std::string secret = "sk-live-123";
  struct Case {
    std::string expected;
    std::string actual;
  };
  // For example, private wins when both markers are given. %% prints one percent sign, a
  // placeholder without an argument prints nothing, and an unterminated privacy marker is copied
  // literally. Flags, width and precision apply as in printf, so %{public}4d of 42 gives two
  // spaces then 42.
  const std::vector<Case> cases = {
      {"Error adResponseNoFill, <private>", format("Error %{public}s, %s", {"adResponseNoFill", "No ads returned"})},
      {"Sending 12 errors", format("Sending %{public}d errors", {12})},
      {"Sending <private> errors", format("Sending %d errors", {12})},
      {"Requesting URL: <private>", format("Requesting URL: %s", {"https://x.example/?token=abc"})},
      {"<private> <private>", format("%{private}s %{public, private}s", {secret, secret})},
      {"key <private>", format("key %@", {secret})},
      {"100% done, -7 0x1f 2.50", format("100%% done, %{public}ld %{public}#x %{public}.2f", {-7, 31u, 2.5})},
      {"[  42] [42  ] [007]", format("[%{public}4d] [%{public}-4d] [%{public}03u]", {42, 42, 7u})},
      {"18446744073709551615 a", format("%{public}llu %{public}c", {UINT64_MAX, 'a'})},
      {"missing: ", format("missing: %{public}s", {})},
      {"unterminated %{public", format("unterminated %{public", {})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(LogFormatTest, ShowingPrivateDataIsADebugSetting) {
  // With showPrivate true, both unmarked arguments appear in full.
  EXPECT_EQ(format("Metric %s, %s", {"adRequestToResponseDurationMs", "valueInt64(120)"}, true),
            "Metric adRequestToResponseDurationMs, valueInt64(120)");
}

TEST(LogFormatTest, FormatsAreCheckedAgainstTheirArgumentsAtCompileTime) {
  // A float conversion accepts an integer-kind argument here. The asserts below reject too few
  // arguments, text for %d, a number for %s, %p entirely, and an unterminated marker.
  static_assert(detail::logFormatMatches("%{public}s %d %.1f %%", {detail::LogArgumentKind::text,
                                                                  detail::LogArgumentKind::integer,
                                                                  detail::LogArgumentKind::integer}));
  static_assert(!detail::logFormatMatches("%s %s", {detail::LogArgumentKind::text}));
  static_assert(!detail::logFormatMatches("%d", {detail::LogArgumentKind::text}));
  static_assert(!detail::logFormatMatches("%s", {detail::LogArgumentKind::number}));
  static_assert(!detail::logFormatMatches("%p", {detail::LogArgumentKind::integer}));
  static_assert(!detail::logFormatMatches("%{public", {}));
}

TEST(LogHandleTest, CaptureSeesLevelsCategoryAndAppliedPrivacy) {
  LogHandle log("com.quorvel.ads", "quorvelads", std::make_shared<StderrLogSink>());
  {
    // While in scope, the capture receives the log's lines in place of the stderr sink.
    ScopedLogCapture capture(log);
    log.error("No API key provided");
    // The std::string argument has no public marker, so it is hidden like a C string.
    log.debug("Sending %{public}d metrics for %s", 3, std::string("unit-1"));
    const std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].message, "No API key provided");
    EXPECT_EQ(records[1].level, LogLevel::debug);
    EXPECT_EQ(records[1].message, "Sending 3 metrics for <private>");
    EXPECT_EQ(records[1].subsystem, "com.quorvel.ads");
    EXPECT_EQ(records[1].category, "quorvelads");
  }
  // The capture puts the previous sink back.
  EXPECT_NE(dynamic_cast<StderrLogSink*>(log.sink().get()), nullptr);
}

// What stderr receives from `write`, read back through a temporary file.
std::string stderrOf(const std::function<void()>& write) {
  testing::TemporaryDirectory directory;
  const std::filesystem::path path = directory.path() / "stderr";
  // The file is created or truncated, readable only by the owner.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The original stderr is kept so that it can be put back once write has run.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  write();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  // Read only after stderr is restored and the file descriptor closed.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A line about one thing (an ad unit) carries it as its context, which the
// stderr sink shows between the level and the message; other lines show none.
TEST(LogHandleTest, ContextLogLinesNameTheirContext) {
  LogHandle log("com.quorvel.ads", "quorvelads", std::make_shared<StderrLogSink>());
  // Lines logged through unitLog carry unit-1 as their context; lines logged on log itself carry
  // an empty one.
  const ContextLog unitLog(log, "unit-1");
  {
    ScopedLogCapture capture(log);
    unitLog.error("Error %{public}s, %s", "requestFailed", "offline");
    log.debug("Requesting URL: %s", "https://x.example/");
    const std::vector<LogRecord> records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].context, "unit-1");
    EXPECT_EQ(records[0].message, "Error requestFailed, <private>");
    EXPECT_EQ(records[1].context, "");
  }
  // Outside the capture, lines reach the stderr sink and land in the file.
  const std::string out = stderrOf([&] {
    unitLog.debug("Sending %{public}d metrics", 2);
    log.error("No API key provided");
  });
  // Each line holds a timestamp ending in Z, the process name with two bracketed numbers,
  // subsystem:category and the level in angle brackets. Only the context line adds [unit-1] before
  // its message.
  EXPECT_THAT(out, ::testing::MatchesRegex(
                       "[-0-9: .]+Z QuorvelAds\\[[0-9]+:[0-9]+\\] \\[com\\.quorvel\\.ads:quorvelads\\] <Debug> "
                       "\\[unit-1\\] Sending 2 metrics\n"
                       "[-0-9: .]+Z QuorvelAds\\[[0-9]+:[0-9]+\\] \\[com\\.quorvel\\.ads:quorvelads\\] <Error> "
                       "No API key provided\n"));
}

}  // namespace
}  // namespace QuorvelAds
