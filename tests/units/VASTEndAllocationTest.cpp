// Memory that runs out in the late turn of a VAST video's end: the main loop
// stalls over the end (the clock moves past it, nothing runs), then the
// turn that catches up runs with its n-th allocation failed, once or from
// then on, for every n; then memory comes back. The quarter that the stall
// passed, complete and the end screen's creativeView are each requested
// once, in the kind's order, or named in the log ("A video's complete event
// was dropped: out of memory"), whether the ad is an interstitial or a
// banner. And memory that refuses the video's play at its start, once or
// for good (below). Time is virtual; the player reports its progress once a
// second unless a test says otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/media/PlayerView.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/QVBanner.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/QVInterstitial.h"
#include "QuorvelAds/units/Quorvel.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"
#include "units/AdUnitTestSupport.h"
#include "units/ArmedRun.h"
#include "units/HostsThatNote.h"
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

// A kind of VAST ad on screen, its video not loaded yet, the player
// reporting its progress once a second and the transport holding its
// answers; the log captured, with the URLs its lines are about.
struct AdOnScreen {
  explicit AdOnScreen(const Kind& kind) {
    env.device().framesPerSecond = 1;
    env.transport().holdAnswers(true);
    std::tie(unit, container) = kind.putOnScreen(env);
  }

  ScopedLogCapture capture{sdkLog()};
  ScopedShowPrivateData urls{sdkLog()};
  TestEnvironment env;
  std::shared_ptr<void> unit;
  std::shared_ptr<View> container;
};

class VASTEndAllocationTest : public ::testing::TestWithParam<std::tuple<Kind, AllocationFailure>> {};

