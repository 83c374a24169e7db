// The full-screen controller of a unified interstitial, driven through its
// unit as a host, the user, the page and the platform would: a page that
// draws the whole ad and reports through the bridge when it has loaded, was
// seen, rewards, fails or asks to close. Time is virtual.
#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/presentation/fullscreen/UnifiedInterstitialViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Events;
using testing::kClickURL;
using testing::kImpressionURL;
using testing::rewardAfter;
using testing::unifiedResponse;
using Calls = std::vector<std::string>;

const std::string kViewable(kViewableCall);
const std::string kNotViewable(kNotViewableCall);

class UnifiedInterstitialTest : public testing::InterstitialFixture {
 protected:
  UnifiedInterstitialViewController& unified() { return controllerAs<UnifiedInterstitialViewController>(); }

  // The page's wrapper event `event`, with `parameters`.
  void pageEvent(std::string event, DynamicValue::Dictionary parameters = {}) {
    parameters.set("command", "quorvelTrackWrapperEvent");
    parameters.set("event", std::move(event));
    pageSends(std::move(parameters));
  }

  // Loads the unified ad and lets its page report that it has loaded.
  void loadReady(const Tolvar_AdResponse& response = unifiedResponse()) {
    load(response);
    pageEvent("loaded");
    events.clear();
  }
};

TEST_F(UnifiedInterstitialTest, LoadsTheUnifiedPageAndDrawsNoControlsOfItsOwn) {
  env.window()->setSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
  load(unifiedResponse());
  ASSERT_FALSE(web().calls().empty());
  EXPECT_EQ(web().calls().front().kind, HeadlessWebView::Call::Kind::loadHTMLString);
  EXPECT_EQ(web().calls().front().text, unifiedResponse().unifiedHtml());
  EXPECT_EQ(web().calls().front().baseURL, std::nullopt);

  show();
  UnifiedInterstitialViewController& shown = unified();
  View& root = *shown.view();
  root.layoutIfNeeded();
  EXPECT_EQ(root.subviews(), std::vector<std::shared_ptr<View>>{shown.htmlView()});
  EXPECT_EQ(root.backgroundColor(), (Color{0, 0, 0, 1}));
  EXPECT_EQ(shown.htmlView()->frame(), root.bounds());
  EXPECT_TRUE(shown.prefersStatusBarHidden());
  EXPECT_TRUE(shown.prefersHomeIndicatorAutoHidden());
  EXPECT_EQ(shown.modalPresentationStyle(), ViewController::ModalPresentationStyle::fullScreen);
  EXPECT_EQ(shown.supportedInterfaceOrientations(), kOrientationPortrait);
}

TEST_F(UnifiedInterstitialTest, APageThatNeverSaysLoadedTimesOutOnScreenThoughItsNavigationEnded) {
  load(unifiedResponse());
  ASSERT_TRUE(unified().htmlView()->initialLoadComplete());
  show();
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  EXPECT_FALSE(unified().adReady());
  takePageCalls();

  // A minute in the background does not count. The page, not loaded, hears
  // nothing of the return.
  env.advance(10s);
  HeadlessPlatform::enterBackground();
  env.advance(60s);
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(takePageCalls(), Calls{kNotViewable});
  env.advance(4900ms);
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  env.advance(100ms);
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didFailToDisplay", "didHide"}));
  EXPECT_EQ(takeErrors(), Calls{"adDisplayTimedOut \"\""});
  EXPECT_EQ(unit->state(), AdState::completed);
}

TEST_F(UnifiedInterstitialTest, APageLoadedBeforeTheShowIsViewableAtOnceWithoutATimeOut) {
  loadReady();
  takePageCalls();
  show();
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  EXPECT_EQ(takePageCalls(), Calls{kViewable});
  EXPECT_EQ(unified().loadTimeoutTimer(), nullptr);
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
}

TEST_F(UnifiedInterstitialTest, APageLoadedAfterTheShowStopsTheTimeOutAndBecomesViewable) {
  load(unifiedResponse());
  show();
  takePageCalls();
  env.advance(10s);
  pageEvent("loaded");
  EXPECT_EQ(takePageCalls(), Calls{kViewable});
  EXPECT_FALSE(unified().loadTimeoutTimer()->isPending());
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
}

TEST_F(UnifiedInterstitialTest, RewardsOnceAndTracksEveryImpression) {
  loadReady();
  show();
  events.clear();
  pageEvent("reward");
  pageEvent("impression");
  pageEvent("reward");
  pageEvent("impression");
  EXPECT_EQ(events, (Events{"willReward", "impression", "impression"}));
  // The ad's own GETs go one after another: the second once the first is
  // answered.
  env.runUntilIdle();
  EXPECT_EQ(env.requestedURLs(), (Calls{kImpressionURL, kImpressionURL}));
  EXPECT_TRUE(unified().userReceivedReward());
  EXPECT_EQ(takeErrors(), Calls{});
}

