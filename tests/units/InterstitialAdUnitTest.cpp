// The interstitial unit as a host drives it: loading (from bid payloads, and
// once from the fake ad server over loopback), the controller chosen by the
// markup, expiry, the checks before a show and the orientation test, the
// callbacks of a whole showing with the impression, the click and the
// view-through impression, and a unit the host lets go. Time is virtual.
#include "QuorvelAds/units/InterstitialAdUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "QuorvelAds/units/Quorvel.h"
#include "units/InterstitialFixtures.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::completeRecord;
using testing::Events;
using testing::htmlResponse;
using testing::kImpressionURL;
using testing::payloadOf;
using testing::RequiredOnlyHost;
using testing::TestEnvironment;
using Kind = AdAttribution::Call::Kind;

class InterstitialAdUnitTest : public testing::InterstitialFixture {};

TEST_F(InterstitialAdUnitTest, AFailedLoadIsReportedOnALaterTurnNeverInsideRequestAd) {
  std::string payload = payloadOf(htmlResponse());
  payload.insert(8, "\n");
  unit->requestAd(payload);
  EXPECT_EQ(events, Events{});
  EXPECT_EQ(unit->state(), AdState::loading);

  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didFailToLoad"});
  EXPECT_EQ(unit->state(), AdState::failed);
  EXPECT_FALSE(unit->ready());
  EXPECT_EQ(unit->controller(), nullptr);
}

// An ad the unit cannot show fails its load: one without HTML, VAST or unified
// markup, whatever its creative type says, or a VAST ad whose video URL does
// not parse.
struct CreativeCase {
  std::string name;
  std::function<void(Tolvar_AdResponse&)> change;
  std::string error;
};

void PrintTo(const CreativeCase& creativeCase, std::ostream* os) { *os << creativeCase.name; }

class InterstitialCreativeTest : public InterstitialAdUnitTest, public ::testing::WithParamInterface<CreativeCase> {};

TEST_P(InterstitialCreativeTest, FailsTheLoad) {
  Tolvar_AdResponse response = htmlResponse();
  GetParam().change(response);
  unit->requestAd(payloadOf(response));
  env.runUntilIdle();

  EXPECT_EQ(events, Events{"didFailToLoad"});
  EXPECT_EQ(unit->state(), AdState::failed);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{GetParam().error});
  EXPECT_FALSE(unit->ad());
  EXPECT_EQ(unit->clickHandler(), nullptr);
  // Failing stopped the expiry: nothing more comes.
  env.advance(2h);
  EXPECT_EQ(events, Events{"didFailToLoad"});
}

INSTANTIATE_TEST_SUITE_P(
    Markups, InterstitialCreativeTest,
    ::testing::Values(
        CreativeCase{"native markup, type html",
                     [](Tolvar_AdResponse& response) { response.setNative(Tolvar_Native()); },
                     "adResponseInvalidCreativeType \"html\""},
        CreativeCase{"no markup, type html", [](Tolvar_AdResponse& response) { response.clearMarkup(); },
                     "adResponseInvalidCreativeType \"html\""},
        CreativeCase{"no markup, an unknown type",
                     [](Tolvar_AdResponse& response) {
                       response.clearMarkup();
                       response.setPublisherCreativeType(static_cast<Tolvar_PublisherCreativeType>(9));
                     },
                     "adResponseInvalidCreativeType \"UNRECOGNIZED(9)\""},
        CreativeCase{"VAST without a creative",
                     [](Tolvar_AdResponse& response) { response.setVast(Tolvar_VAST()); },
                     "creativeInvalidVideoURL \"\""},
        CreativeCase{"VAST with a video URL that does not parse",
                     [](Tolvar_AdResponse& response) {
                       response.setVast(testing::sampleVAST("https://cdn.example/a video.mp4"));
                     },
                     "creativeInvalidVideoURL \"https://cdn.example/a video.mp4\""}));