TEST_P(VASTEndAllocationTest, EveryEventOfTheEndIsRequestedOnceOrNamedWhereverMemoryRunsOut) {
  const Kind& kind = std::get<0>(GetParam());
  const AllocationFailure mode = std::get<1>(GetParam());
  long named = 0;
  const long runs = sweepAllocationFailures(5000, [&](long n) {
    SCOPED_TRACE(n);
    AdOnScreen ad(kind);
    auto& [capture, urls, env, unit, container] = ad;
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

// A play that memory refuses once, wherever in the video's start it runs out
// (the start's allocations failed in turn, each alone): the play goes at a
// later tick of the video, named once while it waits and once when it goes,
// and the video reaches its end with its events, each requested once or
// named; the ad stays on screen. Interstitial and banner alike.
class VASTPlayAllocationTest : public ::testing::TestWithParam<Kind> {};

TEST_P(VASTPlayAllocationTest, APlayThatMemoryRefusesGoesAtALaterTickAndTheVideoReachesItsEnd) {
  const Kind& kind = GetParam();
  const std::string delayed = "A video's playback was delayed: out of memory; it goes at the next tick";
  const std::string went = "A video's playback went after all";
  std::vector<std::string> events = {"start", "firstQuartile", "midpoint"};
  events.insert(events.end(), kind.end.begin(), kind.end.end());
  long delayedRuns = 0;
  const long runs = sweepAllocationFailures(5000, [&](long n) {
    SCOPED_TRACE(n);
    AdOnScreen ad(kind);
    auto& [capture, urls, env, unit, container] = ad;
    env.transport().reset();
    env.transport().holdAnswers(true);
    // The video gets ready; the loop's turn that hears it starts the
    // interstitial, the visibility poll's next turn the banner, the play
    // among their steps.
    EXPECT_TRUE(HeadlessPlatform::loadVideo(*container, kVideoLength, Size{1280, 720}));
    bool failureCame = false;
    {
      ArmedRun run(AllocationFailure::once, n);
      run.settle(env);
      run.advance(env, 2 * VisibilityTracker::kInterval, VisibilityTracker::kInterval);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0);
    }
    env.advance(kVideoLength + 2s);
    EXPECT_TRUE(HeadlessPlatform::videoPlayedToItsEnd(*container));
    EXPECT_NE(container->window(), nullptr) << "the ad left the screen";
    RequestsSeen seen(env.requestedURLs(), capture.messages());
    SCOPED_TRACE(::testing::Message() << "log " << ::testing::PrintToString(seen.lines()));
    expectTrackedOnceInOrderOrNamed(seen, events, events);
    EXPECT_LE(seen.count(delayed), 1);
    EXPECT_EQ(seen.count(went), seen.count(delayed));
    if (seen.count(delayed) > 0) ++delayedRuns;
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  EXPECT_NE(runs, -1);
  EXPECT_GT(delayedRuns, 0) << "no play was refused";
  std::printf("%s: %ld runs, %ld with the play delayed\n", kind.name, runs, delayedRuns);
}

INSTANTIATE_TEST_SUITE_P(Ads, VASTPlayAllocationTest, ::testing::ValuesIn(kKinds));

// Where the video in `view`'s tree stands, in seconds.
std::optional<double> videoTimeIn(View& view) {
  if (const auto* video = dynamic_cast<PlayerView*>(&view)) return video->player()->currentTime().seconds();
  for (const std::shared_ptr<View>& subview : view.subviews()) {
    if (const std::optional<double> found = videoTimeIn(*subview)) return found;
  }
  return std::nullopt;
}

// A VAST interstitial whose video memory never lets play: memory refused
// from wherever in the start it first runs out (every n in turn) on to past
// the display time-out, then back. The stall timer, made with the video,
// ends the ad by itself: the host hears will-hide and did-hide, once each,
// and the ad has left the screen, within a second of memory coming back
// (a close that memory refuses is tried every second). A run whose play
// went before memory ran out plays the video to its end instead.
TEST(VASTStallAllocationTest, AnAdWhoseVideoMemoryNeverLetsPlayEndsByItself) {
  long endedByItself = 0;
  const long runs = sweepAllocationFailures(5000, [&](long n) {
    SCOPED_TRACE(n);
    ScopedLogCapture capture(sdkLog());
    TestEnvironment env;
    env.device().framesPerSecond = 4;
    env.transport().holdAnswers(true);
    Heard heard;
    const auto host = std::make_shared<InterstitialHost>(heard);
    const std::shared_ptr<QVInterstitial> unit = Quorvel::initInterstitialAdUnitFor("vast-interstitial");
    unit->setDelegate(host);
    unit->requestAd(payloadOf(vastResponse()));
    env.runUntilIdle();
    unit->showAdWith(*env.rootViewController());
    env.runUntilIdle();
    const std::shared_ptr<View> container = env.rootViewController()->presentedViewController()->view();
    EXPECT_TRUE(HeadlessPlatform::loadVideo(*container, kVideoLength, Size{1280, 720}));
    bool failureCame = false;
    {
      ArmedRun run(AllocationFailure::fromThenOn, n);
      run.settle(env);
      // Past the display time-out (15 seconds), memory refused all along.
      run.advance(env, 16s, 250ms);
      failureCame = run.disarm();
    }
    env.advance(2s);
    SCOPED_TRACE(::testing::Message() << "heard " << heard.text() << "\nlog "
                                      << ::testing::PrintToString(capture.messages()));
    const std::optional<double> videoTime = videoTimeIn(*container);
    EXPECT_TRUE(videoTime.has_value()) << "no video";
    if (videoTime == 0.0) {
      ++endedByItself;
      EXPECT_EQ(heard.count("willHide"), 1);
      EXPECT_EQ(heard.count("didHide"), 1);
      EXPECT_EQ(heard.count("didFailToDisplay"), 0);
      EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
      EXPECT_EQ(container->window(), nullptr);
    } else {
      EXPECT_TRUE(HeadlessPlatform::videoPlayedToItsEnd(*container));
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  EXPECT_NE(runs, -1);
  EXPECT_GT(endedByItself, 0) << "the play always went";
  std::printf("%ld runs, %ld with a video that never played, which ended by itself\n", runs, endedByItself);
}

}  // namespace
}  // namespace QuorvelAds::testing
