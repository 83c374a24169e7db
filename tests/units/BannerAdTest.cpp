// The banner ad unit as a host drives it: loading (from bid payloads, once
// from the fake ad server), the view it builds by creative type, expiry, the
// impression, clicks with and without the App Store sheet, and the timing
// of it all. Time is virtual; taps are played through the window.
//
// The units' reporters send what they queue to the fake ad server, which
// this program owns and points the SDK at; the tests read the reports from
// the reporter's queues before a flush could take them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "units/BannerAdFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using MetricType = Tolvar_SDKMetricType;

constexpr const char* kClickURL = "https://click.example/c?ad=banner-1";

class BannerAdTest : public BannerFixture {
 protected:
  // The user taps the shown banner and its page then opens a URL of its
  // click host, as a creative's click-through does.
  void clickThrough() {
    const std::shared_ptr<BannerHTMLView> view = htmlBannerView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(env.tap(*view));
    webOf(*view->htmlView()).submitNavigationAction(NavigationAction{URL::parse(kClickURL), FrameInfo{true}});
  }
};

TEST_F(BannerAdTest, AsksTheAdServerForASlotOfItsSizeWithTheIdentifierMadeValid) {
  Quorvel::initWithAPIKey("banner-test-key");
  serveOnRequest(htmlBanner());
  unit = makeUnit(QVConstants::tabletBanner(), "banner-\xff");
  EXPECT_EQ(unit->adUnitID(), "banner-\xEF\xBF\xBD");

  unit->requestAd(std::nullopt);
  ASSERT_TRUE(EventLoop::main().runUntil([&] { return !events.empty(); }, 10s));
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_TRUE(htmlBannerView());
  expectTheOneAdRequest("banner-\xEF\xBF\xBD", 728, 90);
}

TEST_F(BannerAdTest, LoadsOnceAndHandsItsViewToTheHost) {
  std::shared_ptr<BannerView> handed;
  delegate->onDidLoad = [&](const std::shared_ptr<BannerView>& view) { handed = view; };
  unit->requestAd(payloadOf(htmlBanner()));
  EXPECT_TRUE(events.empty()) << "nothing is sent from inside requestAd";
  EXPECT_EQ(unit->state(), AdState::loading);
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_TRUE(unit->ready());
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed, unit->bannerView());
  EXPECT_EQ(handed->frame(), Rect(0, 0, 0, 50)) << "flexible until it has a superview";

  ScopedLogCapture capture(sdkLog());
  unit->requestAd(std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"requestAd() called for banner banner-unit while in invalid state ready"});
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_TRUE(env.requests().empty());
}

TEST_F(BannerAdTest, WithoutADelegateTheLoadStillCompletes) {
  unit->setDelegate(std::weak_ptr<QVBannerDelegate>());
  load(vastBanner());
  EXPECT_TRUE(unit->ready());
  EXPECT_TRUE(vastBannerView());
  EXPECT_TRUE(events.empty());
}

// A load from a bid payload, then two hours of virtual time.
struct LoadCase {
  std::string name;
  std::function<std::string()> payload;
  Events events;
  AdState state;
  // Which view the unit built: "html", "vast" or none.
  std::string view;
  std::vector<std::string> errors;
};

void PrintTo(const LoadCase& loadCase, std::ostream* os) { *os << loadCase.name; }

class BannerLoadTest : public BannerAdTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BannerLoadTest, EndsAsExpected) {
  const LoadCase& loadCase = GetParam();
  unit->requestAd(loadCase.payload());
  env.runUntilIdle();
  std::string view;
  if (htmlBannerView()) view = "html";
  if (vastBannerView()) view = "vast";
  EXPECT_EQ(view, loadCase.view);
  EXPECT_EQ(unit->state(), loadCase.state);
  EXPECT_EQ(takeErrors(), loadCase.errors);
  // A unit that failed hears nothing more: its expiry timer was stopped.
  if (loadCase.state == AdState::failed) env.advance(2h);
  EXPECT_EQ(events, loadCase.events);
}

std::function<std::string()> payloadWith(std::function<void(Tolvar_AdResponse&)> change,
                                         Tolvar_AdResponse (*base)() = htmlBanner) {
  return [change, base] { return payloadOf(changed(base(), change)); };
}

void setCreativeType(Tolvar_AdResponse& ad, Tolvar_PublisherCreativeType type) { ad.setPublisherCreativeType(type); }