TEST_F(InterstitialAdUnitTest, AnAdThatExpiresAtOnceLoadsThenFailsToDisplay) {
  for (const std::int64_t expiry : {std::int64_t{0}, std::int64_t{-30}}) {
    SCOPED_TRACE(expiry);
    unit = makeUnit();
    bool readyAtLoad = false;
    host->onDidLoad = [&](QVInterstitial& loaded) { readyAtLoad = loaded.ready(); };
    Tolvar_AdResponse response = htmlResponse();
    response.setExpirationSeconds(expiry);
    unit->requestAd(payloadOf(response));
    env.runUntilIdle();

    EXPECT_TRUE(readyAtLoad);
    EXPECT_EQ(events, (Events{"didLoad", "didFailToDisplay"}));
    EXPECT_FALSE(unit->ready());
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"adExpired \"ad was not displayed before it expired\""});
    events.clear();
  }
}

// Its screen goes with it: an ad that has not started when it expires never
// will (FullScreenAdStartTest.cpp has the cases).
TEST_F(InterstitialAdUnitTest, AnAdOnScreenThatIsNotSeenStillExpiresAndGoes) {
  Tolvar_AdResponse response = htmlResponse();
  response.setExpirationSeconds(10);
  load(response, /*holdPage=*/true);
  show();
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  EXPECT_TRUE(unit->ready());

  env.advance(10s);
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didFailToDisplay", "didHide"}));
  EXPECT_EQ(unit->state(), AdState::completed);
  EXPECT_FALSE(unit->ready());
  EXPECT_EQ(unit->controller(), nullptr);
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
}

TEST_F(InterstitialAdUnitTest, TheImpressionStopsTheExpiry) {
  Tolvar_AdResponse response = htmlResponse();
  response.setExpirationSeconds(10);
  loadAndShow(response);
  env.advance(1h);
  EXPECT_EQ(events, Events{});
  EXPECT_TRUE(unit->ready());
}

// A unified page that closes before it reports an impression leaves the
// expiry running; once hidden, the ad is over and does not expire any more.
TEST_F(InterstitialAdUnitTest, AnAdHiddenBeforeItWasSeenDoesNotExpireAfterwards) {
  Tolvar_AdResponse response = testing::unifiedResponse();
  response.setExpirationSeconds(10);
  load(response);
  show();
  pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}});
  pageSends({{"command", "close"}});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didHide"}));

  env.advance(10s);
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didHide"}));
  EXPECT_EQ(unit->state(), AdState::completed);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{});
}

// A presenter that cannot present the ad: the app's root view controller
// presents a screen of the game's already (a menu), or the presenter's view
// is in no window. The show fails at once, inside showAdWith, for every kind
// of ad: will-hide closes the will-show, did-fail-to-display, did-hide; the
// error is reported; the unit is done (the next ad needs a new unit), the
// game's screen stays, and nothing of the ad starts afterwards, whatever its
// creative, its clocks or its page do.
enum class Creative { html, vast, unified };
enum class Refusal { rootPresentsAlready, presenterInNoWindow };

class RefusedShowTest : public InterstitialAdUnitTest,
                        public ::testing::WithParamInterface<std::tuple<Creative, bool, Refusal>> {
 protected:
  // The ad, loaded with its creative ready to be seen.
  void loadReady(Creative creative, bool rewarded) {
    Tolvar_AdResponse response = creative == Creative::html   ? htmlResponse()
                                 : creative == Creative::vast ? testing::vastResponse()
                                                              : testing::unifiedResponse();
    if (rewarded) response.setReward(testing::rewardAfter(10));
    load(response);
    if (creative == Creative::vast) {
      controllerAs<VASTInterstitialViewController>().playerView()->layer().setReadyForDisplay(true);
      env.runUntilIdle();
    }
    if (creative == Creative::unified) pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}});
    events.clear();
  }
};

