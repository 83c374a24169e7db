// The native ad unit as a host drives it: loading (mostly from bid payloads,
// once from the fake ad server), handing the assets to the host, watching
// the host's views for the impression, clicks, expiry, rendering, and
// operations that find no ad. Time is virtual: the poll ticks every 100 ms
// of it; taps are played through the window.
//
// The units' reporters send what they queue to the fake ad server, which
// this program owns and points the SDK at; the tests read the reports from
// the reporter's queues before a flush could take them.
#include "QuorvelAds/units/NativeAdUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/TestEnvironment.h"
#include "support/TrackingFanOut.h"
#include "units/NativeAdFixtures.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::attributionCalls;
using testing::completeRecord;
using testing::describe;
using testing::Events;
using testing::expectedFanOut;
using testing::expectedFanOutErrors;
using testing::fanOutURLs;
using testing::FullDelegate;
using testing::HostViewAdapter;
using testing::HostViews;
using testing::IconOnlyAdapter;
using testing::kClickthroughURL;
using testing::kImpressionURL;
using testing::Metrics;
using testing::nativeResponse;
using testing::payloadOf;
using testing::RecordingAdAdapter;
using testing::RequiredOnlyDelegate;
using testing::takeMetrics;
using testing::TestEnvironment;
using Kind = AdAttribution::Call::Kind;


const std::vector<std::string> kClickTracking = {"https://tracking.example/click/1",
                                                 "https://tracking.example/click/2"};

// A native ad with complete SKAdNetwork data: its view-through impression is
// started and ended.
Tolvar_AdResponse withAttribution() {
  Tolvar_AdResponse response = nativeResponse();
  response.setSkAdNetwork(completeRecord());
  return response;
}

class NativeAdTest : public ::testing::Test {
 protected:
  NativeAdTest() {
    env.rootViewController()->view()->addSubview(container);
    views.addTo(*container);
  }

  std::shared_ptr<NativeAdUnit> makeUnit(std::string_view adUnitID = "native-unit") {
    std::shared_ptr<NativeAdUnit> made = std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor(adUnitID));
    made->setDelegate(delegate);
    return made;
  }

  void load(const Tolvar_AdResponse& response = nativeResponse()) {
    unit->requestAd(payloadOf(response));
    env.runUntilIdle();
  }

  // The views prepared and on screen, the ad requested, and a tick of the
  // poll before the load result reaches the unit.
  void seeTheViewsBeforeTheLoad(const Tolvar_AdResponse& response) {
    watch(adapter);
    unit->requestAd(payloadOf(response));
    unit->visibilityTimer()->fire();
  }

  // The views of `adapter` prepared and watched.
  void watch(const std::shared_ptr<QVNativeViewAdapter>& watched) {
    unit->setViewAdapter(watched);
    unit->prepareWithViewAdapter(*watched);
  }

  void tick(int ticks = 1) { env.advance(ticks * VisibilityTracker::kInterval); }

  // The errors in the unit's reporter, taken out of it.
  std::vector<std::string> takeErrors() { return testing::takeErrors(*unit->logger()); }

  TestEnvironment env;
  Events events;
  std::shared_ptr<QVNativeDelegate> delegate = std::make_shared<FullDelegate>(events, env.rootViewController());
  std::shared_ptr<View> container = std::make_shared<View>(Rect(0, 0, 390, 844));
  HostViews views = HostViews::all();
  std::shared_ptr<HostViewAdapter> adapter = std::make_shared<HostViewAdapter>(views);
  std::shared_ptr<NativeAdUnit> unit = makeUnit();
};

TEST_F(NativeAdTest, LoadsOnALaterTurnAndHandsTheAssetsToTheHostsAdapterInOrder) {
  Tolvar_AdResponse response = nativeResponse();
  response.mutableNative().clearIcon();
  unit->requestAd(payloadOf(response));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(unit->state(), AdState::loading);
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_TRUE(unit->ready());

  RecordingAdAdapter host;
  unit->populateWithAdapter(host);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"title: Quest of the Lanterns",
                                                  "description: Light every lantern in the valley.",
                                                  "callToAction: Play now", "iconURL: ",
                                                  "mainImageURL: https://cdn.example/main.png"}));

  // A unit loads once.
  ScopedLogCapture capture(sdkLog());
  unit->requestAd(std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"requestAd() called for native native-unit while in invalid state ready"});
  EXPECT_EQ(events, Events{"didLoad"});
  EXPECT_TRUE(env.requests().empty());
}

