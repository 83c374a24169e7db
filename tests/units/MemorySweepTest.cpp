// Memory that runs out anywhere in a whole scenario leaves the SDK whole.
// Each sweep fails every allocation of the main thread in turn: the n-th
// alone, and every one from the n-th on until the scenario's steps have run
// and the loop is idle (memory that stays short). Then memory comes back, the
// loop runs what is left, and every run must show: one outcome per load and
// per show, nothing of the ad left on screen, no exception of the SDK's
// leaving the run loop (a host's own does, and only those), and a new unit
// that loads and shows as if nothing had happened. A run that aborts ends
// the program.
//
// Scenarios: an HTML and a VAST interstitial loaded, shown and closed, shown
// alone, and dismissed by the host, as are the App Store sheet and the reward
// warning over one; calls a host makes from inside its callbacks; a banner
// released while its view is on screen; a load whose recovery runs out of
// memory twice; a host's view controller whose appearance call throws, and
// one that only its presentation holds. Time is virtual.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/Quorvel.h"
#include "platform/support/HoldingTransport.h"
#include "protobuf/failing_allocator.h"
#include "units/ArmedRun.h"
#include "support/TestEnvironment.h"
#include "units/AdUnitTestSupport.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;

constexpr long kMostRuns = 40000;

using testing::BannerHost;
using testing::Heard;
using testing::HostedUnit;
using testing::InterstitialHost;
using Kind = testing::UnitKind;

using testing::ArmedRun;

// ---------------------------------------------------------------------------
// An interstitial loaded from its bid payload, shown over the window's root
// controller and closed.

enum class Creative { html, vast };

Tolvar_AdResponse interstitialResponse(Creative creative) {
  return creative == Creative::html ? testing::htmlResponse() : testing::vastResponse();
}

std::shared_ptr<InterstitialAdUnit> makeInterstitial(const std::shared_ptr<InterstitialHost>& host) {
  auto unit = std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("sweep"));
  unit->setDelegate(host);
  return unit;
}

// One run's world: the log captured, the test environment, and an
// interstitial with its host noting what it hears.
struct InterstitialRun {
  InterstitialRun() {
    host = std::make_shared<InterstitialHost>(heard);
    unit = makeInterstitial(host);
  }

  ScopedLogCapture capture{sdkLog()};
  testing::TestEnvironment env;
  Heard heard;
  std::shared_ptr<InterstitialHost> host;
  std::shared_ptr<InterstitialAdUnit> unit;
};

// The platform's part of a VAST ad on screen: its video has a duration and
// its layer shows a frame.
void playVideoReady(InterstitialAdUnit& unit) {
  auto* controller = dynamic_cast<VASTInterstitialViewController*>(unit.controller().get());
  if (controller == nullptr || !controller->playerView()) return;
  if (const auto item = controller->playerView()->player()->currentItem()) {
    item->setDuration(MediaTime::fromSeconds(4, 600));
  }
  controller->playerView()->layer().setReadyForDisplay(true);
}

// What a host hears of an ad loaded, shown and closed with memory enough:
// a page counts its impression as it comes up, a video once it plays.
std::vector<std::string_view> wholeShow(Creative creative) {
  if (creative == Creative::html) return {"didLoad", "willShow", "impression", "didShow", "willHide", "didHide"};
  return {"didLoad", "willShow", "didShow", "impression", "willHide", "didHide"};
}

// Load, show and close.
void loadShowAndClose(Creative creative, ArmedRun& run, InterstitialAdUnit& unit, const std::string& payload,
                      ViewController& presenter, const Heard& heard) {
  run.call([&] { unit.requestAd(payload); });
  run.runLoop();
  if (heard.count("didLoad") == 0) return;
  // A show either throws having started nothing, or has its outcome.
  const bool showThrew = run.call([&] { unit.showAdWith(presenter); });
  EXPECT_FALSE(showThrew && heard.count("willShow") > 0) << heard.text();
  run.runLoop();
  if (creative == Creative::vast) {
    run.call([&] { playVideoReady(unit); });
    run.runLoop();
  }
  run.call([&] {
    if (const auto shown = unit.controller()) shown->close();
  });
  run.runLoop();
}