TEST_P(RefusedShowTest, FailsAtOnceAndNothingOfTheAdStartsAfterwards) {
  const auto [creative, rewarded, refusal] = GetParam();
  loadReady(creative, rewarded);
  std::shared_ptr<ViewController> presenter = env.rootViewController();
  const auto gameScreen = std::make_shared<ViewController>();
  if (refusal == Refusal::rootPresentsAlready) {
    ASSERT_TRUE(presenter->present(gameScreen, false));
    env.runUntilIdle();
  } else {
    presenter = std::make_shared<ViewController>();
  }
  // Held, so that its page can still talk once the unit has let it go.
  const std::shared_ptr<InterstitialViewControllerProtocol> refusedController = unit->controller();
  HeadlessWebView& page = web();

  unit->showAdWith(*presenter);
  const Events refused{"willShow", "willHide", "didFailToDisplay", "didHide"};
  EXPECT_EQ(events, refused);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{refusal == Refusal::rootPresentsAlready
                                                       ? "unexpectedViewError \"the presenter already presents a "
                                                         "view controller\""
                                                       : "unexpectedViewError \"the presenter's view is in no "
                                                         "window\""});
  EXPECT_FALSE(unit->ready());
  EXPECT_EQ(unit->controller(), nullptr);
  EXPECT_EQ(env.rootViewController()->presentedViewController(),
            refusal == Refusal::rootPresentsAlready ? gameScreen : nullptr);

  // The page counts and rewards, the clocks run out, the ad expires.
  page.postScriptMessage("qvMRAIDBridge",
                         DynamicValue::Dictionary{{"command", "quorvelTrackWrapperEvent"}, {"event", "impression"}});
  page.postScriptMessage("qvMRAIDBridge",
                         DynamicValue::Dictionary{{"command", "quorvelTrackWrapperEvent"}, {"event", "reward"}});
  env.advance(2h);
  EXPECT_EQ(events, refused);
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{});
  const std::vector<std::string> pageCalls = testing::pageCalls(page);
  EXPECT_EQ(std::count(pageCalls.begin(), pageCalls.end(), std::string(kViewableCall)), 0);
  unit->showAdWith(*env.rootViewController());
  EXPECT_EQ(events, refused);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"showInterstitialCalledBeforeReady \"state was completed\""});
}

std::string refusedShowName(const ::testing::TestParamInfo<std::tuple<Creative, bool, Refusal>>& info) {
  const char* creatives[] = {"HTML", "VAST", "Unified"};
  return std::string(std::get<1>(info.param) ? "rewarded" : "") + creatives[static_cast<int>(std::get<0>(info.param))] +
         (std::get<2>(info.param) == Refusal::rootPresentsAlready ? "_rootPresentsAlready" : "_presenterInNoWindow");
}

INSTANTIATE_TEST_SUITE_P(
    Presenters, RefusedShowTest,
    ::testing::Combine(::testing::Values(Creative::html, Creative::vast, Creative::unified), ::testing::Bool(),
                       ::testing::Values(Refusal::rootPresentsAlready, Refusal::presenterInNoWindow)),
    refusedShowName);

// The app's orientations against the ad's shape.
struct OrientationCase {
  std::string name;
  InterfaceOrientationMask app;
  Rtb_LogicalSize size;
  std::optional<std::string> mismatch;  // none: shown
};

void PrintTo(const OrientationCase& orientationCase, std::ostream* os) { *os << orientationCase.name; }