INSTANTIATE_TEST_SUITE_P(
    Loads, BannerLoadTest,
    ::testing::Values(
        LoadCase{"html", [] { return payloadOf(htmlBanner()); }, {"didLoad"}, AdState::ready, "html", {}},
        LoadCase{"htmlVideo",
                 payloadWith([](auto& ad) { setCreativeType(ad, Tolvar_PublisherCreativeType::htmlVideo); }),
                 {"didLoad"},
                 AdState::ready,
                 "html",
                 {}},
        LoadCase{"vastVideo", [] { return payloadOf(vastBanner()); }, {"didLoad"}, AdState::ready, "vast", {}},
        LoadCase{"native",
                 payloadWith([](auto& ad) { setCreativeType(ad, Tolvar_PublisherCreativeType::native); }),
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {"adResponseInvalidCreativeType \"native\""}},
        LoadCase{"unknown creative type",
                 payloadWith([](auto& ad) {
                   setCreativeType(ad, Tolvar_PublisherCreativeType::unknownPublisherCreativeType);
                 }),
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {"adResponseInvalidCreativeType \"unknownPublisherCreativeType\""}},
        LoadCase{"a creative type outside the enumeration",
                 payloadWith([](auto& ad) { setCreativeType(ad, Tolvar_PublisherCreativeType{9}); }),
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {"adResponseInvalidCreativeType \"UNRECOGNIZED(9)\""}},
        LoadCase{"VAST with an empty video URL",
                 payloadWith([](auto& ad) { ad.mutableVast().mutableCreative().setUrl(""); }, vastBanner),
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {"creativeInvalidVideoURL \"\""}},
        LoadCase{"VAST without a creative",
                 payloadWith([](auto& ad) { ad.mutableVast().clearCreative(); }, vastBanner),
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {"creativeInvalidVideoURL \"\""}},
        // The reporter keeps no-fill errors out of its queue.
        LoadCase{"a payload that is not base64",
                 [] { return std::string("not base64!"); },
                 {"didFailToLoad"},
                 AdState::failed,
                 "",
                 {}},
        LoadCase{"an expiry of 0",
                 payloadWith([](auto& ad) { ad.setExpirationSeconds(0); }),
                 {"didLoad", "didFailToDisplay"},
                 AdState::failed,
                 "html",
                 {"adExpired \"ad was not displayed before it expired\""}},
        LoadCase{"a negative expiry counts as 0",
                 payloadWith([](auto& ad) { ad.setExpirationSeconds(-30); }),
                 {"didLoad", "didFailToDisplay"},
                 AdState::failed,
                 "html",
                 {"adExpired \"ad was not displayed before it expired\""}}));

TEST_F(BannerAdTest, TheImpressionStopsTheExpiry) {
  loadAndShow(changed(htmlBanner(), [](auto& ad) { ad.setExpirationSeconds(1); }));
  tick();
  env.advance(1h);
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
  EXPECT_TRUE(unit->ready());
  EXPECT_TRUE(takeErrors().empty());
}

TEST_F(BannerAdTest, LoadFirstSightImpressionAndClickGiveTheFourTimingMetricsInOrder) {
  // Within the reporter's first flush, which would send the metrics.
  load(htmlBanner());
  env.advance(1s);
  container->addSubview(unit->bannerView());
  tick();  // first sight, with the page loaded: the impression at once
  env.advance(2s);
  clickThrough();
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"didLoad", "impression", "presenter asked", "willLeaveApplication", "didClick"}));
  EXPECT_EQ(takeMetrics(*unit->logger()), (Metrics{{MetricType::adRequestToResponseDurationMs, 0},
                                                   {MetricType::adResponseToShowDurationMs, 1100},
                                                   {MetricType::adShowToDisplayDurationMs, 0},
                                                   {MetricType::adDisplayToClickDurationMs, 2000}}));
}

// A click on a banner whose ad names no App Store item: the URL opens
// outside the app, with the leave sent only to a host that implements it.
TEST_F(BannerAdTest, AClickWithoutAnAppStoreItemOpensItsURL) {
  for (const bool implementsLeave : {true, false}) {
    SCOPED_TRACE(implementsLeave ? "full delegate" : "required callbacks only");
    events.clear();
    HeadlessPlatform::clearOpenedURLs();
    if (!implementsLeave) delegate = std::make_shared<RequiredOnlyBannerDelegate>(events);
    unit = makeUnit();
    loadAndShow(htmlBanner());
    tick();
    clickThrough();
    env.runUntilIdle();
    Events expected{"didLoad", "impression", "presenter asked", "willLeaveApplication", "didClick"};
    if (!implementsLeave) expected.erase(expected.begin() + 3);
    EXPECT_EQ(events, expected);
    EXPECT_EQ(env.openedURLTexts(), std::vector<std::string>{kClickURL});
    unit->bannerView()->removeFromSuperview();
  }
}