// One outcome per load and per show, nothing left on screen, no later
// outcome after a failure.
void expectOneOutcomeEach(const Heard& heard, const testing::TestEnvironment& env) {
  EXPECT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1) << heard.text();
  EXPECT_LE(heard.count("willShow"), 1) << heard.text();
  EXPECT_LE(heard.count("didShow"), 1) << heard.text();
  EXPECT_LE(heard.count("didFailToDisplay"), 1) << heard.text();
  EXPECT_LE(heard.count("impression"), 1) << heard.text();
  // A screen that came up goes again, and says so once.
  EXPECT_EQ(heard.count("didHide"), heard.count("willShow")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "impression")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "didShow")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didHide", "didShow")) << heard.text();
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr) << heard.text();
}

// After a run: a new unit loads, shows and closes as if memory had never
// run out.
void expectANewInterstitialShows(Creative creative, const std::string& payload, testing::TestEnvironment& env) {
  Heard heard;
  auto host = std::make_shared<InterstitialHost>(heard);
  auto unit = makeInterstitial(host);
  unit->requestAd(payload);
  env.runUntilIdle();
  unit->showAdWith(*env.rootViewController());
  env.runUntilIdle();
  if (creative == Creative::vast) {
    playVideoReady(*unit);
    env.runUntilIdle();
  }
  if (const auto shown = unit->controller()) shown->close();
  env.runUntilIdle();
  EXPECT_EQ(heard.callbacks, wholeShow(creative));
}

struct InterstitialCase {
  Creative creative;
  AllocationFailure mode;
};

void PrintTo(const InterstitialCase& c, std::ostream* os) {
  *os << (c.creative == Creative::html ? "HTML" : "VAST") << ", " << modeName(c.mode);
}

class InterstitialSweepTest : public ::testing::TestWithParam<InterstitialCase> {};

TEST_P(InterstitialSweepTest, LoadShowAndCloseEachEndInOneOutcomeWhereverMemoryRunsOut) {
  const InterstitialCase& c = GetParam();
  const std::string payload = testing::payloadOf(interstitialResponse(c.creative));
  const long failed = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun swept;
    testing::TestEnvironment& env = swept.env;
    Heard& heard = swept.heard;
    const std::shared_ptr<InterstitialAdUnit>& unit = swept.unit;
    ArmedRun run(c.mode, n);
    loadShowAndClose(c.creative, run, *unit, payload, *env.rootViewController(), heard);
    const bool failureCame = run.disarm();
    // Whatever the ad does next: the rest of the loop, its expiry. A host
    // whose requestAd threw may ask again.
    env.runUntilIdle();
    // The window's root never refuses a presentation: a display that failed
    // for want of memory says so, and does not blame the presenter.
    for (const std::string& error : testing::takeErrors(*unit->logger())) {
      EXPECT_EQ(error.find("refused"), std::string::npos) << error;
    }
    if (heard.callbacks.empty()) {
      unit->requestAd(payload);
      env.runUntilIdle();
    }
    if (const auto shown = unit->controller(); shown && shown->presentingViewController()) shown->close();
    env.advance(2h);

    EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    expectOneOutcomeEach(heard, env);
    if (!failureCame) {
      EXPECT_EQ(heard.callbacks, wholeShow(c.creative));
    }
    expectANewInterstitialShows(c.creative, payload, env);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(failed, 0);
  RecordProperty("runs", std::to_string(failed));
  std::printf("%s: %ld runs\n", ::testing::PrintToString(c).c_str(), failed);
}

INSTANTIATE_TEST_SUITE_P(Interstitials, InterstitialSweepTest,
                         ::testing::Values(InterstitialCase{Creative::html, AllocationFailure::once},
                                           InterstitialCase{Creative::html, AllocationFailure::fromThenOn},
                                           InterstitialCase{Creative::vast, AllocationFailure::once},
                                           InterstitialCase{Creative::vast, AllocationFailure::fromThenOn}));

// ---------------------------------------------------------------------------
// The host's own dismissal of the ad on screen (its root's dismiss), where
// memory runs out, the ad shown with memory enough: a dismiss that throws
// std::bad_alloc changed nothing and the host's next one closes the ad; one
// that went through closes it, whether memory sufficed to await its end or
// not: one will-hide (unless memory did not suffice to call it) and one
// did-hide, nothing left on screen, the unit completed.