class InterstitialOrientationTest : public InterstitialAdUnitTest,
                                    public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(InterstitialOrientationTest, ShowsOnlyWhatTheAppCanTurnTo) {
  const OrientationCase& orientationCase = GetParam();
  env.device().orientations = orientationCase.app;
  Tolvar_AdResponse response = htmlResponse();
  response.setLogicalSize(orientationCase.size);
  load(response);
  show();

  if (orientationCase.mismatch) {
    EXPECT_EQ(events, Events{"didFailToDisplay"});
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"adOrientationMismatch \"" + *orientationCase.mismatch + "\""});
    EXPECT_FALSE(unit->ready());
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  } else {
    EXPECT_EQ(events, (Events{"willShow", "impression", "didShow"}));
    EXPECT_EQ(env.rootViewController()->presentedViewController(), unit->controller());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, InterstitialOrientationTest,
    ::testing::Values(
        OrientationCase{"portrait app, 480x320", kOrientationPortrait, Rtb_LogicalSize::l480X320,
                        "mask: 2, size: l480X320"},
        OrientationCase{"landscape app, 768x1024", kOrientationLandscapeLeft | kOrientationLandscapeRight,
                        Rtb_LogicalSize::l768X1024, "mask: 24, size: l768X1024"},
        OrientationCase{"portrait app, 300x250", kOrientationPortrait, Rtb_LogicalSize::l300X250, std::nullopt},
        OrientationCase{"portrait app, 0x0", kOrientationPortrait, Rtb_LogicalSize::l0X0, std::nullopt},
        OrientationCase{"upside-down app, 320x480", kOrientationPortraitUpsideDown, Rtb_LogicalSize::l320X480,
                        std::nullopt},
        OrientationCase{"right-only app, 1024x768", kOrientationLandscapeRight, Rtb_LogicalSize::l1024X768,
                        std::nullopt},
        OrientationCase{"portrait app, an unknown size", kOrientationPortrait, static_cast<Rtb_LogicalSize>(40),
                        std::nullopt}));

TEST_F(InterstitialAdUnitTest, ShowingTooEarlyTwiceOrTooLateIsOnlyReported) {
  unit->requestAd(payloadOf(htmlResponse()));
  unit->showAdWith(*env.rootViewController());
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"showInterstitialCalledBeforeReady \"state was loading\""});
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didLoad"});

  unit->showAdWith(*env.rootViewController());
  unit->showAdWith(*env.rootViewController());
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"showInterstitialCalledWhileShowing \"\""});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"didLoad", "willShow", "impression", "didShow"}));

  ASSERT_TRUE(env.tap(*controller().closeView()));
  env.runUntilIdle();
  EXPECT_EQ(unit->state(), AdState::completed);
  unit->showAdWith(*env.rootViewController());
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"showInterstitialCalledBeforeReady \"state was completed\""});
  ScopedLogCapture capture(sdkLog());
  unit->requestAd(std::nullopt);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"requestAd() called for interstitial interstitial-unit "
                                                         "while in invalid state completed"});
  EXPECT_EQ(events, (Events{"didLoad", "willShow", "impression", "didShow", "willHide", "didHide"}));
}