TEST_F(UnifiedInterstitialTest, ClicksThroughAndPausesUnderTheAppStoreSheet) {
  loadReady();
  show();
  events.clear();
  takePageCalls();
  ASSERT_TRUE(env.tap(*unified().htmlView()));
  pageSends({{"command", "open"}, {"url", kClickURL}});
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didClick"});
  EXPECT_EQ(takePageCalls(), Calls{kNotViewable});

  // The app's return to the foreground does not resume an ad under the sheet.
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(takePageCalls(), Calls{kNotViewable});
  const auto sheet = std::dynamic_pointer_cast<ProductSheet>(unified().presentedViewController());
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->completeLoad(true));
  ASSERT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  EXPECT_EQ(takePageCalls(), Calls{kViewable});
}

// A rewarded ad whose page asks to close: the warning until the page has
// granted the reward, then the close at once.
class RewardedUnifiedTest : public UnifiedInterstitialTest {
 protected:
  void SetUp() override {
    Tolvar_AdResponse response = unifiedResponse();
    response.setReward(rewardAfter(30));
    loadReady(response);
    show();
    events.clear();
    takePageCalls();
    pageSends({{"command", "close"}});
    env.runUntilIdle();
    alert = std::dynamic_pointer_cast<AlertController>(unified().presentedViewController());
    ASSERT_NE(alert, nullptr);
  }

  std::shared_ptr<AlertController> alert;
};

TEST_F(RewardedUnifiedTest, WarnsBeforeTheRewardAndClosesAtOnceAfterIt) {
  EXPECT_EQ(alert->title(), "Leave now?");
  EXPECT_EQ(takePageCalls(), Calls{kNotViewable});
  ASSERT_TRUE(alert->pressAction("Keep watching"));
  env.runUntilIdle();
  EXPECT_EQ(unified().presentedViewController(), nullptr);
  EXPECT_EQ(takePageCalls(), Calls{kViewable});
  EXPECT_EQ(events, Events{});

  pageEvent("reward");
  pageSends({{"command", "close"}});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willReward", "willHide", "didHide"}));
}

TEST_F(RewardedUnifiedTest, ClosingFromTheWarningGivesNoReward) {
  ASSERT_TRUE(alert->pressAction("Close ad"));
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
}

// On screen, or while its screen is still coming up (then the host hears
// no did-show at all): the unit fails, and is completed once the screen has
// gone.
TEST_F(UnifiedInterstitialTest, APageThatFailsFailsTheDisplayWithItsReason) {
  for (const bool presented : {true, false}) {
    SCOPED_TRACE(presented ? "on screen" : "during the presentation");
    unit = makeUnit();
    loadReady();
    unit->showAdWith(*env.rootViewController());
    if (presented) env.runUntilIdle();
    events.clear();
    pageEvent("adFailed", {{"reason", static_cast<std::int64_t>(Tolvar_SDKError::Reason::videoFailedToPlay)},
                           {"message", "the page gave up"}});
    EXPECT_EQ(unit->state(), AdState::failed);
    env.runUntilIdle();
    EXPECT_EQ(events, (Events{"willHide", "didFailToDisplay", "didHide"}));
    EXPECT_EQ(takeErrors(), Calls{"videoFailedToPlay \"the page gave up\""});
    EXPECT_EQ(unit->state(), AdState::completed);
  }
}

TEST_F(UnifiedInterstitialTest, ThePagesMetricsGoToTheUnitsReporter) {
  loadReady();
  pageEvent("metric", {{"metric", static_cast<std::int64_t>(Tolvar_SDKMetricType::adRequestToResponseDurationMs)},
                       {"valueInt64", std::int64_t{42}}});
  std::vector<Tolvar_SDKMetric> metrics = unit->logger()->metrics().dequeueAll();
  // The unit's own lifecycle metrics come first.
  ASSERT_FALSE(metrics.empty());
  EXPECT_EQ(metrics.back().type(), Tolvar_SDKMetricType::adRequestToResponseDurationMs);
  EXPECT_EQ(metrics.back().valueInt64(), 42);
  // A value that is not finite reaches the reporter as an error instead.
  pageEvent("metric", {{"metric", static_cast<std::int64_t>(Tolvar_SDKMetricType::adRequestToResponseDurationMs)},
                       {"valueDouble", -std::numeric_limits<double>::infinity()}});
  EXPECT_TRUE(unit->logger()->metrics().dequeueAll().empty());
  EXPECT_EQ(takeErrors(), Calls{"mraidJsonException \"valueDouble -inf\""});
}

TEST_F(UnifiedInterstitialTest, APageLoadedDuringTheDismissalStartsNothing) {
  load(unifiedResponse());
  show();
  events.clear();
  takePageCalls();
  pageSends({{"command", "close"}});
  EXPECT_EQ(events, Events{"willHide"});
  pageEvent("loaded");
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(takePageCalls(), Calls{});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
  // The display time-out stays stopped.
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
}

}  // namespace
}  // namespace QuorvelAds