class InterstitialHostDismissalSweepTest : public InterstitialSweepTest {};

// The ad of `creative` loaded from `payload` and shown over the window's
// root, its video (if any) ready: all with memory enough.
std::shared_ptr<ViewController> loadedAndShown(InterstitialRun& run, Creative creative, const std::string& payload) {
  run.unit->requestAd(payload);
  run.env.runUntilIdle();
  run.unit->showAdWith(*run.env.rootViewController());
  run.env.runUntilIdle();
  if (creative == Creative::vast) playVideoReady(*run.unit);
  run.env.runUntilIdle();
  return run.env.rootViewController()->presentedViewController();
}

TEST_P(InterstitialHostDismissalSweepTest, ClosesTheAdOnceWhereverMemoryRunsOut) {
  const InterstitialCase& c = GetParam();
  const std::string payload = testing::payloadOf(interstitialResponse(c.creative));
  long dismissesThatThrew = 0;
  long unawaited = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun swept;
    ViewController& root = *swept.env.rootViewController();
    const std::shared_ptr<ViewController> ad = loadedAndShown(swept, c.creative, payload);
    EXPECT_NE(ad, nullptr);

    ArmedRun run(c.mode, n);
    const bool threw = run.call([&] { root.dismiss(false); });
    run.runLoop();
    const bool failureCame = run.disarm();
    swept.env.runUntilIdle();
    if (threw) {
      ++dismissesThatThrew;
      EXPECT_EQ(root.presentedViewController(), ad);
      EXPECT_EQ(swept.heard.count("willHide"), 0) << swept.heard.text();
      root.dismiss(false);
      swept.env.runUntilIdle();
    }
    EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    expectOneOutcomeEach(swept.heard, swept.env);
    EXPECT_LE(swept.heard.count("willHide"), 1) << swept.heard.text();
    EXPECT_FALSE(swept.heard.heardAfter("didHide", "willHide")) << swept.heard.text();
    EXPECT_EQ(swept.unit->state(), AdState::completed);
    EXPECT_EQ(swept.unit->controller(), nullptr);
    if (threw || !failureCame) {
      EXPECT_EQ(swept.heard.callbacks, wholeShow(c.creative));
    }
    for (const std::string& line : swept.capture.messages()) {
      if (line.starts_with("Awaiting the end of an interstitial's dismissal")) ++unawaited;
    }
    expectANewInterstitialShows(c.creative, payload, swept.env);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  // Said in the log when memory comes back for the line.
  if (c.mode == AllocationFailure::once) {
    EXPECT_GT(unawaited, 0);
  }
  std::printf("host dismissal, %s: %ld runs, %ld threw, %ld closed without awaiting the end\n",
              ::testing::PrintToString(c).c_str(), runs, dismissesThatThrew, unawaited);
}

INSTANTIATE_TEST_SUITE_P(Interstitials, InterstitialHostDismissalSweepTest,
                         ::testing::Values(InterstitialCase{Creative::html, AllocationFailure::once},
                                           InterstitialCase{Creative::html, AllocationFailure::fromThenOn},
                                           InterstitialCase{Creative::vast, AllocationFailure::once},
                                           InterstitialCase{Creative::vast, AllocationFailure::fromThenOn}));

// ---------------------------------------------------------------------------
// The host's own dismissal of what covers the ad on screen (the App Store
// sheet of a click, the reward warning), where memory runs out, the ad and
// its cover up with memory enough: a dismiss that throws std::bad_alloc
// changed nothing and the host's next one takes the cover; one that went
// through takes it whether memory sufficed to await its end or not. Either
// way the ad goes on, and closes as usual, its outcomes once; the ad's
// resume, where memory did not suffice for it, is dropped whole, as every
// resume is, and the next one resumes it.

enum class Cover { sheet, warning };

struct CoverCase {
  Cover cover;
  AllocationFailure mode;
};

void PrintTo(const CoverCase& c, std::ostream* os) {
  *os << (c.cover == Cover::sheet ? "sheet" : "warning") << ", " << modeName(c.mode);
}

class CoverDismissalSweepTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverDismissalSweepTest, TheAdGoesOnWhereverMemoryRunsOut) {
  const CoverCase& c = GetParam();
  Tolvar_AdResponse response = testing::htmlResponse();
  response.setReward(testing::rewardAfter(10));
  const std::string payload = testing::payloadOf(response);
  long dismissesThatThrew = 0;
  long unawaited = 0;
  long resumesDropped = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun swept;
    const auto ad = std::dynamic_pointer_cast<FullScreenAdViewController>(loadedAndShown(swept, Creative::html, payload));
    EXPECT_NE(ad, nullptr);
    if (!ad) return false;
    auto& page = static_cast<HeadlessWebView&>(*ad->contentView().webView());
    if (c.cover == Cover::sheet) {
      EXPECT_TRUE(swept.env.tap(ad->contentView()));
      page.postScriptMessage("qvMRAIDBridge", DynamicValue::Dictionary{{"command", "open"}, {"url", testing::kClickURL}});
    } else {
      page.postScriptMessage("qvMRAIDBridge", DynamicValue::Dictionary{{"command", "close"}});
    }
    swept.env.runUntilIdle();
    const std::shared_ptr<ViewController> cover = ad->presentedViewController();
    EXPECT_NE(cover, nullptr);

    ArmedRun run(c.mode, n);
    // The host dismisses the topmost screen from its presenter.
    const bool threw = run.call([&] { ad->dismiss(false); });
    run.runLoop();
    const bool failureCame = run.disarm();
    swept.env.runUntilIdle();
    if (threw) {
      ++dismissesThatThrew;
      EXPECT_EQ(ad->presentedViewController(), cover);
      ad->dismiss(false);
      swept.env.runUntilIdle();
    }
    EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    EXPECT_EQ(ad->presentedViewController(), nullptr);
    EXPECT_EQ(ad->phase(), FullScreenAdViewController::Phase::showing);
    // A resume that memory did not suffice for was dropped whole, as any
    // other is: the ad's next resume (the app's return) is a whole one.
    if (ad->isPaused()) {
      ++resumesDropped;
      HeadlessPlatform::enterBackground();
      HeadlessPlatform::enterForeground();
      EXPECT_FALSE(ad->isPaused());
    }
    for (const std::string& line : swept.capture.messages()) {
      if (line.starts_with("Awaiting the end of")) ++unawaited;
    }

    ad->close();
    swept.env.advance(15s);
    expectOneOutcomeEach(swept.heard, swept.env);
    EXPECT_EQ(swept.heard.count("willHide"), 1) << swept.heard.text();
    EXPECT_EQ(swept.heard.count("willReward"), 0) << swept.heard.text();
    EXPECT_TRUE(swept.env.openedURLs().empty());
    expectANewInterstitialShows(Creative::html, testing::payloadOf(testing::htmlResponse()), swept.env);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  // Said in the log when memory comes back for the line.
  if (c.mode == AllocationFailure::once) {
    EXPECT_GT(unawaited, 0);
  }
  std::printf("host dismissal of the %s: %ld runs, %ld threw, %ld took it without awaiting the end, "
              "%ld resumes dropped\n",
              ::testing::PrintToString(c).c_str(), runs, dismissesThatThrew, unawaited, resumesDropped);
}

INSTANTIATE_TEST_SUITE_P(Covers, CoverDismissalSweepTest,
                         ::testing::Values(CoverCase{Cover::sheet, AllocationFailure::once},
                                           CoverCase{Cover::sheet, AllocationFailure::fromThenOn},
                                           CoverCase{Cover::warning, AllocationFailure::once},
                                           CoverCase{Cover::warning, AllocationFailure::fromThenOn}));

// ---------------------------------------------------------------------------
// showAdWith alone where memory runs out, the ad loaded with memory enough:
// a show that throws std::bad_alloc has changed nothing (QVInterstitial.h):
// no callback, nothing presented, the unit ready, its timing and its reports
// as they were, so that the host's next show is a whole one; a show that
// returns has its one outcome.