TEST_F(InterstitialAdUnitTest, AWholeShowingInItsOrder) {
  Tolvar_AdResponse response = htmlResponse();
  response.setSkAdNetwork(completeRecord());
  load(response);
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{});
  EXPECT_TRUE(controller().adReady());
  // A page that is ready when the ad is shown: its impression precedes did-show.
  show();
  EXPECT_EQ(events, (Events{"willShow", "impression", "didShow"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  EXPECT_EQ(AdAttribution::calls().size(), 1u);
  EXPECT_EQ(AdAttribution::calls().front().kind, Kind::startImpression);

  // The page's click-through, after a tap: the App Store sheet comes up over the ad.
  ASSERT_TRUE(env.tap(*controller().htmlView()));
  web().postScriptMessage("qvMRAIDBridge", DynamicValue::Dictionary{{"command", "open"}, {"url", testing::kClickURL}});
  EXPECT_EQ(events, (Events{"willShow", "impression", "didShow", "didClick"}));
  env.runUntilIdle();
  const auto sheet = std::dynamic_pointer_cast<ProductSheet>(controller().presentedViewController());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->productParameters()->find("id")->int64Value(), std::optional<std::int64_t>(3'000'000'000));
  // The click's GET: the ad server's click URL (on the response's click
  // host), first-party.
  const std::vector<HTTPRequest> requests = env.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back().url.absoluteString(), testing::kClickURL);
  EXPECT_TRUE(requests.back().firstParty);

  // The user closes the sheet, then the ad.
  ASSERT_TRUE(sheet->completeLoad(true));
  ASSERT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  ASSERT_TRUE(env.tap(*controller().closeView()));
  EXPECT_EQ(events.back(), "willHide");
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willShow", "impression", "didShow", "didClick", "willHide", "didHide"}));
  EXPECT_EQ(unit->controller(), nullptr);
  EXPECT_EQ(unit->state(), AdState::completed);
  ASSERT_EQ(AdAttribution::calls().size(), 2u);
  EXPECT_EQ(AdAttribution::calls().back().kind, Kind::endImpression);
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);

  // The four lifecycle durations went to the unit's reporter.
  std::vector<Tolvar_SDKMetricType> metrics;
  for (const Tolvar_SDKMetric& metric : unit->logger()->metrics().dequeueAll()) metrics.push_back(metric.type());
  EXPECT_EQ(metrics, (std::vector<Tolvar_SDKMetricType>{
                         Tolvar_SDKMetricType::adRequestToResponseDurationMs,
                         Tolvar_SDKMetricType::adResponseToShowDurationMs,
                         Tolvar_SDKMetricType::adShowToDisplayDurationMs,
                         Tolvar_SDKMetricType::adDisplayToClickDurationMs,
                     }));
}

TEST_F(InterstitialAdUnitTest, WithoutTheOptionalCallbacksFailuresOnlyChangeTheState) {
  auto requiredOnly = std::make_shared<RequiredOnlyHost>(events);
  unit->setDelegate(requiredOnly);
  Tolvar_AdResponse response = htmlResponse();
  response.setExpirationSeconds(0);
  unit->requestAd(payloadOf(response));
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_EQ(unit->state(), AdState::failed);
}

TEST_F(InterstitialAdUnitTest, TheResultReachesAUnitTheHostLetGo) {
  std::weak_ptr<InterstitialAdUnit> released = unit;
  unit->requestAd(payloadOf(htmlResponse()));
  unit.reset();
  EXPECT_FALSE(released.expired());

  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didLoad"});
  // Once it is delivered, nothing holds the unit but the host.
  EXPECT_TRUE(released.expired());
}

// A host may let its unit go once it has asked for the show, also inside a
// callback: the ad keeps working until it is closed (its impression with
// the GET, its countdown, its reward, its close), its callbacks reach the
// host's delegate while that lives, and the unit goes with the ad.
struct ReleaseCase {
  std::string name;
  // Where the host lets go of its unit: "after showAdWith", or inside that
  // callback.
  std::string lettingGo;
  bool delegateGoesToo;
  Events heard;
};

void PrintTo(const ReleaseCase& releaseCase, std::ostream* os) { *os << releaseCase.name; }

class ReleasedUnitTest : public InterstitialAdUnitTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleasedUnitTest, TheAdOnScreenWorksToItsCloseAndTheUnitGoesWithIt) {
  const ReleaseCase& releaseCase = GetParam();
  Tolvar_AdResponse response = testing::withSkipDelay(htmlResponse(), 5);
  response.setReward(testing::rewardAfter(10));
  load(response, /*holdPage=*/true);
  const std::weak_ptr<InterstitialAdUnit> released = unit;
  host->onEvent = [&](const std::string& event) {
    if (event == releaseCase.lettingGo) unit.reset();
  };
  unit->showAdWith(*env.rootViewController());
  if (releaseCase.lettingGo == "after showAdWith") {
    unit.reset();
    if (releaseCase.delegateGoesToo) host.reset();
  }
  env.runUntilIdle();

  std::shared_ptr<ViewController> presented = env.rootViewController()->presentedViewController();
  ASSERT_NE(presented, nullptr);
  ASSERT_TRUE(HeadlessPlatform::finishPageLoad(*presented->view()));
  env.runUntilIdle();
  EXPECT_EQ(unit, nullptr);
  EXPECT_FALSE(released.expired());
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(*presented));
  env.advance(10s);
  ASSERT_TRUE(HeadlessPlatform::tapCloseButton(*presented));
  presented.reset();
  env.runUntilIdle();
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_TRUE(released.expired());
  EXPECT_EQ(events, releaseCase.heard);
}

const Events kWholeShowing{"willShow", "didShow", "impression", "willReward", "willHide", "didHide"};

