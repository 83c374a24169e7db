/*
 * Tests how startSDK handles its inputs. It stores only the first acceptable API key in an
 * APIKeyStore, logs an error for an empty key or one that cannot be sent, and logs a debug line
 * for each later call. On every call it also checks the host bundle for the SDK's SKAdNetwork
 * identifier. checkAdServerAddress validates TOLVAR_ADDRESS in the SDK's own Info.plist, and
 * AdServerAddressCheck runs that check once. Each test captures sdkLog() with ScopedLogCapture and
 * compares the records as Line values. The Quorvel tests touch process-wide state (bundles, stored
 * key, log level), so they restore what they change.
 */
#include "QuorvelAds/core/SDKStart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "TestBundles.h"

namespace QuorvelAds {
namespace {

using testing::TestBundle;

// Default host entries for the fixture: tests that start with them expect no log line, so the
// SDK's identifier is found among these two.
constexpr std::string_view kListsQuorvel =
    "<key>SKAdNetworkItems</key><array>"
    "<dict><key>SKAdNetworkIdentifier</key><string>cstr6suwn9.skadnetwork</string></dict>"
    "<dict><key>SKAdNetworkIdentifier</key><string>K2M8TQ4XPN.skadnetwork</string></dict>"
    "</array>";

// Concatenates `text` `times` times; used below to build a key whose length in bytes differs from
// its length in characters.
std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

// One captured log record reduced to level and message; the operator<< lets gtest print a
// mismatched vector of lines readably.
struct Line {
  LogLevel level;
  std::string message;
  bool operator==(const Line&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Line& line) {
    return os << (line.level == LogLevel::error ? "error: " : "debug: ") << line.message;
  }
};

class SDKStartTest : public ::testing::Test {
 protected:
  // Runs one start and gives the lines it logged.
  std::vector<Line> start(std::string_view key, const TestBundle& host) {
    // The capture lives only for this call, so each returned vector holds just the lines of one
    // start.
    ScopedLogCapture capture(sdkLog());
    startSDK(key, store, *host);
    std::vector<Line> lines;
    for (const LogRecord& record : capture.records()) lines.push_back({record.level, record.message});
    return lines;
  }