TEST_P(InterstitialSweepTest, AShowThatThrowsChangedNothingAndTheNextShowIsWhole) {
  const InterstitialCase& c = GetParam();
  const std::string payload = testing::payloadOf(interstitialResponse(c.creative));
  long threwRuns = 0;
  const long failed = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun swept;
    testing::TestEnvironment& env = swept.env;
    Heard& heard = swept.heard;
    const std::shared_ptr<InterstitialAdUnit>& unit = swept.unit;
    unit->requestAd(payload);
    env.runUntilIdle();
    EXPECT_EQ(heard.callbacks, std::vector<std::string_view>{"didLoad"});
    testing::takeErrors(*unit->logger());
    testing::takeMetrics(*unit->logger());
    const AdTimingLogger::Event timingBefore = unit->timingLogger().currentEvent();
    const std::optional<MonotonicTime> timedBefore = unit->timingLogger().at();

    ArmedRun run(c.mode, n);
    const bool threw = run.call([&] { unit->showAdWith(*env.rootViewController()); });
    const bool failureCame = run.disarm();
    if (threw) {
      ++threwRuns;
      EXPECT_EQ(heard.callbacks, std::vector<std::string_view>{"didLoad"});
      EXPECT_TRUE(unit->ready());
      EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
      EXPECT_EQ(unit->timingLogger().currentEvent(), timingBefore);
      EXPECT_EQ(unit->timingLogger().at(), timedBefore);
      EXPECT_EQ(testing::takeErrors(*unit->logger()), std::vector<std::string>{});
      EXPECT_EQ(testing::takeMetrics(*unit->logger()), testing::Metrics{});
      // The host shows it again.
      unit->showAdWith(*env.rootViewController());
    }
    env.runUntilIdle();
    if (c.creative == Creative::vast) {
      playVideoReady(*unit);
      env.runUntilIdle();
    }
    if (const auto shown = unit->controller(); shown && shown->presentingViewController()) shown->close();
    env.runUntilIdle();
    expectOneOutcomeEach(heard, env);
    if (threw || !failureCame) {
      EXPECT_EQ(heard.callbacks, wholeShow(c.creative));
    }
    for (const std::string& line : swept.capture.messages()) {
      EXPECT_EQ(line.find("Timing event"), std::string::npos) << line;
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(failed, 0);
  std::printf("showAdWith, %s: %ld runs, %ld threw\n", ::testing::PrintToString(c).c_str(), failed, threwRuns);
}

// ---------------------------------------------------------------------------
// Calls a host makes from inside its callbacks, where memory runs out: a game
// that keeps an ad coming shows its ad from did-load and asks for a second
// unit's ad from there, or from did-fail-to-load, catching what its calls
// throw as the guide asks. Each unit's load and show end in one outcome and
// nothing is left on screen; a call that threw changed nothing (a request
// leaves its unit idle, to be asked again); the second unit then loads and
// shows whole.

TEST(CallsFromCallbacksSweepTest, CallsFromDidLoadAndDidFailToLoadEachHaveTheirOneOutcomeWhereverMemoryRunsOut) {
  const std::string payload = testing::payloadOf(testing::htmlResponse());
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(modeName(mode));
    long callsThatThrew = 0;
    long timedOut = 0;
    const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
      SCOPED_TRACE(n);
      ScopedLogCapture capture(sdkLog());
      testing::TestEnvironment env;
      Heard first;
      Heard second;
      auto secondHost = std::make_shared<InterstitialHost>(second);
      auto secondUnit = makeInterstitial(secondHost);
      auto firstHost = std::make_shared<InterstitialHost>(first);
      firstHost->presenter = env.rootViewController();
      firstHost->next = secondUnit;
      firstHost->nextPayload = payload;
      firstHost->catchesItsCalls = true;
      auto firstUnit = makeInterstitial(firstHost);
      bool failureCame = false;
      {
        ArmedRun run(mode, n);
        run.call([&] { firstUnit->requestAd(payload); });
        run.runLoop();
        run.call([&] {
          if (const auto shown = firstUnit->controller(); shown && shown->presentingViewController()) shown->close();
        });
        run.runLoop();
        failureCame = run.disarm();
        EXPECT_EQ(run.loopThrows, 0) << "an exception left the run loop";
      }
      env.runUntilIdle();
      // A first request that threw changed nothing: asked again, its chain
      // runs with memory enough.
      if (first.callbacks.empty()) {
        EXPECT_EQ(firstUnit->state(), AdState::idle);
        firstUnit->requestAd(payload);
        env.runUntilIdle();
      }
      if (const auto shown = firstUnit->controller(); shown && shown->presentingViewController()) shown->close();
      env.runUntilIdle();
      expectOneOutcomeEach(first, env);
      callsThatThrew += first.count("showThrew") + first.count("requestThrew");

      // The second unit: asked once, unless the host's call threw.
      if (first.count("requestThrew") > 0) {
        EXPECT_TRUE(second.callbacks.empty()) << second.text();
        EXPECT_EQ(secondUnit->state(), AdState::idle);
        secondUnit->requestAd(payload);
        env.runUntilIdle();
      }
      EXPECT_EQ(second.count("didLoad") + second.count("didFailToLoad"), 1) << second.text();
      if (second.count("didLoad") == 1) {
        // Shown: it counts its impression, or, when memory ran out for its
        // page while it loaded, its display times out on screen.
        secondUnit->showAdWith(*env.rootViewController());
        env.advance(16s);
        if (const auto shown = secondUnit->controller(); shown && shown->presentingViewController()) shown->close();
        env.runUntilIdle();
        expectOneOutcomeEach(second, env);
        EXPECT_EQ(second.count("impression") + second.count("didFailToDisplay"), 1) << second.text();
        EXPECT_EQ(second.count("willShow"), 1) << second.text();
        timedOut += second.count("didFailToDisplay");
      }
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0);
    std::printf("calls from callbacks, %s: %ld runs, %ld calls threw, %ld second displays timed out\n", modeName(mode),
                runs, callsThatThrew, timedOut);
  }
}

