// Memory that runs out in the late turn of a VAST video's end: the main loop
// stalls over the end (the clock moves past it, nothing runs), then the
// turn that catches up runs with its n-th allocation failed, once or from
// then on, for every n; then memory comes back. The quarter that the stall
// passed, complete and the end screen's creativeView are each requested
// once, in the kind's order, or named in the log ("A video's complete event
// was dropped: out of memory"), whether the ad is an interstitial or a
// banner. Time is virtual; the player reports its progress once a second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/units/QVBanner.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/QVInterstitial.h"
#include "QuorvelAds/units/Quorvel.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"
#include "units/AdUnitTestSupport.h"
#include "units/ArmedRun.h"
#include "units/InterstitialFixtures.h"
#include "units/TrackedOrNamed.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

constexpr Duration kVideoLength = 4s;

// A kind of VAST ad: how a game puts it on screen (giving the unit, kept,
// and the view whose tree holds the video), and its order of the end's
// events.
struct Kind {
  const char* name;
  std::function<std::pair<std::shared_ptr<void>, std::shared_ptr<View>>(TestEnvironment&)> putOnScreen;
  std::vector<std::string> end;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const Kind kKinds[] = {
    {"interstitial",
     [](TestEnvironment& env) {
       const std::shared_ptr<QVInterstitial> unit = Quorvel::initInterstitialAdUnitFor("vast-interstitial");
       unit->requestAd(payloadOf(vastResponse()));
       env.runUntilIdle();
       unit->showAdWith(*env.rootViewController());
       env.runUntilIdle();
       return std::pair<std::shared_ptr<void>, std::shared_ptr<View>>(
           unit, env.rootViewController()->presentedViewController()->view());
     },
     {"thirdQuartile", "companion-creativeView", "complete"}},
    {"banner",
     [](TestEnvironment& env) {
       const std::shared_ptr<QVBanner> unit =
           Quorvel::initBannerAdUnitFor("vast-banner", QVConstants::mediumRectangle());
       unit->requestAd(payloadOf(vastResponse()));
       env.runUntilIdle();
       env.window()->addSubview(unit->bannerView());
       return std::pair<std::shared_ptr<void>, std::shared_ptr<View>>(unit, unit->bannerView());
     },
     {"thirdQuartile", "complete", "companion-creativeView"}},
};

class VASTEndAllocationTest : public ::testing::TestWithParam<std::tuple<Kind, AllocationFailure>> {};

TEST_P(VASTEndAllocationTest, EveryEventOfTheEndIsRequestedOnceOrNamedWhereverMemoryRunsOut) {
  const Kind& kind = std::get<0>(GetParam());
  const AllocationFailure mode = std::get<1>(GetParam());
  long named = 0;
  const long runs = sweepAllocationFailures(5000, [&](long n) {
    SCOPED_TRACE(n);
    ScopedLogCapture capture(sdkLog());
    // The log's lines name the URLs they are about.
    ScopedShowPrivateData urls(sdkLog());
    TestEnvironment env;
    env.device().framesPerSecond = 1;
    env.transport().holdAnswers(true);
    const auto [unit, container] = kind.putOnScreen(env);
    EXPECT_TRUE(HeadlessPlatform::loadVideo(*container, kVideoLength, Size{1280, 720}));
    // Seen, and played to its midpoint.
    env.advance(2500ms);
    env.transport().reset();
    env.transport().holdAnswers(true);
    capture.clear();
    // The loop stalls over the end; its late turn runs with memory failing.
    env.clock().advance(2s);
    bool failureCame = false;
    {
      ArmedRun run(mode, n);
      run.settle(env);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0);
    }
    env.advance(5s);
    EXPECT_TRUE(HeadlessPlatform::videoPlayedToItsEnd(*container));
    RequestsSeen seen(env.requestedURLs(), capture.messages());
    SCOPED_TRACE(::testing::Message() << "log " << ::testing::PrintToString(seen.lines()) << "\nrequested "
                                      << ::testing::PrintToString(seen.requested()));
    expectTrackedOnceInOrderOrNamed(seen, kind.end, kind.end);
    if (seen.requested().size() < kind.end.size()) ++named;
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s, %s: %ld runs, %ld with an event named instead of requested\n", kind.name, modeName(mode), runs,
              named);
}

INSTANTIATE_TEST_SUITE_P(Ads, VASTEndAllocationTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(AllocationFailure::once, AllocationFailure::fromThenOn)));

}  // namespace
}  // namespace QuorvelAds::testing