  // Built fresh for each TEST_F, so every test begins with no stored key.
  APIKeyStore store;
  TestBundle host{kListsQuorvel};
};

// An empty key is refused without being stored, so it does not use up the single store and "A" is
// still taken afterwards.
TEST_F(SDKStartTest, EmptyKeyThenKeyStoresTheSecond) {
  EXPECT_EQ(start("", host), (std::vector<Line>{{LogLevel::error, "No API key provided"}}));
  EXPECT_EQ(store.key(), "");
  EXPECT_EQ(start("A", host), std::vector<Line>{});
  EXPECT_EQ(store.key(), "A");
}

TEST_F(SDKStartTest, SecondKeyIsIgnoredAndLoggedAtDebugLevel) {
  EXPECT_EQ(start("A", host), std::vector<Line>{});
  // Only the first stored key counts; a different second key changes nothing and is reported at
  // debug level, not as an error.
  EXPECT_EQ(start("B", host), (std::vector<Line>{{LogLevel::debug, "initWithAPIKey(_:) was already called"}}));
  EXPECT_EQ(store.key(), "A");
  // An empty key after a stored one logs both lines and changes nothing.
  EXPECT_EQ(start("", host), (std::vector<Line>{{LogLevel::error, "No API key provided"},
                                                {LogLevel::debug, "initWithAPIKey(_:) was already called"}}));
  EXPECT_EQ(store.key(), "A");
}

// The identifier check runs on every call, even once a key is stored. otherCase lists one
// identifier whose letters differ only in case from the fixture's second entry, and it is still
// reported as not found.
TEST_F(SDKStartTest, MissingSKAdNetworkIdentifierIsLoggedAtEveryCallAndStartGoesOn) {
  const Line notFound{LogLevel::error, "Quorvel SKAN ID not found in plist"};
  const TestBundle withoutItems("<key>CFBundleIdentifier</key><string>com.example.game</string>");
  const TestBundle otherCase(
      "<key>SKAdNetworkItems</key><array><dict><key>SKAdNetworkIdentifier</key>"
      "<string>k2m8tq4xpn.skadnetwork</string></dict></array>");

  EXPECT_EQ(start("A", withoutItems), std::vector<Line>{notFound});
  EXPECT_EQ(store.key(), "A");
  // notFound comes before the already-called line, so the bundle is checked before the key store
  // is consulted.
  EXPECT_EQ(start("B", otherCase),
            (std::vector<Line>{notFound, {LogLevel::debug, "initWithAPIKey(_:) was already called"}}));
}

// An app's Info.plist that was refused is named with its reason, never
// taken for a missing one; the start goes on as without the file.
TEST_F(SDKStartTest, ARefusedAppInfoPlistIsNamedAndTheStartGoesOn) {
  const Line notFound{LogLevel::error, "Quorvel SKAN ID not found in plist"};
  // A missing Info.plist adds no line of its own and is treated as a plist without identifiers.
  // Every other state adds one error naming the path and reason before notFound; the too-large
  // case names a 4194304-byte limit.
  const std::vector<std::pair<PlistFileState, std::string>> cases = {
      {PlistFileState::missing, ""},
      {PlistFileState::notRegularFile, "is not a regular file"},
      {PlistFileState::tooLarge, "is larger than 4194304 bytes"},
      {PlistFileState::malformed, "is malformed"},
  };
  for (const auto& [state, reason] : cases) {
    SCOPED_TRACE(reason);
    APIKeyStore fresh;
    ScopedLogCapture capture(sdkLog());
    // Builds a bundle at /app whose Info.plist is in the given state, with no file on disk; the
    // message joins the path as /app/Info.plist.
    startSDK("k", fresh, Bundle("/app", state));
    std::vector<Line> lines;
    for (const LogRecord& record : capture.records()) lines.push_back({record.level, record.message});
    std::vector<Line> expected;
    if (!reason.empty()) {
      expected.push_back(
          {LogLevel::error, "The app's Info.plist /app/Info.plist " + reason + ": the SDK goes on without it"});
    }
    expected.push_back(notFound);
    EXPECT_EQ(lines, expected);
    // The key is stored whatever became of the plist.
    EXPECT_EQ(fresh.key(), "k");
  }
}

// Of the control bytes tried, only tab passes; CR, LF, NUL, 0x01 and DEL refuse the key, while
// spaces and any UTF-8 are kept. The limit counts bytes. For example, 2048 copies of the two-byte
// "\xC3\xA9" fill the 4096 bytes exactly, and the extra "k" makes 4097, so that key is refused.
TEST_F(SDKStartTest, KeysThatCannotTravelInAHeaderFieldAreRefused) {
  const Line unsafe{LogLevel::error, "API key not stored: it holds characters that cannot be sent in a header field"};
  const Line tooLong{LogLevel::error, "API key not stored: it is longer than 4096 bytes"};
  struct Case {
    std::string key;
    std::optional<Line> refusal;  // none: stored
  };
  const std::vector<Case> cases = {
      {"k-123", std::nullopt},
      {"key with spaces\tand a tab", std::nullopt},
      {"ключ-\xEF\xBF\xBD", std::nullopt},  // any Unicode, the replacement character included
      {"k\r\nX-Injected: 1", unsafe},
      {"k\n", unsafe},
      {std::string("k\0", 2), unsafe},
      {"\x01k", unsafe},
      {"k\x7F", unsafe},
      {std::string(kAPIKeyByteLimit, 'k'), std::nullopt},
      {std::string(kAPIKeyByteLimit + 1, 'k'), tooLong},
      {repeated("\xC3\xA9", kAPIKeyByteLimit / 2) + "k", tooLong},  // the limit counts bytes, not characters
  };
  for (const Case& c : cases) {
    // Only the first 40 bytes label the trace, so the 4096- and 4097-byte keys do not flood the
    // output.
    SCOPED_TRACE(::testing::PrintToString(c.key.substr(0, 40)));
    APIKeyStore fresh;
    ScopedLogCapture capture(sdkLog());
    startSDK(c.key, fresh, *host);
    // A refused key leaves the store empty.
    EXPECT_EQ(fresh.key(), c.refusal ? "" : c.key);
    std::vector<Line> lines;
    for (const LogRecord& record : capture.records()) lines.push_back({record.level, record.message});
    EXPECT_EQ(lines, c.refusal ? std::vector<Line>{*c.refusal} : std::vector<Line>{});
    // A refused key leaves room for a good one.
    startSDK("k-later", fresh, *host);
    // The later key is stored only when the first was refused; otherwise the first key stays.
    EXPECT_EQ(fresh.key(), c.refusal ? "k-later" : c.key);
  }
}

// The SDK's own Info.plist is checked for an ad-server address the SDK can
// reach: a fault is one error line that names the file.
TEST(AdServerAddressTest, AFaultyAddressIsNamedWithItsFile) {
  struct Case {
    std::string name;
    std::string address;  // "TOLVAR_ADDRESS" of the SDK's Info.plist
    std::string line;     // "{plist}" and "{address}" stand for theirs; empty: no line
  };
  // Logged when the key is absent or holds a non-string; the template has no {address}.
  const std::string missing =
      "TOLVAR_ADDRESS is missing from the SDK's Info.plist ({plist}) or is not a string: the first call to the ad "
      "server will stop the process";
  const std::string notHTTP =
      "TOLVAR_ADDRESS in the SDK's Info.plist ({plist}) is not an http or https URL: \"{address}\"; every call to "
      "the ad server will fail";
  // The placeholder test looks at the host's last label. Letter case, a trailing dot and a port do
  // not matter, as "ADS.INVALID.:80" shows. "ads.notinvalid" passes because its last label is not
  // exactly invalid.
  const std::string placeholder =
      "TOLVAR_ADDRESS in the SDK's Info.plist ({plist}) is the placeholder {address}: set it to the ad server's "
      "address, or every call to the ad server will fail";
  const std::vector<Case> cases = {
      {"a server", "https://ads.example.com", ""},
      {"a loopback server", "http://127.0.0.1:8080", ""},
      {"a host that merely ends in invalid", "https://ads.notinvalid", ""},
      {"empty", "", notHTTP},
      {"no scheme", "ads.example.com", notHTTP},
      {"another scheme", "ftp://ads.example.com", notHTTP},
      {"the installed placeholder", "https://tolvar.quorvel.invalid", placeholder},
      {"the reserved domain, in capitals", "http://ADS.INVALID.:80", placeholder},
  };
  // Replaces every occurrence of `name`. The search resumes after the inserted value, so a value
  // that itself contains `name` is not expanded again.
  const auto expand = [](std::string text, std::string_view name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
    return text;
  };
  // Runs the address check on a bundle built from `entries` and expects one error line made from
  // the template, or no line when `line` is empty.
  const auto check = [&](const std::string& entries, const std::string& address, const std::string& line) {
    const TestBundle sdk(entries);
    ScopedLogCapture capture(sdkLog());
    checkAdServerAddress(*sdk);
    std::vector<Line> expected;
    if (!line.empty()) {
      // The message names the plist by the bundle's own path, which TestBundle places in a
      // temporary folder.
      const std::string plist = ((*sdk).bundlePath() / "Info.plist").string();
      expected.push_back({LogLevel::error, expand(expand(line, "{plist}", plist), "{address}", address)});
    }
    std::vector<Line> lines;
    for (const LogRecord& record : capture.records()) lines.push_back({record.level, record.message});
    EXPECT_EQ(lines, expected);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check("<key>TOLVAR_ADDRESS</key><string>" + c.address + "</string>", c.address, c.line);
  }
  SCOPED_TRACE("no address, or not a string");
  // With no TOLVAR_ADDRESS key, or an integer under it, both cases give the same missing message.
  check("<key>CFBundleShortVersionString</key><string>1.0.0</string>", "", missing);
  check("<key>TOLVAR_ADDRESS</key><integer>8080</integer>", "", missing);
}

// An SDK's Info.plist not read whole is named with what became of it, not
// as a missing address.
TEST(AdServerAddressTest, AnInfoPlistNotReadWholeIsNamedWithItsState) {
  // Each plist state has its own message. These replace the missing-address line, since no address
  // could be read.
  for (const auto& [state, text] :
       std::vector<std::pair<PlistFileState, std::string>>{{PlistFileState::missing, "is missing"},
                                                           {PlistFileState::notRegularFile, "is not a regular file"},
                                                           {PlistFileState::malformed, "is malformed"}}) {
    ScopedLogCapture capture(sdkLog());
    checkAdServerAddress(Bundle("/sdk", state));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"The SDK's Info.plist /sdk/Info.plist " + text +
                                                           ": the SDK's first use of it will stop the process"});
  }
}