// ---------------------------------------------------------------------------
// A banner whose view is on screen, released by its host.

TEST(BannerReleaseSweepTest, ABannerReleasedOnScreenClosesItsViewAndNeverThrows) {
  const std::string payload = testing::payloadOf(testing::htmlResponse());
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(modeName(mode));
    const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
      SCOPED_TRACE(n);
      ScopedLogCapture capture(sdkLog());
      testing::TestEnvironment env;
      Heard heard;
      auto host = std::make_shared<BannerHost>(heard);
      auto unit =
          std::dynamic_pointer_cast<BannerAdUnit>(Quorvel::initBannerAdUnitFor("sweep", QVConstants::phoneBanner()));
      unit->setDelegate(host);
      unit->requestAd(payload);
      env.runUntilIdle();
      const std::shared_ptr<BannerView> view = host->loaded;
      if (!view) {
        ADD_FAILURE() << heard.text();
        return false;
      }
      env.rootViewController()->view()->addSubview(view);
      env.advance(1s);

      bool failureCame = false;
      {
        ArmedRun run(mode, n);
        run.call([&] { unit.reset(); });
        run.runLoop();
        failureCame = run.disarm();
        EXPECT_EQ(run.callsThatThrew + run.loopThrows, 0);
      }
      EXPECT_EQ(unit, nullptr);
      env.advance(1min);
      // The view stays where the host put it, closed: hidden, and it counts
      // nothing more.
      EXPECT_TRUE(view->isHidden());
      EXPECT_EQ(heard.count("didFailToDisplay"), 0) << heard.text();
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0);
    std::printf("banner release, %s: %ld runs\n", modeName(mode), runs);
  }
}

// ---------------------------------------------------------------------------
// A load whose way back runs out of memory, on the main loop for each kind of
// unit, for as long as memory stays short: through the unit's own take of
// its result and its failure, so that only the failure made when the load
// started is left.

Tolvar_AdResponse responseFor(Kind kind) {
  Tolvar_AdResponse response = testing::htmlResponse();
  if (kind == Kind::native) {
    response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
    Tolvar_Native native;
    native.setTitle("Quest of the Lanterns");
    response.setNative(native);
  }
  return response;
}

