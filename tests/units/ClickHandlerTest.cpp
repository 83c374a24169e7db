// Clicks on a loaded ad: the App Store sheet preloaded for it, its load
// outcome before, during or after the presentation, the 5-second fall-back,
// the user's close control, and opening the click URL outside the app. Time
// is virtual; the product load is completed by the test, as the platform
// would.
#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/ui/PresentationAnimation.h"
#include "QuorvelAds/services/ClickHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "support/TestEnvironment.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::TestEnvironment;

constexpr std::int64_t kItemID = 3'000'000'000;
// The ad response's valid click hosts: the ad server's click URLs are there.
const std::vector<std::string> kAdServerClickHosts = {"clicks.example", "ads.example"};

using Events = std::vector<std::string>;

// The owning unit: notes every call, errors with their reason and message,
// in a log that outlives it.
class RecordingOwner final : public ClickHandlerDelegate {
 public:
  explicit RecordingOwner(Events& events) : events(events) {}
  void logError(const Tolvar_Error& error) override {
    events.push_back("logError " + protobuf::enumDisplayText(error.sdkError().reason()) + " \"" +
                     error.sdkError().message() + "\"");
  }
  void modalWillShow() override { events.push_back("modalWillShow"); }
  void modalDidShow() override { events.push_back("modalDidShow"); }
  void modalWillHide() override {
    events.push_back("modalWillHide");
    if (onWillHide) onWillHide();
  }
  void modalDidHide() override { events.push_back("modalDidHide"); }
  void willLeaveApplication() override { events.push_back("willLeaveApplication"); }

  Events& events;
  // The host's code in modalWillHide.
  std::function<void()> onWillHide;
};

// How the platform completes a product load.
enum class Outcome { loaded, failed, error };

const PlatformError kStoreError{"SKErrorDomain", 0, "Cannot connect to the App Store", std::nullopt, nullptr};
const std::string kStoreErrorLogged =
    "logError iosStoreViewError \"Description: Cannot connect to the App Store\"";
const std::string kFailureLogged = "logError iosStoreViewProductFailedToLoad \"store view controller result was false\"";

// Plays the platform completing the handler's product load.
void completeLoad(ClickHandler& handler, Outcome outcome) {
  ASSERT_TRUE(handler.storeViewController());
  ASSERT_TRUE(handler.storeViewController()->completeLoad(
      outcome == Outcome::loaded, outcome == Outcome::error ? std::optional(kStoreError) : std::nullopt));
}

class ClickHandlerTest : public ::testing::Test {
 protected:
  ClickHandlerTest() { drainSharedReporter(); }
  ~ClickHandlerTest() override {
    // Anything left would go to the ad server at the shared reporter's flush.
    EXPECT_EQ(drainSharedReporter(), 0u) << "a test left reports in the shared reporter";
  }

  std::shared_ptr<ClickHandler> makeHandler(std::optional<std::int64_t> itemID = kItemID,
                                            const Tolvar_SKAdNetwork& record = {}) {
    return ClickHandler::create(itemID, record, owner, TransferOwner::unique(), kAdServerClickHosts);
  }

  // The shared reporter's load-time metrics so far, taken out of it.
  static std::vector<std::int64_t> takeLoadTimes() {
    std::vector<std::int64_t> times;
    for (const Tolvar_SDKMetric& metric : Logger::shared().metrics().dequeueAll()) {
      EXPECT_EQ(metric.type(), Tolvar_SDKMetricType::iosStoreKitLoadTimeMs);
      times.push_back(metric.valueInt64());
    }
    return times;
  }

  // Empties the shared reporter (what building it may have queued included)
  // and gives how many entries it held.
  static std::size_t drainSharedReporter() {
    return Logger::shared().errors().dequeueAll().size() + Logger::shared().metrics().dequeueAll().size();
  }

  // Whether `url` was fetched, as the ad server's own GET (first-party).
  bool fetched(const URL& url) {
    for (const HTTPRequest& request : env.requests()) {
      if (request.url == url && request.method == "GET" && request.firstParty) return true;
    }
    return false;
  }

  static bool isUp(const ProductSheet& sheet) { return sheet.presentingViewController() != nullptr; }

  TestEnvironment env;
  Events events;
  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>(events);
  const URL clickURL = *URL::parse("https://ads.example/click?ad=1");
};

