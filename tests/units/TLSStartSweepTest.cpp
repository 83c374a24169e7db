// The start-up against an https ad server, with the allocations of the TLS
// library's start failing in turn: the mallocs of initWithAPIKey, the start
// of curl and of OpenSSL behind it among them (failing_malloc.cpp), one in
// every few (kStride below). The TLS library starts once per process, so
// each point runs in a child process of its own, forked before anything of
// the SDK or of curl was made. Every point ends in a std::bad_alloc thrown
// to the host (and a start made whole by the next call) or a whole start;
// then an https request to the ad server, a loopback server whose
// certificate no client trusts, reaches its verdict on that certificate, or
// fails with the error that says the TLS library could not start (with its
// line in the log, once), or fails with curl's error naming memory (what
// OpenSSL's public interface does not tell: TransferLibraryStart.h); never
// a signal, an abort or another error.
#include <gtest/gtest.h>
#include <microhttpd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/TransferLibraryStart.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"
#include "platform/support/TemporaryDirectory.h"
#include "protobuf/failing_allocator.h"
#include "support/SweepChild.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::TemporaryDirectory;

constexpr long kMostAllocations = 20000;
constexpr std::string_view kKey = "tls-start-sweep-key";

// The child's own lines, among the SDK's on its standard error.
constexpr std::string_view kReturned = "== the start returned";
constexpr std::string_view kThrew = "== the start threw std::bad_alloc";
constexpr std::string_view kFault = "== fault: ";
constexpr std::string_view kVerdict = "== https: the certificate's verdict";
constexpr std::string_view kToldNotStarted = "== https: the TLS library could not start";
constexpr std::string_view kNamingMemory = "== https: failed, naming memory";
// The SDK's line of a second start, which finds the key stored.
constexpr std::string_view kKeyStored = "initWithAPIKey(_:) was already called";

void say(std::string_view line) { testing::sayToStandardError(line); }

// The app's Info.plist and the SDK's in one, as both bundles: the ad server
// at `address`, and the network's SKAdNetwork identifier.
std::string infoPlist(const std::string& address) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>TOLVAR_ADDRESS</key>
	<string>)" +
         address + R"(</string>
	<key>SKAdNetworkItems</key>
	<array>
		<dict>
			<key>SKAdNetworkIdentifier</key>
			<string>K2M8TQ4XPN.skadnetwork</string>
		</dict>
	</array>
</dict>
</plist>
)";
}

// What an https request to the ad server came to, as the child says it.
std::string httpsOutcome(const std::optional<testing::Ended>& ended) {
  if (!ended) return "== fault: the https request never ended";
  const std::optional<PlatformError>& error = ended->result.error;
  if (!error) return "== fault: an https request went through to a server no client trusts";
  const auto code = static_cast<HTTPErrorCode>(error->code);
  const std::string detail = error->underlyingError ? error->underlyingError->localizedDescription : std::string();
  if (code == HTTPErrorCode::secureConnectionFailed && detail == kTLSLibraryNotStarted) {
    return std::string(kToldNotStarted);
  }
  if (code == HTTPErrorCode::serverCertificateUntrusted) return std::string(kVerdict);
  // What OpenSSL's public interface does not tell: curl's error names it.
  if (isOutOfMemory(*error) ||
      (code == HTTPErrorCode::secureConnectionFailed && detail.find("malloc failure") != std::string::npos)) {
    return std::string(kNamingMemory);
  }
  return "== fault: the https request failed otherwise: " + std::to_string(error->code) + " " + std::string(detail);
}

