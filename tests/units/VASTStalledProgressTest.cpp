// A VAST video on screen, an interstitial's and a banner's, whose progress
// ticks come late because the main run loop stalls (the clock moves, nothing
// runs, then the loop catches up): each tick tracks every quarter the video
// passed since the last one, once and in order, and the end tracks what no
// tick reached before complete. Driven through the units' public interface
// and the headless platform, as a game would; time is virtual, and the
// player reports its progress once a second of it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/units/QVBanner.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/QVInterstitial.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/BidPayloads.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr Duration kVideoLength = 20s;

// A VAST ad of the shared record (VASTFixtures.h), with an hour to live.
Tolvar_AdResponse vastAd() {
  Tolvar_AdResponse response;
  response.setId("vast-1");
  response.setImpressionURL("https://tracking.example/impression/vast-1");
  response.setLogicalSize(Rtb_LogicalSize::l320X480);
  response.setExpirationSeconds(3600);
  return withSampleVAST(response, "https://cdn.example/video.mp4");
}

// An ad on screen: its unit, which the test keeps, and the view whose tree
// holds its video.
struct OnScreen {
  std::shared_ptr<void> unit;
  std::shared_ptr<View> container;
};

// A kind of VAST ad: how a game puts it on screen, and what the end of its
// video tracks (its order of complete and the end screen's creativeView).
struct Kind {
  const char* name;
  std::function<OnScreen(TestEnvironment&)> putOnScreen;
  Calls end;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const Kind kKinds[] = {
    {"interstitial",
     [](TestEnvironment& env) {
       const std::shared_ptr<QVInterstitial> unit = Quorvel::initInterstitialAdUnitFor("vast-interstitial");
       unit->requestAd(payloadOf(vastAd()));
       env.runUntilIdle();
       unit->showAdWith(*env.rootViewController());
       env.runUntilIdle();
       return OnScreen{unit, env.rootViewController()->presentedViewController()->view()};
     },
     {"companion-creativeView", "complete"}},
    {"banner",
     [](TestEnvironment& env) {
       const std::shared_ptr<QVBanner> unit =
           Quorvel::initBannerAdUnitFor("vast-banner", QVConstants::mediumRectangle());
       unit->requestAd(payloadOf(vastAd()));
       env.runUntilIdle();
       env.window()->addSubview(unit->bannerView());
       return OnScreen{unit, unit->bannerView()};
     },
     {"complete", "companion-creativeView"}},
};

// A stall of the main loop, and what its late tick tracks: these events,
// then the end's when the video ended during it.
struct Stall {
  Duration length;
  Calls tracked;
  bool reachesTheEnd = false;
};

// Stalls one after the other from the video's start.
struct StallPattern {
  const char* name;
  std::vector<Stall> stalls;
};

void PrintTo(const StallPattern& pattern, std::ostream* os) { *os << pattern.name; }

const StallPattern kStallPatterns[] = {
    {"ticks at 0.1, 0.6 and 0.95, then the end",
     {{2s, {"start"}}, {10s, {"firstQuartile", "midpoint"}}, {7s, {"thirdQuartile"}}, {2s, {}, true}}},
    {"a tick at 0.1, then a stall over the end",
     {{2s, {"start"}}, {20s, {"firstQuartile", "midpoint", "thirdQuartile"}, true}}},
};

class VASTStalledProgressTest : public ::testing::Test,
                                public ::testing::WithParamInterface<std::tuple<Kind, StallPattern>> {
 protected:
  VASTStalledProgressTest() { env.device().framesPerSecond = 1; }

  // The creative's tracking requested since the last call, each by its
  // event's name; other requests are dropped.
  Calls takeTracked() {
    Calls tracked;
    const std::string prefix = vastTrackingURL("");
    for (const std::string& url : env.requestedURLs()) {
      if (url.starts_with(prefix)) tracked.push_back(url.substr(prefix.size()));
    }
    env.transport().reset();
    return tracked;
  }

  TestEnvironment env;
};

TEST_P(VASTStalledProgressTest, EveryQuarterIsTrackedOnceInOrderAndCompleteLast) {
  const auto& [kind, pattern] = GetParam();
  const OnScreen shown = kind.putOnScreen(env);
  ASSERT_TRUE(HeadlessPlatform::loadVideo(*shown.container, kVideoLength, Size{1280, 720}));
  // Ready and seen (the banner's visibility poll): the video plays.
  env.advance(200ms);
  EXPECT_EQ(takeTracked(), (Calls{"impression-1", "impression-2", "creativeView"}));

  for (const Stall& stall : pattern.stalls) {
    env.clock().advance(stall.length);
    env.runUntilIdle();
    Calls expected = stall.tracked;
    if (stall.reachesTheEnd) expected.insert(expected.end(), kind.end.begin(), kind.end.end());
    EXPECT_EQ(takeTracked(), expected);
  }
  EXPECT_TRUE(HeadlessPlatform::videoPlayedToItsEnd(*shown.container));
  env.advance(5s);
  EXPECT_EQ(takeTracked(), Calls{});
}

INSTANTIATE_TEST_SUITE_P(Ads, VASTStalledProgressTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kStallPatterns)));

}  // namespace
}  // namespace QuorvelAds::testing