TEST(AdServerAddressTest, IsCheckedAtTheFirstStartOnly) {
  const TestBundle placeholder("<key>TOLVAR_ADDRESS</key><string>https://tolvar.quorvel.invalid</string>");
  AdServerAddressCheck check;
  ScopedLogCapture capture(sdkLog());
  check.runOnce(*placeholder);
  check.runOnce(*placeholder);
  // The second runOnce logs nothing, so the placeholder is reported once per AdServerAddressCheck.
  EXPECT_EQ(capture.messages().size(), 1u);
}

TEST(APIKeyStoreTest, ConcurrentStartsStoreExactlyOneKey) {
  APIKeyStore store;
  std::atomic<int> stored{0};
  std::vector<std::thread> hosts;
  for (int i = 0; i < 8; ++i) {
    // Eight threads race to store a key; storeUnlessSet returns true for exactly one of them. The
    // counter is atomic because every thread may increment it.
    hosts.emplace_back([&, i] {
      if (store.storeUnlessSet("key-" + std::to_string(i))) ++stored;
    });
  }
  for (auto& host : hosts) host.join();
  EXPECT_EQ(stored, 1);
  // Which thread wins is not fixed, so only the prefix is checked.
  EXPECT_TRUE(store.key().starts_with("key-"));
}