TEST(LoadRecoverySweepTest, ALoadWhoseRecoveryRunsOutTwiceStillFailsOnceAndTheNextLoadWorks) {
  for (const Kind kind : {Kind::interstitial, Kind::banner, Kind::native}) {
    for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
      SCOPED_TRACE(::testing::Message() << testing::unitKindName(kind) << ", " << modeName(mode));
      const std::string payload = testing::payloadOf(responseFor(kind));
      const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
        SCOPED_TRACE(n);
        ScopedLogCapture capture(sdkLog());
        testing::TestEnvironment env;
        Heard heard;
        HostedUnit loading(kind, "sweep", heard);
        bool failureCame = false;
        {
          ArmedRun run(mode, n);
          run.call([&] { loading.request(payload); });
          run.runLoop();
          failureCame = run.disarm();
          EXPECT_EQ(run.loopThrows, 0);
          // A request that could not even start changed nothing: the host
          // may ask again.
          if (run.callsThatThrew > 0) {
            EXPECT_EQ(loading.state(), AdState::idle);
            loading.request(payload);
          }
        }
        env.runUntilIdle();
        EXPECT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1) << heard.text();
        EXPECT_EQ(loading.state(), heard.count("didLoad") == 1 ? AdState::ready : AdState::failed);
        env.advance(2h);
        EXPECT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1) << heard.text();
        // The next unit loads.
        Heard nextHeard;
        HostedUnit next(kind, "sweep", nextHeard);
        next.request(payload);
        env.runUntilIdle();
        EXPECT_EQ(nextHeard.callbacks, std::vector<std::string_view>{"didLoad"});
        return failureCame && !::testing::Test::HasFailure();
      });
      EXPECT_GT(runs, 0);
      std::printf("load recovery, %s, %s: %ld runs\n", testing::unitKindName(kind), modeName(mode), runs);
    }
  }
}

// The way back of an ad request lost on the transport's thread, where
// memory stays short: neither the answer nor the failure reaches the main
// loop, and the client lets go of the load's completion there. The load ends
// all the same, on the main loop, with the failure made when it started.
TEST(LoadRecoverySweepTest, AWayBackLostOnTheTransportsThreadStillEndsTheLoadOnce) {
  const std::string address = "http://ads.test";
  const std::string url = address + std::string(TolvarClient::kBasePath) + "RequestAds";
  Tolvar_AdResponseBatch batch;
  batch.mutableAdResponses().push_back(testing::htmlResponse());
  const std::string scrambled = transportScramble(batch.serializedBytes());
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    ScopedLogCapture capture(sdkLog());
    testing::TestEnvironment env;
    auto transport = std::make_shared<testing::HoldingTransport>();
    APIKeyStore keys;
    keys.storeUnlessSet("k-123");
    TolvarClient client{TolvarClient::Configuration{address, &keys, transport, [](Tolvar_Error) {}}};
    // As a unit takes its result and hands it on.
    std::vector<std::string> heard;
    heard.reserve(16);
    bool onMainThread = true;
    requestAds(client, "unit-1", 320, 50,
               AdLoadCompletion(
                   [&](std::optional<Ad> ad, std::optional<Tolvar_Error>) {
                     onMainThread = onMainThread && isMainThread();
                     heard.push_back(ad ? "ad" : "failure");
                   },
                   [&] { heard.push_back("handed on"); }));
    HTTPCompletion finish = transport->answered(url);
    HTTPResult answer =
        testing::HoldingTransport::ok(url, std::vector<std::uint8_t>(scrambled.begin(), scrambled.end()));
    bool failureCame = false;
    std::thread worker([&] {
      testing::armAllocationFailure(AllocationFailure::fromThenOn, n);
      deliverResult(finish, std::move(answer));
      finish = nullptr;
      failureCame = testing::disarmAllocationFailure();
    });
    worker.join();
    EXPECT_NO_THROW(env.runUntilIdle());
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(heard, (std::vector<std::string>{failureCame ? "failure" : "ad", "handed on"}));
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("way back lost on the transport's thread: %ld runs\n", runs);
}

// ---------------------------------------------------------------------------
// The host's own view controllers: what their appearance calls and the
// completions of their transitions throw is the host's, and reaches it out
// of the run loop; the transition completes all the same, with memory
// failing anywhere in it.

// The game's own failure, made without memory.
struct GameFailure : std::exception {};

class ThrowingController final : public ViewController {
 public:
  void viewDidAppear(bool) override {
    ++didAppear;
    if (throwsInDidAppear) throw std::bad_alloc();
  }
  void viewDidDisappear(bool) override {
    ++didDisappear;
    if (throwsInDidDisappear) throw GameFailure();
  }

  bool throwsInDidAppear = true;
  bool throwsInDidDisappear = true;
  int didAppear = 0;
  int didDisappear = 0;
};