struct LoadCase {
  std::string name;
  std::function<std::string()> payload;
  Events events;
  AdState state;
  std::vector<std::string> errors;
};

void PrintTo(const LoadCase& loadCase, std::ostream* os) { *os << loadCase.name; }

class NativeLoadTest : public NativeAdTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(NativeLoadTest, EndsAsExpected) {
  const LoadCase& loadCase = GetParam();
  unit->requestAd(loadCase.payload());
  EXPECT_TRUE(events.empty()) << "nothing is sent from inside requestAd";
  env.runUntilIdle();
  EXPECT_EQ(events, loadCase.events);
  EXPECT_EQ(unit->state(), loadCase.state);
  EXPECT_EQ(takeErrors(), loadCase.errors);
}

// The native ad after `change`.
Tolvar_AdResponse changed(const std::function<void(Tolvar_AdResponse&)>& change) {
  return testing::changed(nativeResponse(), change);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, NativeLoadTest,
    ::testing::Values(
        // The markup is not checked.
        LoadCase{"an HTML ad",
                 [] { return payloadOf(changed([](Tolvar_AdResponse& ad) { ad.setHtml("<html></html>"); })); },
                 {"didLoad"},
                 AdState::ready,
                 {}},
        // The reporter keeps no-fill errors out of its queue.
        LoadCase{"a payload with a line break",
                 [] {
                   const std::string payload = payloadOf(nativeResponse());
                   return payload.substr(0, 8) + "\n" + payload.substr(8);
                 },
                 {"didFailToLoad"},
                 AdState::failed,
                 {}},
        LoadCase{"no impression URL",
                 [] { return payloadOf(changed([](Tolvar_AdResponse& ad) { ad.setImpressionURL(""); })); },
                 {"didFailToLoad"},
                 AdState::failed,
                 {"adResponseInvalidImpressionURL \"\""}},
        LoadCase{"an expiry of 0",
                 [] { return payloadOf(changed([](Tolvar_AdResponse& ad) { ad.setExpirationSeconds(0); })); },
                 {"didLoad", "didFailToDisplay"},
                 AdState::failed,
                 {"adExpired \"ad was not displayed before it expired\""}},
        LoadCase{"a negative expiry counts as 0",
                 [] { return payloadOf(changed([](Tolvar_AdResponse& ad) { ad.setExpirationSeconds(-30); })); },
                 {"didLoad", "didFailToDisplay"},
                 AdState::failed,
                 {"adExpired \"ad was not displayed before it expired\""}}));

TEST_F(NativeAdTest, AsksTheAdServerForASlotOfZeroByZeroWithTheIdentifierMadeValid) {
  Quorvel::initWithAPIKey("native-test-key");
  testing::serveOnRequest(nativeResponse());
  unit = makeUnit("native-\xff");
  EXPECT_EQ(unit->adUnitID(), "native-\xEF\xBF\xBD");

  unit->requestAd(std::nullopt);
  ASSERT_TRUE(EventLoop::main().runUntil([&] { return !events.empty(); }, 10s));
  EXPECT_EQ(events, Events{"didLoad"});
  testing::expectTheOneAdRequest("native-\xEF\xBF\xBD", 0, 0);
}

// Each later change starting or ending the view-through impression, and
// the impression counted once, are the visibility tracker's (its table).
TEST_F(NativeAdTest, TheFirstSightingCountsTheImpressionAndStartsTheViewThroughImpression) {
  load(withAttribution());
  watch(adapter);
  ScopedLogCapture capture(sdkLog());
  tick();
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  EXPECT_EQ(attributionCalls(), std::vector<Kind>{Kind::startImpression});
  const std::vector<std::string> lines = capture.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Displaying native"), 1);
  EXPECT_TRUE(unit->adDisplayed());
}