// One click on a preloaded sheet, the product's load completing at some
// point, and time running on past the fall-back.
struct ClickCase {
  enum class LoadAt { never, beforeClick, duringPresentation, twoSecondsAfterPresentation };

  std::string name;
  LoadAt loadAt;
  Outcome outcome;
  Events events;
  std::vector<std::int64_t> loadTimes;
  bool opened;
  bool sheetStaysUp;
};

void PrintTo(const ClickCase& clickCase, std::ostream* os) { *os << clickCase.name; }

class ClickOutcomeTest : public ClickHandlerTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickOutcomeTest, ShowsTheSheetOrOpensTheURL) {
  using LoadAt = ClickCase::LoadAt;
  const ClickCase& clickCase = GetParam();
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();

  if (clickCase.loadAt == LoadAt::beforeClick) completeLoad(*handler, clickCase.outcome);
  handler->handleClick(clickURL, env.rootViewController());
  if (clickCase.loadAt == LoadAt::duringPresentation) {
    env.clock().advance(250ms);
    completeLoad(*handler, clickCase.outcome);
  }
  env.runUntilIdle();
  if (clickCase.loadAt == LoadAt::twoSecondsAfterPresentation) {
    env.advance(2s);
    completeLoad(*handler, clickCase.outcome);
  }
  EXPECT_EQ(takeLoadTimes(), clickCase.loadTimes);
  env.advance(ClickHandler::kFallbackDelay);

  EXPECT_EQ(events, clickCase.events);
  const bool presented = clickCase.events.size() > 1 && clickCase.events[0] == "modalWillShow";
  // The click URL is fetched exactly when the sheet is presented.
  EXPECT_EQ(fetched(clickURL), presented);
  EXPECT_EQ(env.openedURLs(), clickCase.opened ? std::vector<URL>{clickURL} : std::vector<URL>{});
  EXPECT_EQ(isUp(*sheet), clickCase.sheetStaysUp);
  if (presented && !clickCase.sheetStaysUp) {
    EXPECT_FALSE(wasDismissedAnimated(*sheet));
  }
}

using LoadAt = ClickCase::LoadAt;
const Events kShown{"modalWillShow", "modalDidShow"};
const Events kShownThenTakenDown{"modalWillShow", "modalDidShow", "modalWillHide", "willLeaveApplication",
                                 "modalDidHide"};

INSTANTIATE_TEST_SUITE_P(
    Loads, ClickOutcomeTest,
    ::testing::Values(
        ClickCase{"loaded before the click", LoadAt::beforeClick, Outcome::loaded, kShown, {0}, false, true},
        ClickCase{"loads during the presentation", LoadAt::duringPresentation, Outcome::loaded, kShown, {250, 0},
                  false, true},
        // The sheet that loaded within the 5 seconds stays; nothing is opened.
        ClickCase{"loads within the 5 seconds", LoadAt::twoSecondsAfterPresentation, Outcome::loaded, kShown,
                  {2000}, false, true},
        ClickCase{"never loads", LoadAt::never, Outcome::loaded, kShownThenTakenDown, {}, true, false},
        ClickCase{"fails before the click", LoadAt::beforeClick, Outcome::failed,
                  {kFailureLogged, "willLeaveApplication"}, {}, true, false},
        ClickCase{"fails with an error before the click", LoadAt::beforeClick, Outcome::error,
                  {kStoreErrorLogged, "willLeaveApplication"}, {}, true, false},
        ClickCase{"fails during the presentation", LoadAt::duringPresentation, Outcome::error,
                  {"modalWillShow", "modalDidShow", kStoreErrorLogged, "willLeaveApplication"}, {}, true, true},
        // Logged only at the next click.
        ClickCase{"fails within the 5 seconds", LoadAt::twoSecondsAfterPresentation, Outcome::failed,
                  kShownThenTakenDown, {}, true, false}));