INSTANTIATE_TEST_SUITE_P(
    Releases, ReleasedUnitTest,
    ::testing::Values(ReleaseCase{"right after showAdWith", "after showAdWith", false, kWholeShowing},
                      ReleaseCase{"in will-show", "willShow", false, kWholeShowing},
                      ReleaseCase{"in did-show", "didShow", false, kWholeShowing},
                      ReleaseCase{"in the impression callback", "impression", false, kWholeShowing},
                      // Nothing more reaches a host that is gone.
                      ReleaseCase{"with its delegate, right after showAdWith", "after showAdWith", true,
                                  Events{"willShow"}}));

// The presenter goes with the ad on it (the game replaces its root view
// controller): the ad and a unit the host let go go too.
TEST_F(InterstitialAdUnitTest, AReleasedUnitGoesWithItsPresenter) {
  load();
  const std::weak_ptr<InterstitialAdUnit> released = unit;
  show();
  unit.reset();
  EXPECT_FALSE(released.expired());
  env.window()->setRootViewController(std::make_shared<ViewController>());
  env.runUntilIdle();
  EXPECT_TRUE(released.expired());
}

// The host lets its unit go while the App Store sheet of a click is up over
// its ad: the ad keeps its unit, and with it the sheet's close control, until
// the ad goes; however it goes (the user closes the sheet and then the ad,
// the ad closes or fails under the sheet, the game replaces its root view
// controller), no sheet is left up once the unit is gone.
struct SheetOnReleaseCase {
  std::string name;
  // What ends the ad, played on the controller that presents it.
  std::function<void(ViewController& ad, TestEnvironment& env)> end;
  Events heard;
};

void PrintTo(const SheetOnReleaseCase& sheetCase, std::ostream* os) { *os << sheetCase.name; }

class SheetOnReleaseTest : public InterstitialAdUnitTest, public ::testing::WithParamInterface<SheetOnReleaseCase> {};

// A unified page's bridge message, as its script posts it.
bool pagePosts(ViewController& ad, DynamicValue::Dictionary message) {
  return HeadlessPlatform::postScriptMessage(*ad.view(), "qvMRAIDBridge", DynamicValue(std::move(message)));
}

TEST_P(SheetOnReleaseTest, NoSheetIsLeftUpOnceTheUnitIsGone) {
  load(testing::unifiedResponse());
  show();
  const std::weak_ptr<InterstitialAdUnit> released = unit;
  std::shared_ptr<ViewController> ad = env.rootViewController()->presentedViewController();
  ASSERT_NE(ad, nullptr);
  ASSERT_TRUE(HeadlessPlatform::tapPage(*ad->view()));
  ASSERT_TRUE(pagePosts(*ad, {{"command", "open"}, {"url", testing::kClickURL}}));
  env.runUntilIdle();
  const std::weak_ptr<ViewController> sheet = ad->presentedViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<ProductSheet>(sheet.lock()));
  const std::weak_ptr<View> sheetView = sheet.lock()->view();
  events.clear();

  unit.reset();
  EXPECT_FALSE(released.expired()) << "the ad on screen keeps its unit";
  GetParam().end(*ad, env);
  ad.reset();
  env.runUntilIdle();
  EXPECT_TRUE(released.expired());
  EXPECT_TRUE(sheet.expired() || sheet.lock()->presentingViewController() == nullptr);
  EXPECT_TRUE(sheetView.expired() || sheetView.lock()->window() == nullptr) << "the sheet is still on screen";
  EXPECT_EQ(events, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SheetOnReleaseTest,
    ::testing::Values(SheetOnReleaseCase{"the user closes the sheet, then the ad",
                                         [](ViewController& ad, TestEnvironment& env) {
                                           ViewController& sheet = *ad.presentedViewController();
                                           ASSERT_TRUE(HeadlessPlatform::completeProductLoad(sheet));
                                           ASSERT_TRUE(HeadlessPlatform::closeProductSheet(sheet));
                                           env.runUntilIdle();
                                           ASSERT_EQ(ad.presentedViewController(), nullptr);
                                           ASSERT_TRUE(pagePosts(ad, {{"command", "close"}}));
                                         },
                                         Events{"willHide", "didHide"}},
                      SheetOnReleaseCase{"the ad closes under the sheet",
                                         [](ViewController& ad, TestEnvironment&) {
                                           ASSERT_TRUE(pagePosts(ad, {{"command", "close"}}));
                                         },
                                         Events{"willHide", "didHide"}},
                      SheetOnReleaseCase{"the ad fails under the sheet",
                                         [](ViewController& ad, TestEnvironment&) {
                                           ASSERT_TRUE(pagePosts(ad, {{"command", "quorvelTrackWrapperEvent"},
                                                                      {"event", "adFailed"},
                                                                      {"message", "the page gave up"}}));
                                         },
                                         Events{"willHide", "didFailToDisplay", "didHide"}},
                      SheetOnReleaseCase{"the game replaces its root view controller",
                                         [](ViewController&, TestEnvironment& env) {
                                           env.window()->setRootViewController(std::make_shared<ViewController>());
                                         },
                                         Events{}}));

