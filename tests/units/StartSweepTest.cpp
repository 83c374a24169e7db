// The SDK's start-up as a host makes it, against the shared library as a
// host links it (initWithAPIKey, sdkVersion, biddingToken, a unit's
// initialiser), with memory failing at each allocation in turn: operator
// new's, and every malloc of the main thread (operator new's included, as
// in a host's process). The program's allocators are the library's too.
//
// The SDK keeps what it reads process-wide, so each point runs in a child
// process of its own, forked from this one before anything of the SDK was
// made: each reaches the SDK's first reads, of its own Info.plist beside
// the library (found from the module the loader loaded) and of the app's
// beside this program (StartSweepInfo.plist, which lists the network's
// SKAdNetwork identifier). Every point ends in a std::bad_alloc thrown to
// the host or a whole start (a version, a token, a unit, the key stored),
// never in a signal, an abort or a fatal error; no read that memory cut
// short is taken for a missing file or key (no line of the SDK's log says
// that one is missing); and with memory back the start-up works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "protobuf/failing_allocator.h"
#include "support/SweepChild.h"

namespace QuorvelAds {
namespace {

constexpr long kMostRuns = 20000;
constexpr std::string_view kKey = "start-sweep-key";

enum class Allocations { operatorNew, malloc };

// The child's own lines, among the SDK's on its standard error.
constexpr std::string_view kReturned = "== the start returned; memory is back";
constexpr std::string_view kThrew = "== the start threw std::bad_alloc; memory is back";
constexpr std::string_view kFault = "== fault: ";
// The SDK's line of a second start, which finds the key stored.
constexpr std::string_view kKeyStored = "initWithAPIKey(_:) was already called";

void say(std::string_view line) { testing::sayToStandardError(line); }

void checkStart(std::string_view when, const std::string& version, const std::string& token,
                const std::shared_ptr<QVInterstitial>& unit) {
  if (version != QUORVEL_TEST_PROJECT_VERSION)
    say(std::string(kFault) + std::string(when) + ": the version is " + version);
  if (token.empty()) say(std::string(kFault) + std::string(when) + ": no bidding token");
  if (unit == nullptr) say(std::string(kFault) + std::string(when) + ": no unit");
}

// One point, in the child: the start-up with the n-th allocation failing,
// then with memory back. Ends the child; what it and the SDK say goes to
// `output`.
[[noreturn]] void runPoint(Allocations allocations, long n, int output) {
  dup2(output, STDERR_FILENO);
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
  say(threw ? kThrew : kReturned);
  if (!threw) checkStart("the start that returned", version, token, unit);
  try {
    Quorvel::initWithAPIKey(kKey);
    checkStart("with memory back", Quorvel::sdkVersion(), Quorvel::biddingToken(),
               Quorvel::initInterstitialAdUnitFor("start-sweep-unit"));
  } catch (const std::exception& error) {
    say(std::string(kFault) + "with memory back: " + error.what());
  }
  _exit(failed ? testing::kFailureCame : testing::kNoFailureCame);
}

// What is wrong in what a point's child said, or nothing.
std::string faultIn(const std::string& said) {
  std::string fault;
  std::istringstream lines(said);
  bool returned = false;
  bool keyStored = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kFault)) fault += line.substr(kFault.size()) + "; ";
    if (line.find("is missing") != std::string::npos || line.find("not found in plist") != std::string::npos ||
        line.find("Fatal error") != std::string::npos) {
      fault += "the log says \"" + line + "\"; ";
    }
    if (line == kReturned) returned = true;
    if (line.find(kKeyStored) != std::string::npos) keyStored = true;
  }
  if (returned && !keyStored) fault += "the start returned without storing the key; ";
  return fault;
}

// Runs point n in a child; gives whether an allocation failed there, and
// notes what went wrong.
bool sweptPoint(Allocations allocations, long n) {
  const testing::ChildPoint point = testing::runPointInChild([&](int output) { runPoint(allocations, n, output); });
  const std::string fault = point.fault + faultIn(point.said);
  if (!fault.empty()) ADD_FAILURE() << "allocation " << n << ": " << fault << "\nwhat it said:\n" << point.said;
  return point.failureCame;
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