TEST_F(NativeAdTest, ThePollGoesOnWhenTheViewsLeaveTheirSuperviewAndCountsThemHidden) {
  load(withAttribution());
  watch(adapter);
  tick();
  for (const std::shared_ptr<View>& view : views.list()) view->removeFromSuperview();
  tick();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression}));
  const int asked = adapter->titleRequests;
  tick(5);
  EXPECT_EQ(adapter->titleRequests, asked + 5) << "the poll stopped";

  views.addTo(*container);
  tick();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression, Kind::startImpression}));
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
}

TEST_F(NativeAdTest, ViewsPreparedBeforeTheyAreAddedGetTheImpressionOnceSeen) {
  for (const std::shared_ptr<View>& view : views.list()) view->removeFromSuperview();
  load();
  watch(adapter);
  tick(3);
  EXPECT_EQ(events, Events{"didLoad"});

  views.addTo(*container);
  tick();
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
}

TEST_F(NativeAdTest, ViewsOnScreenBeforeTheLoadFailOnceAndGetTheImpressionWhenTheAdArrives) {
  seeTheViewsBeforeTheLoad(withAttribution());
  EXPECT_EQ(events, Events{"didFailToDisplay"});
  EXPECT_EQ(unit->state(), AdState::failed);

  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"didFailToDisplay", "didLoad"}));
  EXPECT_TRUE(unit->ready());
  tick(3);
  EXPECT_EQ(events, (Events{"didFailToDisplay", "didLoad", "impression"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  EXPECT_EQ(attributionCalls(), std::vector<Kind>{Kind::startImpression});
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"fatalDataError \"catastrophic error: nil native ad\""});
}