// The click's GET is the ad server's own, first-party, only for its click
// URL: one on a click host of the ad response. A creative's click-through
// URL anywhere else (a VAST creative's, a companion's, a native ad's) goes
// with the third-party trackers.
TEST_F(ClickHandlerTest, OnlyTheAdServersClickURLIsFetchedFirstParty) {
  struct Case {
    const char* name;
    const char* url;
    bool firstParty;
  };
  const Case cases[] = {
      {"on the ad server's click host", "https://ads.example/click?ad=1", true},
      {"on another of its click hosts", "http://clicks.example/c/2", true},
      {"a creative's click-through", "https://advertiser.example/landing?ad=1", false},
      {"on a host under a click host", "https://www.ads.example/click", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.transport().reset();
    std::shared_ptr<ClickHandler> handler = makeHandler();
    completeLoad(*handler, Outcome::loaded);
    const URL url = *URL::parse(c.url);
    handler->handleClick(url, env.rootViewController());
    env.runUntilIdle();
    const std::vector<HTTPRequest> requests = env.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, url);
    EXPECT_EQ(requests[0].firstParty, c.firstParty);
    handler.reset();  // takes its sheet down for the next
    env.runUntilIdle();
    takeLoadTimes();
  }
}

TEST_F(ClickHandlerTest, ClickIsLoggedAndAStoredFailureIsSentAgainAtEveryClick) {
  ScopedLogCapture capture(sdkLog());
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  completeLoad(*handler, Outcome::error);
  handler->handleClick(clickURL, env.rootViewController());
  handler->handleClick(clickURL, env.rootViewController());
  env.runUntilIdle();

  EXPECT_EQ(events, (Events{kStoreErrorLogged, "willLeaveApplication", kStoreErrorLogged,
                                   "willLeaveApplication"}));
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Handling click: <private>", "Handling click: <private>"}));
  EXPECT_EQ(env.openedURLs(), (std::vector<URL>{clickURL, clickURL}));
  EXPECT_TRUE(env.requests().empty());
}

// Where the sheet cannot come up, the click opens the URL.
struct PresenterCase {
  std::string name;
  std::function<std::shared_ptr<ViewController>(TestEnvironment&, ClickHandler&)> presenter;
};

void PrintTo(const PresenterCase& presenterCase, std::ostream* os) { *os << presenterCase.name; }

class ClickWithoutSheetTest : public ClickHandlerTest, public ::testing::WithParamInterface<PresenterCase> {};

TEST_P(ClickWithoutSheetTest, OpensTheURL) {
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  const std::shared_ptr<ViewController> presenter = GetParam().presenter(env, *handler);
  events.clear();
  HeadlessPlatform::clearOpenedURLs();
  const std::size_t requestsBefore = env.requests().size();

  handler->handleClick(clickURL, presenter);
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"willLeaveApplication"});
  EXPECT_EQ(env.openedURLs(), std::vector<URL>{clickURL});
  EXPECT_EQ(env.requests().size(), requestsBefore);
  takeLoadTimes();
}

INSTANTIATE_TEST_SUITE_P(
    Presenters, ClickWithoutSheetTest,
    ::testing::Values(
        PresenterCase{"no presenter", [](TestEnvironment&, ClickHandler&) { return nullptr; }},
        PresenterCase{"the sheet already up",
                      [](TestEnvironment& env, ClickHandler& handler) {
                        completeLoad(handler, Outcome::loaded);
                        handler.handleClick(*URL::parse("https://ads.example/first"), env.rootViewController());
                        env.runUntilIdle();
                        return env.rootViewController();
                      }},
        PresenterCase{"a presenter showing another controller",
                      [](TestEnvironment& env, ClickHandler&) {
                        env.rootViewController()->present(std::make_shared<ViewController>(), false);
                        env.runUntilIdle();
                        return env.rootViewController();
                      }},
        PresenterCase{"a presenter outside any window",
                      [](TestEnvironment&, ClickHandler&) {
                        auto detached = std::make_shared<ViewController>();
                        detached->view();
                        return detached;
                      }}));

TEST_F(ClickHandlerTest, NoItemMeansNoSheetAndEveryClickOpensTheURL) {
  const std::shared_ptr<ClickHandler> handler = makeHandler(std::nullopt, testing::completeRecord());
  EXPECT_EQ(handler->storeViewController(), nullptr);
  handler->handleClick(clickURL, env.rootViewController());
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"willLeaveApplication"});
  EXPECT_EQ(env.openedURLs(), std::vector<URL>{clickURL});
}

