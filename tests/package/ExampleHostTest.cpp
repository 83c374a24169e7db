// The guide's interstitial host (tests/package/example/InterstitialHost.h),
// driven against the SDK: whatever the delegate hears, the host ends its ad
// exactly once, and only once the ad is over: after did-hide for an ad whose
// show began, even one that failed there or that the presenter could not
// present; at did-fail-to-display for one that never got that far; at
// did-fail-to-load; at once when memory runs out in its show, after which it
// hears nothing more of the ad.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "package/example/InterstitialHost.h"
#include "support/BidPayloads.h"
#include "support/TestEnvironment.h"
#include "units/AdUnitTestSupport.h"
#include "units/InterstitialFixtures.h"

namespace {

// What the example's code says, line by line. The host speaks through the
// free function `say`, as the example game has it, so the lines have to be
// kept where the test finds them.
std::vector<std::string>& saidLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The line at whose saying memory runs out (std::bad_alloc); none when empty.
std::string& lineWithoutMemory() {
  static std::string line;
  return line;
}

}  // namespace

void say(const char* line) {
  saidLines().emplace_back(line);
  if (line == lineWithoutMemory()) throw std::bad_alloc();
}

namespace QuorvelAds {
namespace {

// The page of the ad `presented` posts `message` to the SDK's bridge.
void pagePosts(ViewController& presented, const DynamicValue::Dictionary& message) {
  ASSERT_TRUE(HeadlessPlatform::postScriptMessage(*presented.view(), "qvMRAIDBridge", message));
}

DynamicValue::Dictionary pageEvent(const char* event) {
  return {{"command", "quorvelTrackWrapperEvent"}, {"event", event}};
}

struct Case {
  const char* name;
  std::string payload;
  InterfaceOrientationMask orientations = kOrientationAll;
  // The page, once the ad is up; none for an ad that never is.
  std::function<void(ViewController& presented)> page;
  // Everything the host says, its end ("over: ...") included.
  std::vector<std::string> lines;
  // The game's root view controller presents a screen of its own (a menu)
  // when the ad comes.
  bool menuUp = false;
  // The host's line at which memory runs out; none by default.
  std::string memoryRunsOutAt = {};
};

TEST(ExampleInterstitialHostTest, EndsTheAdOnceWhenItIsOver) {
  const std::vector<Case> cases = {
      {"closed by its page",
       testing::payloadOf(testing::unifiedResponse()),
       kOrientationAll,
       [](ViewController& presented) {
         pagePosts(presented, pageEvent("loaded"));
         pagePosts(presented, {{"command", "close"}});
       },
       {"interstitial: loaded, shown", "interstitial: will show", "interstitial: did show", "interstitial: will hide",
        "interstitial: hidden", "over: shown"}},
      {"failed on screen: ends once the screen is gone",
       testing::payloadOf(testing::unifiedResponse()),
       kOrientationAll,
       [](ViewController& presented) {
         pagePosts(presented, pageEvent("loaded"));
         DynamicValue::Dictionary failure = pageEvent("adFailed");
         failure.set("message", "the creative broke");
         pagePosts(presented, failure);
       },
       {"interstitial: loaded, shown", "interstitial: will show", "interstitial: did show", "interstitial: will hide",
        "interstitial: failed to display; the SDK's log has the reason", "interstitial: hidden", "over: not shown"}},
      {"never on screen: the app's orientations cannot take it",
       testing::payloadOf(testing::unifiedResponse()),
       kOrientationLandscapeLeft | kOrientationLandscapeRight,
       nullptr,
       {"interstitial: loaded, shown", "interstitial: failed to display; the SDK's log has the reason",
        "over: not shown"}},
      {"not loaded",
       "not a payload",
       kOrientationAll,
       nullptr,
       {"interstitial: failed to load; the SDK's log has the reason", "over: not shown"}},
      {"refused by the presenter, whose menu is up: ends once the show has failed",
       testing::payloadOf(testing::unifiedResponse()),
       kOrientationAll,
       nullptr,
       {"interstitial: loaded, shown", "interstitial: will show", "interstitial: will hide",
        "interstitial: failed to display; the SDK's log has the reason", "interstitial: hidden", "over: not shown"},
       /*menuUp=*/true},
      // The host's will-show, inside showAdWith, as memory that runs out in
      // the SDK before the presentation would: the ad stays ready, and its
      // expiry, an hour on, reaches no one.
      {"memory runs out in the show: nothing shows, and the host gives the ad up",
       testing::payloadOf(testing::unifiedResponse()),
       kOrientationAll,
       nullptr,
       {"interstitial: loaded, shown", "interstitial: will show", "interstitial: no memory to show it",
        "over: not shown"},
       /*menuUp=*/false,
       "interstitial: will show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestEnvironment env;
    env.device().orientations = c.orientations;
    const auto menu = std::make_shared<ViewController>();
    if (c.menuUp) {
      ASSERT_TRUE(env.rootViewController()->present(menu, false));
    }
    saidLines().clear();
    lineWithoutMemory() = c.memoryRunsOutAt;
    auto host = std::make_shared<InterstitialHost>(env.rootViewController(),
                                                   [](bool shown) { say(shown ? "over: shown" : "over: not shown"); });
    std::shared_ptr<QVInterstitial> interstitial = Quorvel::initInterstitialAdUnitFor("example-unit");
    interstitial->setDelegate(host);
    interstitial->requestAd(c.payload);
    env.runUntilIdle();
    const std::shared_ptr<ViewController> presented = env.rootViewController()->presentedViewController();
    ASSERT_EQ(presented != nullptr, c.page != nullptr || c.menuUp);
    if (c.menuUp) {
      EXPECT_EQ(presented, menu);
    }
    if (c.page) c.page(*presented);
    // Whatever could still come (an expiry, a time-out) has come by then.
    env.advance(std::chrono::hours(2));
    EXPECT_EQ(saidLines(), c.lines);
    lineWithoutMemory().clear();
  }
}

}  // namespace
}  // namespace QuorvelAds