TEST_F(InterstitialAdUnitTest, AsksTheAdServerForTheScreensSizeWithTheIdentifierMadeValid) {
  Quorvel::initWithAPIKey("interstitial-test-key");
  testing::serveOnRequest(htmlResponse());
  unit = makeUnit("interstitial-\xff");
  EXPECT_EQ(unit->adUnitID(), "interstitial-\xEF\xBF\xBD");

  unit->requestAd(std::nullopt);
  ASSERT_TRUE(EventLoop::main().runUntil([&] { return !events.empty(); }, 10s));
  EXPECT_EQ(events, Events{"didLoad"});
  testing::expectTheOneAdRequest("interstitial-\xEF\xBF\xBD", 390, 844);
}

// An answer other than 200, or a 200 without an ad (an empty body decodes as
// an empty batch: no fill), fails the load and is not reported to the ad
// server; the SDK's log has one error line with the reason, after the line
// that names the address for a failed call, and every line of the load names
// the unit (the line's context). (An unreachable server:
// UnreachableServerTest.cpp.)
TEST_F(InterstitialAdUnitTest, AFailedAnswerLeavesTheReasonNamingTheUnit) {
  Quorvel::initWithAPIKey("interstitial-test-key");
  const std::string called = testing::FakeServerEnvironment::server().address() + "/twirp/tolvar.Tolvar/RequestAds";
  const std::string non200 = "Ad request to " + called + " failed: responseNon200StatusCode";
  struct Case {
    std::string name;
    fake::FakeAnswer answer;
    std::vector<std::string> errorLines;
  };
  const std::vector<Case> cases = {
      {"500",
       fake::FakeAnswer::status(500, "overloaded"),
       {non200, "Error responseNon200StatusCode, Received 500 HTTP response: overloaded"}},
      {"404", fake::FakeAnswer::status(404), {non200, "Error responseNon200StatusCode, Received 404 HTTP response: "}},
      {"200-empty", fake::FakeAnswer::emptyBody(), {"Error adResponseNoFill, No ads returned"}},
  };
  ScopedShowPrivateData showPrivate(sdkLog());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    unit = makeUnit("interstitial-answer-" + c.name);
    testing::FakeServerEnvironment::server().enqueueAnswer("RequestAds", c.answer);
    ScopedLogCapture log(sdkLog());

    unit->requestAd(std::nullopt);
    ASSERT_TRUE(EventLoop::main().runUntil([&] { return !events.empty(); }, 10s));

    EXPECT_EQ(events, Events{"didFailToLoad"});
    std::vector<std::string> errorLines;
    for (const LogRecord& record : log.records()) {
      EXPECT_EQ(record.context, unit->adUnitID()) << record.message;
      if (record.level == LogLevel::error) errorLines.push_back(record.message);
    }
    EXPECT_EQ(errorLines, c.errorLines);
    EXPECT_TRUE(takeErrors().empty());
  }
}

}  // namespace
}  // namespace QuorvelAds