TEST_F(ClickHandlerTest, ScriptFileAndDataURLsFailAsClicksWhileEveryOtherSchemeOpens) {
  struct Case {
    std::string url;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"javascript:alert(1)", true},
      {"JavaScript://click.example/%0Aalert(1)", true},
      {"file:///etc/hosts", true},
      {"data:text/html;base64,PHNjcmlwdD4=", true},
      {"http://advertiser.example/", false},
      {"https://advertiser.example/landing", false},
      {"itms-apps://itunes.apple.com/app/id3000000000", false},
      {"game://level/2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    events.clear();
    HeadlessPlatform::clearOpenedURLs();
    const URL url = *URL::parse(c.url);
    makeHandler(std::nullopt)->handleClick(url, nullptr);
    env.runUntilIdle();
    EXPECT_EQ(events, c.refused ? Events{"logError clickthroughFailed \"" + c.url + "\""}
                                : Events{"willLeaveApplication"});
    EXPECT_EQ(env.openedURLs(), c.refused ? std::vector<URL>{} : std::vector<URL>{url});
  }

  // Refused before anything else: a loaded sheet does not come up, and the URL is not fetched.
  events.clear();
  HeadlessPlatform::clearOpenedURLs();
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  completeLoad(*handler, Outcome::loaded);
  handler->handleClick(*URL::parse("javascript:alert(1)"), env.rootViewController());
  env.advance(ClickHandler::kFallbackDelay);
  EXPECT_EQ(events, Events{"logError clickthroughFailed \"javascript:alert(1)\""});
  EXPECT_FALSE(isUp(*handler->storeViewController()));
  EXPECT_TRUE(env.requests().empty());
  EXPECT_TRUE(env.openedURLs().empty());
}

TEST_F(ClickHandlerTest, UnusableAttributionDataAreLoggedAndGiveNoSheet) {
  Tolvar_SKAdNetwork record = testing::completeRecord();
  record.setCampaign("not a number");
  const std::shared_ptr<ClickHandler> handler = makeHandler(kItemID, record);
  EXPECT_EQ(events, Events{"logError invalidSkanParams \"\""});
  EXPECT_EQ(handler->storeViewController(), nullptr);
}

TEST_F(ClickHandlerTest, TheSheetLoadsTheAdsParameters) {
  const std::shared_ptr<ClickHandler> handler = makeHandler(kItemID, testing::completeRecord());
  ASSERT_NE(handler->storeViewController(), nullptr);
  EXPECT_TRUE(handler->storeViewController()->isLoading());
  const std::optional<DynamicValue::Dictionary>& parameters = handler->storeViewController()->productParameters();
  ASSERT_TRUE(parameters.has_value());
  EXPECT_EQ(parameters->size(), 8u);
  EXPECT_EQ(parameters->find("id")->int64Value(), kItemID);
}

