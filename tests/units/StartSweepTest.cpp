// The SDK's start-up as a host makes it (initWithAPIKey, sdkVersion,
// biddingToken, a unit's initialiser) with memory failing at each allocation
// in turn: operator new's, and every malloc of the main thread (operator
// new's included, as they are in a host's process). The SDK keeps what it
// reads process-wide, so each point runs in a child process of its own,
// forked from this one before anything of the SDK was made, and so reaches
// the SDK's first read of its Info.plist. Every point ends in a
// std::bad_alloc thrown to the host or a whole start (the key stored, the
// version, a token, a unit), never in a signal, an abort or a fatal error;
// no read that memory cut short is taken for a missing file or key (no line
// about one in the log); and then, with memory back, the start-up works
// and the SDK finds both its Info.plist and the app's.
//
// The program's folder is both the SDK's bundle (the SDK is linked in
// statically) and the app's: its Info.plist (StartSweepInfo.plist.in) holds
// the SDK's keys and lists the network's SKAdNetwork identifier.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "QuorvelAds/units/Quorvel.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

constexpr long kMostRuns = 20000;
constexpr std::string_view kKey = "start-sweep-key";

enum class Allocations { operatorNew, malloc };

// How a point's child ends: its exit status; a check that failed is said on
// its pipe first.
constexpr int kFailureCame = 0;
constexpr int kNoFailureCame = 1;
constexpr int kCheckFailed = 2;

// A line that takes a file cut short for one that misses what it must hold.
bool namesAMissingFile(std::string_view line) {
  return line.find("is missing") != std::string_view::npos || line.find("not found in plist") != std::string_view::npos;
}

// What is wrong with a start-up that returned: what each call gave, and the
// key it stored.
std::string faultOfStart(const std::string& version, const std::string& token,
                         const std::shared_ptr<QVInterstitial>& unit) {
  std::string fault;
  if (version != QUORVEL_TEST_PROJECT_VERSION) fault += "the version is \"" + version + "\"; ";
  if (token.empty()) fault += "no bidding token; ";
  if (unit == nullptr) fault += "no unit; ";
  if (storedAPIKey() != kKey) fault += "the key is not stored; ";
  return fault;
}

// One point, in the child: the start-up with the n-th allocation failing,
// then with memory back. Ends the child.
[[noreturn]] void runPoint(Allocations allocations, long n, int report) {
  std::string fault;
  try {
    const ScopedLogCapture capture(sdkLog());
    std::string version;
    std::string token;
    std::shared_ptr<QVInterstitial> unit;
    if (allocations == Allocations::operatorNew) {
      testing::armAllocationFailure(testing::AllocationFailure::once, n);
    } else {
      testing::failOneMallocAfter(n);
    }
    bool threw = false;
    try {
      Quorvel::initWithAPIKey(kKey);
      version = Quorvel::sdkVersion();
      token = Quorvel::biddingToken();
      unit = Quorvel::initInterstitialAdUnitFor("start-sweep-unit");
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed =
        allocations == Allocations::operatorNew ? testing::disarmAllocationFailure() : testing::disarmMallocFailure();
    if (!threw) fault += faultOfStart(version, token, unit);
    // With memory back, the next start reads the Info.plist files again.
    Quorvel::initWithAPIKey(kKey);
    fault += faultOfStart(Quorvel::sdkVersion(), Quorvel::biddingToken(),
                          Quorvel::initInterstitialAdUnitFor("start-sweep-unit"));
    if (Bundle::sdk()->infoDictionary() == nullptr) fault += "the SDK's Info.plist was not read; ";
    if (Bundle::main()->infoDictionary() == nullptr) fault += "the app's Info.plist was not read; ";
    for (const std::string& line : capture.messages()) {
      if (namesAMissingFile(line)) fault += "the log says \"" + line + "\"; ";
    }
    if (fault.empty()) _exit(failed ? kFailureCame : kNoFailureCame);
  } catch (const std::exception& error) {
    fault += std::string("with memory back: ") + error.what();
  }
  const ssize_t written = write(report, fault.data(), fault.size());
  static_cast<void>(written);
  _exit(kCheckFailed);
}

// Runs point n in a child; gives whether an allocation failed there, and
// notes what went wrong.
bool sweptPoint(Allocations allocations, long n) {
  std::array<int, 2> channel{};
  if (pipe2(channel.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    runPoint(allocations, n, channel[1]);
  }
  close(channel[1]);
  std::string said;
  std::array<char, 512> buffer{};
  for (ssize_t got = 0; (got = read(channel[0], buffer.data(), buffer.size())) != 0;) {
    if (got > 0) {
      said.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(channel[0]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "allocation " << n << ": the start-up ended by signal " << WTERMSIG(status) << " ("
                  << strsignal(WTERMSIG(status)) << ")";
    return true;
  }
  const int code = WEXITSTATUS(status);
  if (code == kCheckFailed) ADD_FAILURE() << "allocation " << n << ": " << said;
  if (code != kFailureCame && code != kNoFailureCame && code != kCheckFailed) {
    ADD_FAILURE() << "allocation " << n << ": the start-up exited with status " << code;
  }
  return code != kNoFailureCame;
}

long sweep(Allocations allocations) {
  return testing::sweepAllocationFailures(kMostRuns, [&](long n) { return sweptPoint(allocations, n); });
}

TEST(StartSweepTest, OperatorNewFailingAnywhereInTheStartUpThrowsOrStartsWhole) {
  const long failedRuns = sweep(Allocations::operatorNew);
  EXPECT_GT(failedRuns, 100) << "the sweep did not reach the start-up's allocations";
  EXPECT_NE(failedRuns, -1) << "the start-up takes more than " << kMostRuns << " allocations";
}

TEST(StartSweepTest, MallocFailingAnywhereInTheStartUpThrowsOrStartsWhole) {
#ifdef QUORVEL_SANITIZER_RUNTIME
  GTEST_SKIP() << "a sanitizer's runtime keeps malloc to itself: only operator new fails";
#endif
  const long failedRuns = sweep(Allocations::malloc);
  EXPECT_GT(failedRuns, 100) << "the sweep did not reach the start-up's allocations";
  EXPECT_NE(failedRuns, -1) << "the start-up takes more than " << kMostRuns << " allocations";
}

}  // namespace
}  // namespace QuorvelAds