// One point, in the child: the start with the n-th malloc failing, then
// with memory back, then an https request. Ends the child; what it and the
// SDK say goes to `output`.
[[noreturn]] void runPoint(long n, const std::string& url, int output) {
  dup2(output, STDERR_FILENO);
  testing::failOneMallocAfter(n);
  bool threw = false;
  try {
    Quorvel::initWithAPIKey(kKey);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  const bool failed = testing::disarmMallocFailure();
  say(threw ? kThrew : kReturned);
  try {
    Quorvel::initWithAPIKey(kKey);
    CurlTransport transport;
    say(httpsOutcome(testing::performAndWait(transport, testing::requestFor(url), HTTPTransferLimits{10s, 10s})));
  } catch (const std::exception& error) {
    say(std::string(kFault) + "with memory back: " + error.what());
  }
  _exit(failed ? testing::kFailureCame : testing::kNoFailureCame);
}

struct Tally {
  long verdicts = 0;
  long toldNotStarted = 0;
  long namingMemory = 0;
};

// What is wrong in what a point's child said, or nothing; counts its https
// outcome.
std::string faultIn(const std::string& said, Tally& tally) {
  std::string fault;
  std::istringstream lines(said);
  bool returned = false;
  int keyStored = 0;
  int notStartedLines = 0;
  bool toldNotStarted = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kFault)) fault += line.substr(kFault.size()) + "; ";
    if (line == kReturned) returned = true;
    if (line.find(kKeyStored) != std::string::npos) ++keyStored;
    if (line.find(kTLSLibraryNotStartedLine) != std::string::npos) ++notStartedLines;
    if (line == kVerdict) ++tally.verdicts;
    if (line == kNamingMemory) ++tally.namingMemory;
    if (line == kToldNotStarted) {
      ++tally.toldNotStarted;
      toldNotStarted = true;
    }
  }
  // A start that returned stored the key (the next finds it); one that threw
  // stored nothing, and the next stored it.
  if (keyStored != (returned ? 1 : 0)) fault += "the key was not stored once, by the start that returned; ";
  if (notStartedLines != (toldNotStarted ? 1 : 0)) fault += "the TLS library's failed start was not named once; ";
  return fault;
}

// Runs point n in a child; gives whether an allocation failed there, and
// notes what went wrong.
bool sweptPoint(long n, const std::string& url, Tally& tally) {
  const testing::ChildPoint point = testing::runPointInChild([&](int output) { runPoint(n, url, output); });
  const std::string fault = point.fault + faultIn(point.said, tally);
  if (!fault.empty()) ADD_FAILURE() << "allocation " << n << ": " << fault << "\nwhat it said:\n" << point.said;
  return point.failureCame;
}

// The points swept: every kStride-th allocation, from the first on, so
// that the sweep stays within half a minute: each point's child starts
// OpenSSL (some 2 ms) and, for its request, loads the system's certificates
// (some 50 ms with OpenSSL 3.0). The sweep of every point, some 2,930 of
// them, takes minutes: QUORVEL_TLS_SWEEP_STRIDE=<k> takes every k-th
// instead (1: each one); and, as in every sweep, QUORVEL_SWEEP_RUN=<n> runs
// point n alone. The failure that once ended the process spans some 50
// points in a row, which the stride cannot step over.
constexpr long kStride = 8;

long stride() {
  const char* asked = std::getenv("QUORVEL_TLS_SWEEP_STRIDE");
  const long value = asked != nullptr ? std::atol(asked) : 0;
  return value > 0 ? value : kStride;
}

TEST(TLSStartSweepTest, EachMallocOfTheStartFailingGivesAWholeStartAndHttpsThatWorksOrSaysWhyNot) {
#ifdef QUORVEL_SANITIZER_RUNTIME
  GTEST_SKIP() << "a sanitizer's runtime keeps malloc to itself: curl's and OpenSSL's allocations cannot fail here";
#endif
  if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) GTEST_SKIP() << "libmicrohttpd without TLS";
  LoopbackServer server(LoopbackServer::Scheme::https);
  const TemporaryDirectory bundle;
  bundle.write("Info.plist", infoPlist(server.url("")));
  // Read here, once: the children fail allocations of the start alone.
  Bundle::overrideSDKBundle(Bundle::atPath(bundle.path()));
  Bundle::overrideMainBundle(Bundle::atPath(bundle.path()));
  ASSERT_FALSE(tlsLibraryStarted()) << "the TLS library started before the sweep";
  const std::string url = server.url("/");
  Tally tally;
  if (const long asked = testing::sweepRunAsked(); asked >= 0) {
    sweptPoint(asked, url, tally);
    return;
  }

  const long every = stride();
  long failedRuns = 0;
  bool ended = false;
  for (long n = 0; n < kMostAllocations && !ended; n += every) {
    if (sweptPoint(n, url, tally)) {
      ++failedRuns;
    } else {
      ended = true;
    }
  }
  EXPECT_TRUE(ended) << "the start takes more than " << kMostAllocations << " allocations";
  EXPECT_GT(failedRuns * every, 1000) << "the sweep did not reach the TLS library's start";
  EXPECT_GT(tally.toldNotStarted, 0) << "no failed start of the TLS library was told";
  // The TLS library whole at most points: its verdict on the certificate.
  EXPECT_GT(tally.verdicts, failedRuns / 2);
  Bundle::overrideSDKBundle(nullptr);
  Bundle::overrideMainBundle(nullptr);
}

}  // namespace
}  // namespace QuorvelAds