// Whoever takes the sheet down, the user's close control or the host's own
// dismiss (a game's "dismiss the topmost screen" helper, from the sheet's
// presenter, or a dismiss of the sheet itself), the owner hears will-hide
// and did-hide once, also when both come at once (the host dismissing from
// inside the close's will-hide among them) or the close is tapped again
// while the sheet goes; the fall-back does nothing, nothing is opened, and
// the next click brings the sheet up again.
TEST_F(ClickHandlerTest, WhoeverTakesTheSheetDownItEndsOnceAndTheFallBackStops) {
  const auto userCloses = [this](ProductSheet& sheet) { EXPECT_TRUE(env.tap(*sheet.closeButton())); };
  const auto hostDismissesTheTopmost = [](ProductSheet& sheet) { sheet.presentingViewController()->dismiss(false); };
  const auto hostDismissesTheSheet = [](ProductSheet& sheet) { sheet.dismiss(true); };
  struct Case {
    std::string name;
    std::vector<std::function<void(ProductSheet&)>> closes;
    // What the host does from inside will-hide.
    std::function<void(ProductSheet&)> fromWillHide;
  };
  const std::vector<Case> cases = {
      {"the user", {userCloses, userCloses}, {}},
      {"the host from the presenter", {hostDismissesTheTopmost}, {}},
      {"the host on the sheet", {hostDismissesTheSheet}, {}},
      {"the user, then the host", {userCloses, hostDismissesTheTopmost}, {}},
      {"the host, then the user", {hostDismissesTheSheet, userCloses}, {}},
      {"the user, the host from will-hide", {userCloses}, hostDismissesTheTopmost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const std::shared_ptr<ClickHandler> handler = makeHandler();
    const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();
    handler->handleClick(clickURL, env.rootViewController());
    env.runUntilIdle();
    ASSERT_TRUE(isUp(*sheet));

    owner->onWillHide = [&] {
      if (c.fromWillHide) c.fromWillHide(*sheet);
    };
    for (const auto& close : c.closes) close(*sheet);
    owner->onWillHide = nullptr;
    EXPECT_EQ(events, (Events{"modalWillShow", "modalDidShow", "modalWillHide"}));
    env.advance(ClickHandler::kFallbackDelay);
    EXPECT_EQ(events, (Events{"modalWillShow", "modalDidShow", "modalWillHide", "modalDidHide"}));
    EXPECT_FALSE(isUp(*sheet));
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_TRUE(env.openedURLs().empty());

    // The sheet comes up again at the next click.
    completeLoad(*handler, Outcome::loaded);
    handler->handleClick(clickURL, env.rootViewController());
    env.runUntilIdle();
    EXPECT_TRUE(isUp(*sheet));
    EXPECT_EQ(takeLoadTimes(), (std::vector<std::int64_t>{5000, 0}));
    sheet->dismiss(false);
    env.runUntilIdle();
  }
}

// The user's close control takes the sheet down animated.
TEST_F(ClickHandlerTest, TheUsersCloseIsAnimated) {
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();
  handler->handleClick(clickURL, env.rootViewController());
  env.runUntilIdle();
  EXPECT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  EXPECT_FALSE(isUp(*sheet));
  EXPECT_TRUE(wasDismissedAnimated(*sheet));
}

// The fall-back of a sheet the user closed does not cut short the sheet of
// the next click: that one gets its own full wait.
TEST_F(ClickHandlerTest, AClosedSheetsFallBackLeavesTheNextPresentationAlone) {
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();
  handler->handleClick(clickURL, env.rootViewController());
  env.runUntilIdle();
  env.advance(1s);
  EXPECT_TRUE(env.tap(*sheet->closeButton()));
  env.runUntilIdle();
  env.advance(1s);
  handler->handleClick(clickURL, env.rootViewController());
  env.runUntilIdle();
  events.clear();

  // The first presentation's five seconds have run out.
  env.advance(3s);
  EXPECT_TRUE(isUp(*sheet));
  EXPECT_EQ(events, Events{});
  EXPECT_TRUE(env.openedURLs().empty());

  // The second one's too.
  env.advance(2s);
  EXPECT_FALSE(isUp(*sheet));
  EXPECT_EQ(events, (Events{"modalWillHide", "willLeaveApplication", "modalDidHide"}));
  EXPECT_EQ(env.openedURLs().size(), 1u);
}

// The fall-back counts only time with the app active: a sheet whose product
// never loads is taken down, and the URL opened, after 5 seconds of it. While
// the app is away the owner hears nothing and nothing opens; the fall-back
// goes on at the return with the time it had left.
TEST_F(ClickHandlerTest, TheFallBackWaitsWhileTheAppIsAway) {
  struct Case {
    std::string name;
    // Since the click; none: the app stays active. Away at 0 goes during
    // the presentation, before it completes.
    std::optional<Duration> awayAt;
    Duration backAt;
    Duration opensAt;
  };
  const std::vector<Case> cases = {
      {"never away", std::nullopt, {}, 5s},
      {"away at 0.5 s, back at 10 s", 500ms, 10s, 14500ms},
      {"away during the presentation, back at 10 s", 0s, 10s, 15s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    HeadlessPlatform::clearOpenedURLs();
    const std::shared_ptr<ClickHandler> handler = makeHandler();
    const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();
    const MonotonicTime click = EventLoop::main().now();
    const auto advanceTo = [&](Duration sinceClick) { env.advance(click + sinceClick - EventLoop::main().now()); };
    handler->handleClick(clickURL, env.rootViewController());
    if (c.awayAt) {
      advanceTo(*c.awayAt);
      HeadlessPlatform::enterBackground();
      advanceTo(c.backAt);
      EXPECT_EQ(events, kShown);
      EXPECT_TRUE(isUp(*sheet));
      EXPECT_TRUE(env.openedURLs().empty());
      HeadlessPlatform::enterForeground();
    }
    env.runUntilIdle();
    advanceTo(c.opensAt - 1ms);
    EXPECT_EQ(events, kShown);
    EXPECT_TRUE(env.openedURLs().empty());

    advanceTo(c.opensAt);
    EXPECT_EQ(events, kShownThenTakenDown);
    EXPECT_FALSE(isUp(*sheet));
    EXPECT_EQ(env.openedURLs(), std::vector<URL>{clickURL});
    // And nothing more.
    advanceTo(c.opensAt + 20s);
    EXPECT_EQ(events, kShownThenTakenDown);
    EXPECT_EQ(env.openedURLs(), std::vector<URL>{clickURL});
    EXPECT_TRUE(takeLoadTimes().empty());
  }
}

TEST_F(ClickHandlerTest, ARefusedOpenIsLoggedWhileHandlerAndOwnerExist) {
  HeadlessPlatform::setOpensURLs(false);
  const Events refused{"willLeaveApplication", "logError clickthroughFailed \"" + clickURL.absoluteString() + "\""};
  std::shared_ptr<ClickHandler> handler = makeHandler(std::nullopt);
  handler->openURL(clickURL);
  env.runUntilIdle();
  EXPECT_EQ(events, refused);

  // The refusal arrives after the handler is gone, or the owner.
  events.clear();
  makeHandler(std::nullopt)->openURL(clickURL);
  handler->openURL(clickURL);
  owner.reset();
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willLeaveApplication", "willLeaveApplication"}));
}

// The handler goes with its ad's unit while its sheet is coming up, or is
// up with its product loaded or still loading: the sheet goes too (its
// close control reached only the handler), at once and not animated, and
// nothing more is sent or opened, also when the fall-back's time comes or
// the product's load completes.
TEST_F(ClickHandlerTest, AHandlerThatGoesTakesItsSheetDownAndSendsNothingMore) {
  struct Case {
    std::string name;
    bool presentationCompletes;
    bool productLoaded;
    Events events;
  };
  const std::vector<Case> cases = {
      {"during the presentation", false, false, Events{"modalWillShow"}},
      {"up, its product loaded", true, true, kShown},
      {"up, its product still loading", true, false, kShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    std::shared_ptr<ClickHandler> handler = makeHandler();
    const std::shared_ptr<ProductSheet> sheet = handler->storeViewController();
    if (c.productLoaded) completeLoad(*handler, Outcome::loaded);
    handler->handleClick(clickURL, env.rootViewController());
    if (c.presentationCompletes) env.runUntilIdle();
    ASSERT_TRUE(isUp(*sheet));
    takeLoadTimes();

    handler.reset();
    env.runUntilIdle();
    EXPECT_FALSE(isUp(*sheet));
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_FALSE(wasDismissedAnimated(*sheet));
    if (!c.productLoaded) {
      EXPECT_TRUE(sheet->completeLoad(true));
    }
    env.advance(ClickHandler::kFallbackDelay);
    EXPECT_EQ(events, c.events);
    EXPECT_TRUE(env.openedURLs().empty());
    EXPECT_TRUE(takeLoadTimes().empty());
  }
}

// The platform may complete the load on any thread; it takes effect on the
// main thread.
TEST_F(ClickHandlerTest, ALoadCompletedOnAnotherThreadTakesEffectOnTheMainThread) {
  const std::shared_ptr<ClickHandler> handler = makeHandler();
  handler->handleClick(clickURL, env.rootViewController());
  env.clock().advance(40ms);
  std::thread([sheet = handler->storeViewController()] { sheet->completeLoad(true); }).join();
  EXPECT_FALSE(handler->productLoaded());

  // The presentation completed first (its completion was posted first): a
  // product still loading then, loaded 40 ms after the click.
  env.runUntilIdle();
  EXPECT_TRUE(handler->productLoaded());
  EXPECT_EQ(takeLoadTimes(), std::vector<std::int64_t>{40});
  env.advance(ClickHandler::kFallbackDelay);
  EXPECT_EQ(events, kShown);
  EXPECT_TRUE(isUp(*handler->storeViewController()));
}

}  // namespace
}  // namespace QuorvelAds