// Views that scroll in and out while the ad loads: the first sighting fails
// the unit, the later ones add no callback, error report or timing error;
// the ad that then arrives gets its one impression.
TEST_F(NativeAdTest, ViewsSeenThreeTimesBeforeTheLoadFailTheUnitOnce) {
  ScopedLogCapture capture(sdkLog());
  watch(adapter);
  unit->requestAd(payloadOf(nativeResponse()));
  for (int sighting = 0; sighting < 3; ++sighting) {
    for (const bool hidden : {false, true}) {
      for (const std::shared_ptr<View>& view : views.list()) view->setHidden(hidden);
      unit->visibilityTimer()->fire();
    }
  }
  EXPECT_EQ(events, Events{"didFailToDisplay"});
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"fatalDataError \"catastrophic error: nil native ad\""});
  const std::vector<std::string> lines = capture.messages();
  const auto timingErrors =
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Timing event"); });
  EXPECT_EQ(timingErrors, 1);

  for (const std::shared_ptr<View>& view : views.list()) view->setHidden(false);
  env.runUntilIdle();
  tick(3);
  EXPECT_EQ(events, (Events{"didFailToDisplay", "didLoad", "impression"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
  EXPECT_EQ(takeErrors(), std::vector<std::string>{});
}

TEST_F(NativeAdTest, PreparingTwiceWithAnotherAdapterChangesNothing) {
  load();
  watch(adapter);
  HostViews others = HostViews::all();
  others.addTo(*container);
  unit->prepareWithViewAdapter(*std::make_shared<HostViewAdapter>(others));
  for (const std::shared_ptr<View>& view : views.list()) {
    EXPECT_EQ(view->gestureRecognizers().size(), 1u);
    EXPECT_TRUE(view->isUserInteractionEnabled());
  }
  for (const std::shared_ptr<View>& view : others.list()) EXPECT_TRUE(view->gestureRecognizers().empty());

  // One poll: the title is asked for once a tick.
  const int asked = adapter->titleRequests;
  tick(4);
  EXPECT_EQ(adapter->titleRequests, asked + 4);
}

TEST_F(NativeAdTest, AnAdapterWithOnlyTheIconViewMakesTheIconTappableAndWatchesIt) {
  load();
  auto iconOnly = std::make_shared<IconOnlyAdapter>(views.icon);
  views.icon->setHidden(true);
  watch(iconOnly);
  tick(2);
  EXPECT_EQ(events, Events{"didLoad"});

  views.icon->setHidden(false);
  tick();
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
  EXPECT_FALSE(env.tap(*views.title)) << "only the icon takes taps";
  EXPECT_TRUE(env.tap(*views.icon));
  EXPECT_EQ(events.back(), "didClick");
}

const std::string kLongInvalidURL = "https://advertiser example/" + std::string(100'000, 'x');

// One tap on the title of a seen ad, then time running past the sheet's
// fall-back.
struct ClickCase {
  std::string name;
  bool delegateGivesPresenter;
  std::function<void(Tolvar_AdResponse&)> change;
  Events events;
  std::vector<std::string> opened;
  std::vector<std::string> fetched;
  std::vector<std::string> errors;
};

void PrintTo(const ClickCase& clickCase, std::ostream* os) { *os << clickCase.name; }

class NativeClickTest : public NativeAdTest, public ::testing::WithParamInterface<ClickCase> {};

ClickCase fanOutCase(std::size_t listed) {
  return ClickCase{std::to_string(listed) + " click-tracking URLs",
                   false,
                   [listed](Tolvar_AdResponse& ad) { ad.mutableNative().setClickTrackingUrls(fanOutURLs(listed)); },
                   {"didClick"},
                   {kClickthroughURL},
                   expectedFanOut(listed),
                   expectedFanOutErrors(listed, "creativeInvalidClickTrackingURL")};
}

TEST_P(NativeClickTest, ClicksThrough) {
  const ClickCase& clickCase = GetParam();
  if (!clickCase.delegateGivesPresenter) {
    delegate = std::make_shared<RequiredOnlyDelegate>(events);
    unit->setDelegate(delegate);
  }
  Tolvar_AdResponse response = nativeResponse();
  response.setBundle("3000000000");  // an App Store item: a sheet is loaded for it
  if (clickCase.change) clickCase.change(response);
  load(response);
  watch(adapter);
  tick();
  events.clear();
  env.transport().reset();

  ASSERT_TRUE(env.tap(*views.title));
  env.runUntilIdle();
  EXPECT_EQ(takeErrors(), clickCase.errors);
  env.advance(ClickHandler::kFallbackDelay);
  EXPECT_EQ(events, clickCase.events);
  EXPECT_EQ(env.openedURLTexts(), clickCase.opened);
  EXPECT_EQ(env.requestedURLs(), clickCase.fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, NativeClickTest,
    ::testing::Values(
        // No presenter: the URL opens outside the app; this host hears
        // neither modal callbacks nor the leave (it did not implement it).
        ClickCase{"the delegate has no presenter method",
                  false,
                  nullptr,
                  {"didClick"},
                  {kClickthroughURL},
                  kClickTracking,
                  {}},
        // The sheet comes up, its product never loads: after the fall-back
        // the host hears both hide callbacks around the leave.
        ClickCase{"the sheet's product never loads",
                  true,
                  nullptr,
                  {"presenter asked", "modalWillShow", "didClick", "modalDidShow", "modalWillHide",
                   "willLeaveApplication", "modalDidHide"},
                  {kClickthroughURL},
                  {kClickthroughURL, kClickTracking[0], kClickTracking[1]},
                  {}},
        ClickCase{"an invalid click-through URL",
                  true,
                  [](Tolvar_AdResponse& ad) { ad.mutableNative().setClickthroughURL("https://advertiser example/"); },
                  {},
                  {},
                  {},
                  {"creativeInvalidClickthroughURL \"https://advertiser example/\""}},
        ClickCase{"an invalid click-tracking URL",
                  false,
                  [](Tolvar_AdResponse& ad) {
                    ad.mutableNative().setClickTrackingUrls({"tracking example", "https://tracking.example/click/2"});
                  },
                  {"didClick"},
                  {kClickthroughURL},
                  {"https://tracking.example/click/2"},
                  {"creativeInvalidClickTrackingURL \"tracking example\""}},
        // The report quotes the first kibibyte of the answer's text.
        ClickCase{"an invalid click-through URL of 100,000 bytes",
                  true,
                  [](Tolvar_AdResponse& ad) { ad.mutableNative().setClickthroughURL(kLongInvalidURL); },
                  {},
                  {},
                  {},
                  {"creativeInvalidClickthroughURL \"" + kLongInvalidURL.substr(0, 1024) + "\""}},
        // A script or a local file is no place to send the user: a click
        // that fails, sheet or no sheet; it still counts and is tracked.
        ClickCase{"a javascript: click-through URL",
                  true,
                  [](Tolvar_AdResponse& ad) { ad.mutableNative().setClickthroughURL("javascript:alert(1)"); },
                  {"presenter asked", "didClick"},
                  {},
                  kClickTracking,
                  {"clickthroughFailed \"javascript:alert(1)\""}},
        ClickCase{"a file: click-through URL",
                  false,
                  [](Tolvar_AdResponse& ad) { ad.mutableNative().setClickthroughURL("file:///etc/hosts"); },
                  {"didClick"},
                  {},
                  kClickTracking,
                  {"clickthroughFailed \"file:///etc/hosts\""}},
        ClickCase{"an app's own link",
                  false,
                  [](Tolvar_AdResponse& ad) { ad.mutableNative().setClickthroughURL("game://level/2"); },
                  {"didClick"},
                  {"game://level/2"},
                  kClickTracking,
                  {}},
        // A list of one, of the limit, and of the limit and a thousand: the
        // first URLs up to the limit go in order, a longer list is reported.
        fanOutCase(1), fanOutCase(kTrackingURLListLimit), fanOutCase(kTrackingURLListLimit + 1000)));

TEST_F(NativeAdTest, EveryTapIsAClickAndTheTimingMetricsComeInOrder) {
  delegate = std::make_shared<RequiredOnlyDelegate>(events);
  unit->setDelegate(delegate);
  unit->requestAd(payloadOf(nativeResponse()));
  env.clock().advance(250ms);
  env.runUntilIdle();
  watch(adapter);
  tick();
  env.clock().advance(1s);
  ASSERT_TRUE(env.tap(*views.description));
  ASSERT_TRUE(env.tap(*views.mainImage));
  env.runUntilIdle();

  EXPECT_EQ(events, (Events{"didLoad", "impression", "didClick", "didClick"}));
  EXPECT_EQ(env.openedURLs().size(), 2u);
  EXPECT_EQ(env.requestedURLs(), (std::vector<std::string>{kImpressionURL, kClickTracking[0], kClickTracking[1],
                                                 kClickTracking[0], kClickTracking[1]}));
  EXPECT_EQ(takeMetrics(*unit->logger()), (Metrics{
                         {Tolvar_SDKMetricType::adRequestToResponseDurationMs, 250},
                         {Tolvar_SDKMetricType::adResponseToShowDurationMs, 100},
                         {Tolvar_SDKMetricType::adShowToDisplayDurationMs, 0},
                         {Tolvar_SDKMetricType::adDisplayToClickDurationMs, 1000}}));
}

TEST_F(NativeAdTest, AnAdSeenInTimeDoesNotExpireAndAnExpiredOneStillCountsWhenSeen) {
  Tolvar_AdResponse response = nativeResponse();
  response.setExpirationSeconds(1);
  load(response);
  watch(adapter);
  tick();
  env.advance(2s);
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
  EXPECT_TRUE(unit->ready());

  unit = makeUnit();
  events.clear();
  env.transport().reset();
  load(response);
  env.advance(1s);
  EXPECT_EQ(events, (Events{"didLoad", "didFailToDisplay"}));
  watch(adapter);
  tick();
  EXPECT_EQ(events, (Events{"didLoad", "didFailToDisplay", "impression"}));
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{kImpressionURL});
}

TEST_F(NativeAdTest, RendersOnceAndOnlyWithAViewAdapter) {
  load();
  unit->renderAd();
  EXPECT_EQ(views.title->text(), "");
  EXPECT_TRUE(env.requests().empty());

  unit->setViewAdapter(adapter);
  unit->renderAd();
  EXPECT_EQ(views.title->text(), "Quest of the Lanterns");
  EXPECT_EQ(env.requests().size(), 2u);
  // Rendering prepared the views: they are tapped and watched.
  EXPECT_EQ(views.title->gestureRecognizers().size(), 1u);
  views.title->setText("changed by the host");
  unit->renderAd();
  env.runUntilIdle();
  EXPECT_EQ(views.title->text(), "changed by the host");
  EXPECT_EQ(env.requests().size(), 2u);
  tick();
  EXPECT_EQ(events.back(), "impression");
}

class NativeWithoutAdTest;

struct NoAdCase {
  std::string name;
  std::function<void(NativeWithoutAdTest&)> operation;
};

void PrintTo(const NoAdCase& noAdCase, std::ostream* os) { *os << noAdCase.name; }

class NativeWithoutAdTest : public NativeAdTest, public ::testing::WithParamInterface<NoAdCase> {
 public:
  void populate(QVNativeAdAdapter& host) { unit->populateWithAdapter(host); }
  void render() {
    unit->setViewAdapter(adapter);
    unit->renderAd();
  }
  void click() {
    unit->prepareWithViewAdapter(*adapter);
    ASSERT_TRUE(env.tap(*views.callToAction));
  }
};

TEST_P(NativeWithoutAdTest, FailsWithAFatalDataError) {
  GetParam().operation(*this);
  EXPECT_EQ(events, Events{"didFailToDisplay"});
  EXPECT_EQ(unit->state(), AdState::failed);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"fatalDataError \"catastrophic error: nil native ad\""});
  EXPECT_TRUE(env.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, NativeWithoutAdTest,
                         ::testing::Values(NoAdCase{"populate",
                                                    [](NativeWithoutAdTest& test) {
                                                      RecordingAdAdapter host;
                                                      test.populate(host);
                                                      EXPECT_TRUE(host.calls.empty());
                                                    }},
                                           NoAdCase{"render", [](NativeWithoutAdTest& test) { test.render(); }},
                                           NoAdCase{"click", [](NativeWithoutAdTest& test) { test.click(); }}));

TEST_F(NativeAdTest, ReleasingTheUnitWhileItsViewsAreSeenEndsTheViewThroughImpression) {
  load(withAttribution());
  watch(adapter);
  tick();
  unit.reset();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression}));
  // Its poll went with it.
  const int asked = adapter->titleRequests;
  tick(3);
  EXPECT_EQ(adapter->titleRequests, asked);
}