TEST(HostViewControllerSweepTest, TheHostsThrowsReachItAndItsTransitionsCompleteWhereverMemoryRunsOut) {
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(modeName(mode));
    const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
      SCOPED_TRACE(n);
      ScopedLogCapture capture(sdkLog());
      testing::TestEnvironment env;
      const std::shared_ptr<ViewController>& root = env.rootViewController();
      auto game = std::make_shared<ThrowingController>();
      int presented = 0;
      int dismissed = 0;
      bool presentThrew = false;
      int badAllocs = 0;
      int otherThrows = 0;
      bool failureCame = false;
      {
        ArmedRun run(mode, n);
        // The host presents its controller and, once it is up, dismisses it.
        try {
          root->present(game, true, [&] {
            ++presented;
            root->dismiss(true, [&] { ++dismissed; });
          });
        } catch (const std::bad_alloc&) {
          presentThrew = true;
        }
        for (int turn = 0; turn < 4; ++turn) {
          try {
            EventLoop::main().runUntilIdle();
          } catch (const std::bad_alloc&) {
            ++badAllocs;
          } catch (const GameFailure&) {
            ++otherThrows;
          }
        }
        failureCame = run.disarm();
      }
      if (presentThrew) {
        // Nothing changed: the host's present threw and may be made again.
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(game->didAppear, 0);
        return failureCame && !::testing::Test::HasFailure();
      }
      // The game's viewDidAppear threw, and so may have its dismiss in the
      // completion: each reached the host (the second at the next turn,
      // unless memory was short even for that), and the completion that
      // follows the throwing viewDidAppear still ran.
      EXPECT_EQ(game->didAppear, 1);
      EXPECT_EQ(presented, 1);
      if (dismissed == 0 && game->didDisappear == 0) {
        // Once: the game's throw and the failure that stopped the dismissal;
        // from then on, at least the game's.
        if (mode == AllocationFailure::once) {
          EXPECT_EQ(badAllocs, 2);
        } else {
          EXPECT_GE(badAllocs, 1);
        }
        // The dismissal could not start: the game is still up, whole, and
        // goes with the next.
        EXPECT_EQ(root->presentedViewController(), game);
        root->dismiss(false, [&] { ++dismissed; });
        EXPECT_THROW(EventLoop::main().runUntilIdle(), GameFailure);
      } else {
        EXPECT_EQ(badAllocs, 1);
        EXPECT_EQ(otherThrows, 1);
      }
      EXPECT_EQ(game->didDisappear, 1);
      EXPECT_EQ(dismissed, 1);
      EXPECT_EQ(root->presentedViewController(), nullptr);
      EXPECT_EQ(game->presentingViewController(), nullptr);
      EXPECT_FALSE(game->isBeingPresented() || game->isBeingDismissed() || root->isBeingDismissed());
      EXPECT_EQ(game->view()->superview(), nullptr);
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0);
    std::printf("host view controller, %s: %ld runs\n", modeName(mode), runs);
  }
}

// A controller that only its presentation holds (the host makes it in the
// call, and keeps no reference to it, not even a weak one, so that its
// memory goes with it): a presentation undone for want of memory lets go of
// it whole, and one that went through ends with its dismissal. Under ASan,
// undoing must not touch the controller once its last reference has gone.
TEST(HostViewControllerSweepTest, AControllerOnlyItsPresentationHoldsGoesWholeWhereverMemoryRunsOut) {
  class NotedController final : public ViewController {
   public:
    NotedController(bool& made, bool& gone) : gone_(gone) { made = true; }
    ~NotedController() override { gone_ = true; }

   private:
    bool& gone_;
  };
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    ScopedLogCapture capture(sdkLog());
    testing::TestEnvironment env;
    const std::shared_ptr<ViewController>& root = env.rootViewController();
    bool made = false;
    bool gone = false;
    bool failureCame = false;
    {
      ArmedRun run(AllocationFailure::once, n);
      run.call([&] { root->present(std::make_shared<NotedController>(made, gone), false); });
      run.runLoop();
      failureCame = run.disarm();
    }
    if (root->presentedViewController() != nullptr) {
      EXPECT_FALSE(gone);
      root->dismiss(false);
      env.runUntilIdle();
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(gone, made);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace QuorvelAds
