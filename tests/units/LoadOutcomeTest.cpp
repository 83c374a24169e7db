// One outcome per load, whatever a host's callback throws. The SDK's
// recovery from running out of memory covers its own work on a load's
// result; the host's did-load or did-fail-to-load comes after it, and what
// leaves that callback (std::bad_alloc here) leaves the main run loop's run,
// to the host that runs the loop, and is never answered with a second
// outcome of the same load nor reported to the ad server. For every kind of
// unit; then for an interstitial whose host shows it from did-load, with one
// allocation of the main loop's work failed in turn: each run hears exactly
// one outcome of its load before anything leaves the loop, at most one
// did-fail-to-display, and nothing that counts after it. And a load that
// memory fails on the main loop from its first allocation there on, so
// that nothing of it can be reported: the host hears did-fail-to-load once,
// and the log says the load failed once memory is back. Time is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "units/AdUnitTestSupport.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;

constexpr long kMostAllocationsTried = 20000;

// The interstitials' HTML ad (InterstitialFixtures.h), which a banner
// shows too, and a native ad made of it.
Tolvar_AdResponse htmlAd() { return testing::htmlResponse(); }

Tolvar_AdResponse nativeAd() {
  Tolvar_AdResponse response = htmlAd();
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
  Tolvar_Native native;
  native.setTitle("Quest of the Lanterns");
  response.setNative(native);
  return response;
}

using testing::Heard;
using testing::HostedUnit;
using Kind = testing::UnitKind;

struct ThrowingCase {
  Kind kind;
  // The callback that throws: "didLoad" (the ad loads) or "didFailToLoad"
  // (the payload does not read).
  std::string_view callback;
};

void PrintTo(const ThrowingCase& throwingCase, std::ostream* os) {
  *os << testing::unitKindName(throwingCase.kind) << ", " << throwingCase.callback;
}

class HostThrowsTest : public ::testing::TestWithParam<ThrowingCase> {
 protected:
  testing::TestEnvironment env;
};

TEST_P(HostThrowsTest, TheExceptionLeavesTheRunLoopAndTheLoadHasItsOneOutcome) {
  const ThrowingCase& throwingCase = GetParam();
  Heard heard;
  heard.throwsIn = throwingCase.callback;
  HostedUnit hosted(throwingCase.kind, "outcome", heard);
  const bool loads = throwingCase.callback == "didLoad";
  hosted.request(loads ? testing::payloadOf(throwingCase.kind == Kind::native ? nativeAd() : htmlAd())
                       : "not a payload");

  EXPECT_THROW(env.runUntilIdle(), std::bad_alloc);
  // Nothing of the load is left to come; the ad server hears of no failure
  // (a payload that does not read is not reported to it).
  EXPECT_TRUE(testing::takeErrors(*hosted.logger).empty());
  EXPECT_NO_THROW(env.advance(1min));
  EXPECT_EQ(heard.callbacks, std::vector<std::string_view>{throwingCase.callback});
}

INSTANTIATE_TEST_SUITE_P(
    Units, HostThrowsTest,
    ::testing::Values(ThrowingCase{Kind::interstitial, "didLoad"}, ThrowingCase{Kind::interstitial, "didFailToLoad"},
                      ThrowingCase{Kind::banner, "didLoad"}, ThrowingCase{Kind::banner, "didFailToLoad"},
                      ThrowingCase{Kind::native, "didLoad"}, ThrowingCase{Kind::native, "didFailToLoad"}));

TEST(LoadOutcomeAllocationTest, AnInterstitialShownFromDidLoadHasOneOutcomeWhereverMemoryRunsOut) {
  const std::string payload = testing::payloadOf(htmlAd());
  long n = 0;
  for (; n < kMostAllocationsTried; ++n) {
    SCOPED_TRACE(n);
    testing::TestEnvironment env;
    Heard heard;
    HostedUnit hosted(Kind::interstitial, "outcome", heard);
    hosted.interstitialHost->presenter = env.rootViewController();
    hosted.request(payload);

    // The load's result, the host's did-load and its show, the presentation
    // and the page: the allocation after the next n fails.
    testing::failOneAllocationAfter(n);
    bool escaped = false;
    std::size_t heardBeforeEscape = 0;
    try {
      EventLoop::main().runUntilIdle();
    } catch (const std::bad_alloc&) {
      escaped = true;
      heardBeforeEscape = heard.callbacks.size();
    }
    const bool failureCame = !testing::allocationFailureArmed();
    testing::failAllocationAfter(-1);
    const std::vector<std::string> errors = testing::takeErrors(*hosted.logger);
    // Whatever the ad does next: the rest of the loop, its expiry.
    try {
      env.advance(2h);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "an exception left the loop with no allocation failing";
    }

    ASSERT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1) << ::testing::PrintToString(heard.callbacks);
    if (escaped) {
      // Only after the load's outcome: from the host's did-load (its show),
      // or from work that followed it.
      ASSERT_GT(heardBeforeEscape, 0u);
    }
    if (heard.count("didLoad") == 1) {
      // Nothing of a loaded ad is reported as run out of memory but its
      // display, which may have run out presenting it (unexpectedViewError).
      for (const std::string& error : errors) {
        if (error.starts_with("unexpectedViewError ")) continue;
        EXPECT_EQ(error.find("out of memory"), std::string::npos) << error;
      }
    }
    EXPECT_LE(heard.count("didFailToDisplay"), 1);
    EXPECT_LE(heard.count("willShow"), 1);
    EXPECT_LE(heard.count("didShow"), 1);
    EXPECT_LE(heard.count("didHide"), 1);
    EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "impression")) << ::testing::PrintToString(heard.callbacks);
    EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "willReward"));
    EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "didShow"));
    // Past the last allocation of the run: the ad loaded and showed.
    if (!failureCame) {
      EXPECT_EQ(heard.callbacks, (std::vector<std::string_view>{"didLoad", "willShow", "impression", "didShow"}));
      break;
    }
  }
  EXPECT_GT(n, 0) << "no allocation failed";
  EXPECT_LT(n, kMostAllocationsTried);
}

TEST(LoadOutcomeAllocationTest, ALoadThatMemoryFailedIsNamedOnceMemoryIsBack) {
  for (const Kind kind : {Kind::interstitial, Kind::banner, Kind::native}) {
    SCOPED_TRACE(testing::unitKindName(kind));
    testing::TestEnvironment env;
    ScopedLogCapture capture(sdkLog());
    Heard heard;
    HostedUnit hosted(kind, "outcome", heard);
    hosted.request(testing::payloadOf(kind == Kind::native ? nativeAd() : htmlAd()));

    // The main loop hands the load's result on with no memory at all.
    testing::armAllocationFailure(testing::AllocationFailure::fromThenOn, 0);
    EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    EXPECT_TRUE(testing::disarmAllocationFailure());
    EXPECT_EQ(heard.callbacks, std::vector<std::string_view>{"didFailToLoad"});

    // Memory is back: the loop's next task of the SDK's writes what was kept.
    EventLoop::main().post([] {});
    env.runUntilIdle();
    const std::vector<std::string> lines = capture.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "An ad's load failed: out of memory"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(heard.callbacks, std::vector<std::string_view>{"didFailToLoad"});
  }
}

}  // namespace
}  // namespace QuorvelAds