// The entry class over the process's own state.
TEST(QuorvelTest, InitWithAPIKeyKeepsTheFirstNonEmptyKey) {
  const TestBundle host(kListsQuorvel);
  // initWithAPIKey reads the main bundle for identifiers, so this host lists the SDK's and adds no
  // not-found line.
  Bundle::overrideMainBundle(host.shared());
  // With an address the SDK can reach: the check of the first start says
  // nothing.
  const TestBundle sdk("<key>TOLVAR_ADDRESS</key><string>http://127.0.0.1:8080</string>");
  // The SDK bundle is process-wide; the one in use is kept so it can be restored at the end.
  const std::shared_ptr<const Bundle> sdkBefore = Bundle::sdk();
  Bundle::overrideSDKBundle(sdk.shared());
  ScopedLogCapture capture(sdkLog());

  Quorvel::initWithAPIKey("");
  // Repairs the stray byte 0xFF into the three bytes of U+FFFD, giving "A\xEF\xBF\xBD". That key
  // is stored because it is the first non-empty one, and "B" is then ignored.
  Quorvel::initWithAPIKey("A\xFF");  // invalid UTF-8 from the host is repaired at the boundary
  Quorvel::initWithAPIKey("B");

  EXPECT_EQ(storedAPIKey(), "A\xEF\xBF\xBD");
  // Exactly two lines: one for the empty key and one for "B". The reachable address and the listed
  // identifier add none.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"No API key provided", "initWithAPIKey(_:) was already called"}));
  Bundle::overrideSDKBundle(sdkBefore);
}

TEST(QuorvelTest, LogLevelIsStoredAndReadBackUnchanged) {
  // The level starts at error and is restored to it below, because it is shared by the whole
  // process.
  EXPECT_EQ(Quorvel::logLevel(), QVLoggingLevel::error);
  Quorvel::setLogLevel(QVLoggingLevel::debug);
  EXPECT_EQ(rawValue(Quorvel::logLevel()), 3);
  // A raw value outside the four levels, as a host may pass it.
  Quorvel::setLogLevel(static_cast<QVLoggingLevel>(7));
  EXPECT_EQ(rawValue(Quorvel::logLevel()), 7);
  Quorvel::setLogLevel(QVLoggingLevel::error);

  // Converting from a raw value accepts only 0 through 3; -1 and 4 give no level, and each
  // accepted level converts back to the same number.
  for (int raw = -1; raw <= 4; ++raw) {
    const std::optional<QVLoggingLevel> level = QVLoggingLevelFromRawValue(raw);
    EXPECT_EQ(level.has_value(), raw >= 0 && raw <= 3) << raw;
    if (level) {
      EXPECT_EQ(rawValue(*level), raw);
    }
  }
  // Equal levels hash alike, so QVLoggingLevel can key standard hashed containers.
  EXPECT_EQ(std::hash<QVLoggingLevel>{}(QVLoggingLevel::info), std::hash<QVLoggingLevel>{}(QVLoggingLevel::info));
}

}  // namespace
}  // namespace QuorvelAds