// Views seen before the load: the impression starts only at the first tick
// that finds the ad.
TEST_F(NativeAdTest, ReleasingTheUnitBeforeItsImpressionStartedEndsNothing) {
  seeTheViewsBeforeTheLoad(withAttribution());
  env.runUntilIdle();
  ASSERT_TRUE(unit->ready());
  unit.reset();
  EXPECT_TRUE(AdAttribution::calls().empty());
}

// The host lets its unit go while the App Store sheet of a click is up over
// its own controller, the product loaded or still loading: the sheet goes at
// once (its close control reached only the unit), the host hears nothing
// more (the unit is gone), and the fall-back opens nothing later.
TEST_F(NativeAdTest, ReleasingTheUnitTakesItsSheetDown) {
  for (const bool productLoaded : {true, false}) {
    SCOPED_TRACE(productLoaded ? "product loaded" : "product still loading");
    unit = makeUnit();
    Tolvar_AdResponse response = nativeResponse();
    response.setBundle("3000000000");
    load(response);
    watch(adapter);
    tick();
    ASSERT_TRUE(env.tap(*views.title));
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
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    env.advance(ClickHandler::kFallbackDelay);
    EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
    EXPECT_TRUE(env.openedURLTexts().empty());
  }
}

}  // namespace
}  // namespace QuorvelAds