class BannerSheetTest : public BannerAdTest {
 protected:
  // A banner of an App Store item whose identifier needs 64 bits, shown and
  // seen, then clicked: the sheet comes up over the root view controller.
  // The modal callbacks note what the page last heard.
  void clickIntoTheSheet() {
    loadAndShow(changed(htmlBanner(), [](auto& ad) { ad.setBundle("3000000000"); }));
    tick();
    const std::shared_ptr<BannerHTMLView> view = htmlBannerView();
    delegate->modalNote = [view] {
      const std::vector<std::string> heard = viewabilityHeard(*view->htmlView());
      return heard.empty() ? std::string("nothing") : heard.back();
    };
    events.clear();
    clickThrough();
    env.runUntilIdle();
  }
};

TEST_F(BannerSheetTest, TheBannerIsPausedWhileTheSheetIsUp) {
  clickIntoTheSheet();
  EXPECT_EQ(events,
            (Events{"presenter asked", "modalWillShow (not viewable)", "didClick", "modalDidShow (not viewable)"}));
  const std::shared_ptr<ProductSheet>& sheet = unit->clickHandler()->storeViewController();
  ASSERT_TRUE(sheet->completeLoad(true));
  env.runUntilIdle();
  ASSERT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"presenter asked", "modalWillShow (not viewable)", "didClick",
                            "modalDidShow (not viewable)", "modalWillHide (not viewable)", "modalDidHide (viewable)"}));
  EXPECT_TRUE(env.openedURLTexts().empty());
}

// The sheet goes while the app is in the background: the banner stays
// paused there and resumes with the app.
TEST_F(BannerSheetTest, ASheetClosedInTheBackgroundLeavesTheBannerPausedUntilTheReturn) {
  clickIntoTheSheet();
  HeadlessPlatform::enterBackground();
  const std::shared_ptr<ProductSheet>& sheet = unit->clickHandler()->storeViewController();
  ASSERT_TRUE(sheet->completeLoad(true));
  ASSERT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  EXPECT_EQ(events.back(), "modalDidHide (not viewable)");
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(viewabilityHeard(*htmlBannerView()->htmlView()).back(), "viewable");
}

TEST_F(BannerSheetTest, AfterTheFallBackTheHostHearsWillHideThenTheBannerResumesAndTheHostHearsDidHide) {
  clickIntoTheSheet();
  env.advance(ClickHandler::kFallbackDelay);
  EXPECT_EQ(events,
            (Events{"presenter asked", "modalWillShow (not viewable)", "didClick", "modalDidShow (not viewable)",
                    "modalWillHide (not viewable)", "willLeaveApplication", "modalDidHide (viewable)"}));
  EXPECT_EQ(env.openedURLTexts(), std::vector<std::string>{kClickURL});
}

// The host lets its unit go while the ad's App Store sheet is up, its
// product loaded or still loading: the sheet goes with the ad at once
// (nobody would be left to take it down at the user's close), without a
// callback, and the fall-back opens nothing later.
TEST_F(BannerSheetTest, ReleasingTheUnitTakesItsSheetDown) {
  for (const bool productLoaded : {true, false}) {
    SCOPED_TRACE(productLoaded ? "product loaded" : "product still loading");
    unit = makeUnit();
    clickIntoTheSheet();
    const std::shared_ptr<ProductSheet> sheet = unit->clickHandler()->storeViewController();
    if (productLoaded) {
      ASSERT_TRUE(sheet->completeLoad(true));
    }
    env.runUntilIdle();
    ASSERT_EQ(env.rootViewController()->presentedViewController(), sheet);
    events.clear();

    unit.reset();
    env.runUntilIdle();
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    env.advance(ClickHandler::kFallbackDelay);
    EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
    EXPECT_TRUE(env.openedURLTexts().empty());
  }
}

TEST_F(BannerAdTest, AViewWhoseUnitIsGoneCountsNothing) {
  load(htmlBanner());
  const std::shared_ptr<BannerView> view = unit->bannerView();
  const std::weak_ptr<BannerAdUnit> released = unit;
  unit.reset();
  EXPECT_TRUE(released.expired()) << "the view holds its unit weakly";

  container->addSubview(view);
  tick(3);
  EXPECT_TRUE(env.requests().empty());
  EXPECT_EQ(events, Events{"didLoad"});
}

}  // namespace
}  // namespace QuorvelAds::testing
