// An ad's whole life, as its host and its user play it, with memory running
// out anywhere in it: each allocation of the main thread failed in turn, the
// n-th alone and every one from the n-th on, until the life's steps have run
// and the loop is idle; then memory comes back and the user does what a user
// does with what is left on screen. Every run must show what the host and
// the user see:
// - one outcome of the load; for a show, one display outcome (did-show, or
//   did-fail-to-display; a did-show may be followed by the failure of a
//   display that timed out, never the other way round), and did-hide as
//   often as will-show;
// - the user's tap at the close button's place closes a full-screen ad
//   within the display time-out plus the skip delay of memory coming back
//   (the App Store sheet closed first, by its close control, if it is up);
// - a rewarded ad shown gives will-reward once where its user watched past
//   the reward time, and the reward warning (which the user leaves by
//   closing) where the user asked to close before it, one or the other;
// - every modal will-show (a banner's or a native ad's App Store sheet)
//   followed by exactly one did-show, will-hide and did-hide;
// - every event that played is tracked once and in order (a request that
//   memory held back goes once memory is back, late), or named in the log
//   where memory did not suffice for it ("... was dropped: out of memory",
//   a request alone with its kind and URL: "A video's complete event's
//   tracking request was dropped: out of memory <URL>"); the ad's
//   impression URL too, requested once at most, and wherever the host heard
//   the impression requested or named as the impression's.
// Time is virtual; the player reports its progress once a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"
#include "QuorvelAds/presentation/banner/BannerVASTView.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/NativeAdUnit.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"
#include "QuorvelAds/units/Quorvel.h"
#include "protobuf/failing_allocator.h"
#include "support/ImageFixtures.h"
#include "support/NativeFixtures.h"
#include "support/RecordingTransport.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"
#include "units/AdUnitTestSupport.h"
#include "units/ArmedRun.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"
#include "units/TrackedOrNamed.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;
using testing::ArmedRun;
using testing::Heard;
using testing::RequestsSeen;

constexpr long kMostRuns = 40000;
constexpr double kSkipDelay = 3;
constexpr Duration kVideoLength = 4s;
// Between the skip delay and the time the user watches when nothing covers
// the ad (the video's length and a second): a user whose App Store sheet
// stayed up asks to close before it, the others after it.
constexpr Duration kRewardDelay = 4s;

// ---------------------------------------------------------------------------
// Interstitials, rewarded or not: loaded from their bid payload, shown over
// the window's root, their creative ready, clicked through to the App Store
// sheet, whose product loads and which the user closes; the video played to
// its end; the user's tap at the close button once its skip delay has
// passed.

enum class Creative { html, vast, unified };

const char* creativeName(Creative creative) {
  constexpr const char* kNames[] = {"HTML", "VAST", "unified"};
  return kNames[static_cast<int>(creative)];
}

struct InterstitialLife {
  Creative creative;
  AllocationFailure mode;
  bool rewarded = false;
};

void PrintTo(const InterstitialLife& life, std::ostream* os) {
  *os << (life.rewarded ? "rewarded " : "") << creativeName(life.creative) << ", " << modeName(life.mode);
}

Tolvar_AdResponse interstitialAd(Creative creative) {
  switch (creative) {
    case Creative::html: return testing::withSkipDelay(testing::htmlResponse(), kSkipDelay);
    case Creative::vast: return testing::withSkipDelay(testing::vastResponse(), kSkipDelay);
    case Creative::unified: return testing::unifiedResponse();
  }
  return {};
}

Tolvar_AdResponse interstitialAd(const InterstitialLife& life) {
  Tolvar_AdResponse response = interstitialAd(life.creative);
  if (life.rewarded) response.setReward(testing::rewardAfter(secondsFromDuration(kRewardDelay)));
  return response;
}

// One run's world.
// What every run of a life sweep has: the log captured, its lines naming
// the URLs they are about; the test environment, whose player reports once
// a second and whose transport holds its answers until the run lets them
// arrive (ArmedRun::settle); and what the host heard.
struct SweptWorld {
  SweptWorld() {
    env.device().framesPerSecond = 1;
    env.transport().holdAnswers(true);
  }

  ScopedLogCapture capture{sdkLog()};
  ScopedShowPrivateData urls{sdkLog()};
  testing::TestEnvironment env;
  Heard heard;
};

struct InterstitialRun : SweptWorld {
  InterstitialRun() {
    host = std::make_shared<testing::InterstitialHost>(heard);
    unit = std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("life"));
    unit->setDelegate(host);
  }

  // The ad on screen, if it is.
  std::shared_ptr<FullScreenAdViewController> ad() const {
    return std::dynamic_pointer_cast<FullScreenAdViewController>(env.rootViewController()->presentedViewController());
  }
  // What is presented over the ad (the App Store sheet), if anything.
  std::shared_ptr<ViewController> cover() const {
    const auto shown = ad();
    return shown ? shown->presentedViewController() : nullptr;
  }
  // The page's message to the SDK.
  void pageSends(FullScreenAdViewController& shown, DynamicValue::Dictionary message) {
    auto& page = static_cast<HeadlessWebView&>(*shown.contentView().webView());
    page.postScriptMessage("qvMRAIDBridge", std::move(message));
  }

  // Notes whether the video of the ad on screen has played to its end.
  void noteTheVideo() {
    if (const auto shown = ad()) videoEnded = videoEnded || HeadlessPlatform::videoPlayedToItsEnd(*shown->view());
  }
  // Counts `step` as watched when the ad has started (its loading cover
  // gone) and nothing covers it. Takes no memory.
  void noteTheScreen(Duration step) {
    const auto shown = std::dynamic_pointer_cast<InterstitialViewController>(ad());
    if (shown && shown->loadingView()->isHidden() && !shown->presentedViewController()) watched += step;
  }

  std::shared_ptr<testing::InterstitialHost> host;
  std::shared_ptr<InterstitialAdUnit> unit;
  bool videoEnded = false;
  // Time the user watched the ad, to a step; reward warnings they closed.
  Duration watched{};
  long warnings = 0;
};

// The life's steps, each a call of the host's, the platform's or the
// user's, with the loop run after each.
void liveInterstitial(Creative creative, const std::string& payload, InterstitialRun& life, ArmedRun& run) {
  testing::TestEnvironment& env = life.env;
  run.call([&] { life.unit->requestAd(payload); });
  run.settle(life.env);
  run.call([&] { life.unit->showAdWith(*env.rootViewController()); });
  run.settle(life.env);
  const std::shared_ptr<FullScreenAdViewController> shown = life.ad();
  if (!shown) return;
  // The creative gets ready: the HTML page has loaded with the ad already.
  if (creative == Creative::vast) {
    run.call([&] { HeadlessPlatform::loadVideo(*shown->view(), kVideoLength, Size{1280, 720}); });
  } else if (creative == Creative::unified) {
    run.call([&] { life.pageSends(*shown, {{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}}); });
  }
  run.settle(life.env);
  // The click, through to the App Store sheet.
  if (creative == Creative::vast) {
    const auto& vast = static_cast<VASTInterstitialViewController&>(*shown);
    run.call([&] { env.tap(*vast.ctaView()); });
  } else {
    run.call([&] {
      env.tap(shown->contentView());
      life.pageSends(*shown, {{"command", "open"}, {"url", testing::kClickURL}});
    });
  }
  run.settle(life.env);
  if (const std::shared_ptr<ViewController> sheet = shown->presentedViewController()) {
    run.call([&] { HeadlessPlatform::completeProductLoad(*sheet); });
    run.settle(life.env);
    run.call([&] { HeadlessPlatform::closeProductSheet(*sheet); });
    run.settle(life.env);
  }
  // The video to its end, the skip delay past.
  for (Duration passed{}; passed < kVideoLength + 1s; passed += 500ms) {
    run.advance(life.env, 500ms, 500ms);
    life.noteTheScreen(500ms);
  }
  life.noteTheVideo();
  // The user's close.
  if (creative == Creative::unified) {
    run.call([&] { life.pageSends(*shown, {{"command", "close"}}); });
  } else {
    run.call([&] { HeadlessPlatform::tapCloseButton(*shown); });
  }
  run.settle(life.env);
}

// With memory back, what the user does with what is left on screen: closes
// the App Store sheet by its close control, then the ad by its close
// button as soon as it shows (a unified page's own close), and a rewarded
// ad's warning by leaving. Gives how long that took; notes the time
// watched and the warnings.
Duration closeWhatIsLeft(Creative creative, InterstitialRun& life) {
  testing::TestEnvironment& env = life.env;
  const MonotonicTime start = EventLoop::main().now();
  env.runUntilIdle();
  const Duration limit = durationFromSeconds(Env::adDisplayTimeout() + kSkipDelay) + 1s;
  while (const std::shared_ptr<FullScreenAdViewController> shown = life.ad()) {
    life.noteTheVideo();
    if (EventLoop::main().now() - start > limit) break;
    if (const std::shared_ptr<ViewController> cover = life.cover()) {
      if (!HeadlessPlatform::closeProductSheet(*cover) && HeadlessPlatform::pressAlertAction(*cover, "Close ad")) {
        ++life.warnings;
      }
    } else if (creative == Creative::unified) {
      life.pageSends(*shown, {{"command", "close"}});
    } else if (HeadlessPlatform::closeButtonShown(*shown)) {
      HeadlessPlatform::tapCloseButton(*shown);
    }
    env.runUntilIdle();
    if (life.ad()) {
      env.advance(500ms);
      life.noteTheScreen(500ms);
    }
  }
  return EventLoop::main().now() - start;
}

// One outcome of the load, one of the display, did-hide as often as
// will-show, nothing after its time.
void expectOneOutcomeEach(const Heard& heard) {
  EXPECT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1) << heard.text();
  if (heard.count("willShow") == 0) {
    EXPECT_EQ(heard.count("didShow") + heard.count("didFailToDisplay") + heard.count("didHide"), 0) << heard.text();
    return;
  }
  EXPECT_EQ(heard.count("willShow"), 1) << heard.text();
  EXPECT_EQ(heard.count("willHide"), 1) << heard.text();
  EXPECT_EQ(heard.count("didHide"), 1) << heard.text();
  EXPECT_LE(heard.count("didShow"), 1) << heard.text();
  EXPECT_LE(heard.count("didFailToDisplay"), 1) << heard.text();
  EXPECT_TRUE(heard.count("didShow") == 1 || heard.count("didFailToDisplay") == 1) << heard.text();
  EXPECT_LE(heard.count("impression"), 1) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "didShow")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didFailToDisplay", "impression")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didHide", "didShow")) << heard.text();
  EXPECT_FALSE(heard.heardAfter("didHide", "willHide")) << heard.text();
}

// A rewarded ad: for one shown (did-show, and no failure), will-reward once
// or the warning, will-reward once where the user watched a second past the
// reward time, the warning where they asked to close a second before it
// (the watched time is sampled every half second); for one not shown,
// neither. The reward comes before the ad hides.
void expectTheRewardOrItsWarning(const InterstitialRun& life, Duration rewardDelay = kRewardDelay) {
  const Heard& heard = life.heard;
  const long rewards = heard.count("willReward");
  SCOPED_TRACE(::testing::Message() << "watched " << secondsFromDuration(life.watched) << " s, " << life.warnings
                                    << " warnings");
  EXPECT_FALSE(heard.heardAfter("willHide", "willReward"));
  if (heard.count("didShow") == 0 || heard.count("didFailToDisplay") > 0) {
    EXPECT_EQ(rewards + life.warnings, 0);
    return;
  }
  EXPECT_EQ(rewards + life.warnings, 1);
  if (life.watched >= rewardDelay + 1s) {
    EXPECT_EQ(rewards, 1) << "watched past the reward time, and no reward";
  }
  if (life.watched <= rewardDelay - 1s) {
    EXPECT_EQ(life.warnings, 1) << "closed before the reward time, and no warning";
  }
}

// A VAST ad: its impressions and creativeView where the host heard the
// impression, and every event of the video where it played to its end,
// each tracked once and in order, or named.
void expectTheVideosEventsTrackedOrNamed(const InterstitialRun& life, RequestsSeen& seen) {
  std::vector<std::string> played;
  if (life.heard.count("impression") == 1) played = {"impression-1", "impression-2", "creativeView"};
  if (life.videoEnded) {
    for (const char* event : {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile",
                              "companion-creativeView", "complete"}) {
      if (std::find(played.begin(), played.end(), event) == played.end()) played.push_back(event);
    }
  }
  expectTrackedOnceInOrderOrNamed(seen,
                                  {"impression-1", "impression-2", "creativeView", "start", "firstQuartile", "midpoint",
                                   "thirdQuartile", "companion-creativeView", "complete"},
                                  played);
}

class InterstitialLifeSweepTest : public ::testing::TestWithParam<InterstitialLife> {};

TEST_P(InterstitialLifeSweepTest, TheUserClosesTheAdAndEveryEventIsHeardOrNamedWhereverMemoryRunsOut) {
  const InterstitialLife& c = GetParam();
  const std::string payload = testing::payloadOf(interstitialAd(c));
  long closedAtTheDeadline = 0;
  long rewards = 0;
  long warnings = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun life;
    bool failureCame = false;
    {
      ArmedRun run(c.mode, n);
      liveInterstitial(c.creative, payload, life, run);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    // A request that threw changed nothing, and a game asks again; a show
    // that threw too.
    if (life.heard.callbacks.empty()) {
      life.unit->requestAd(payload);
      life.env.runUntilIdle();
    }
    if (life.heard.count("didLoad") == 1 && life.heard.count("willShow") == 0) {
      life.unit->showAdWith(*life.env.rootViewController());
    }
    const Duration closing = closeWhatIsLeft(c.creative, life);
    const bool closed = life.ad() == nullptr;
    life.env.advance(2h);
    RequestsSeen seen(life.env.requestedURLs(), life.capture.messages());
    SCOPED_TRACE(::testing::Message() << "heard " << life.heard.text() << "\nlog "
                                      << ::testing::PrintToString(seen.lines()) << "\nrequested "
                                      << ::testing::PrintToString(seen.requested()));
    EXPECT_TRUE(closed) << "the user could not close the ad";
    EXPECT_LE(closing, durationFromSeconds(Env::adDisplayTimeout() + kSkipDelay) + 500ms);
    expectOneOutcomeEach(life.heard);
    if (seen.count("The close button of an interstitial came up at its deadline") > 0) ++closedAtTheDeadline;
    expectRequestedAtMostOnceOrNamed(seen, testing::kImpressionURL, life.heard.count("impression") == 1,
                                     "An impression's tracking request");
    if (c.rewarded) {
      expectTheRewardOrItsWarning(life);
      rewards += life.heard.count("willReward");
      warnings += life.warnings;
    }
    if (c.creative == Creative::vast) {
      expectTheVideosEventsTrackedOrNamed(life, seen);
      // The call to action's click tracker, its request made with the ad,
      // goes with a click made, whatever memory did at the click.
      const auto clickTracked =
          std::count(seen.requested().begin(), seen.requested().end(), testing::vastTrackingURL("click"));
      EXPECT_LE(clickTracked, 1);
      if (life.heard.count("didClick") == 1) {
        EXPECT_EQ(clickTracked, 1) << "a click made without its tracker";
      }
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s: %ld runs, %ld closed at the deadline, %ld rewarded, %ld warned\n",
              ::testing::PrintToString(c).c_str(), runs, closedAtTheDeadline, rewards, warnings);
}

INSTANTIATE_TEST_SUITE_P(Interstitials, InterstitialLifeSweepTest,
                         ::testing::Values(InterstitialLife{Creative::html, AllocationFailure::once},
                                           InterstitialLife{Creative::html, AllocationFailure::fromThenOn},
                                           InterstitialLife{Creative::vast, AllocationFailure::once},
                                           InterstitialLife{Creative::vast, AllocationFailure::fromThenOn},
                                           InterstitialLife{Creative::unified, AllocationFailure::once},
                                           InterstitialLife{Creative::unified, AllocationFailure::fromThenOn},
                                           InterstitialLife{Creative::html, AllocationFailure::once, true},
                                           InterstitialLife{Creative::html, AllocationFailure::fromThenOn, true},
                                           InterstitialLife{Creative::vast, AllocationFailure::fromThenOn, true}));

// ---------------------------------------------------------------------------
// A rewarded HTML or VAST interstitial (the reward after 5 s, a 10 s video)
// whose app is sent away at 0.5 s on screen for 30 s, memory failing at
// each allocation in turn, once or from then on, either in its show (for a
// video, with its readiness) or from the app's move away to the end of its
// stay there. While the app is away the ad counts nothing: no tracking
// request but the video's pause, no impression, no will-reward, no callback
// at all, no close button. Once the app is back, with memory, the ad goes
// on as usual: the user watches past the reward and the video's end and
// closes it; the host hears one outcome each and the reward once, and
// every event that played is tracked once or named.

constexpr Duration kAwayRewardDelay = 5s;
constexpr Duration kAwayVideoLength = 10s;

enum class AwaySwept { show, moveAway };

struct AwayLife {
  Creative creative;
  AwaySwept swept;
  AllocationFailure mode;
};

void PrintTo(const AwayLife& life, std::ostream* os) {
  *os << "rewarded " << creativeName(life.creative) << ", "
      << (life.swept == AwaySwept::show ? "its show" : "the move away") << ", " << modeName(life.mode);
}

bool isTrackingRequest(const std::string& url) { return url.starts_with("https://tracking.example/"); }

class AppAwaySweepTest : public ::testing::TestWithParam<AwayLife> {};

TEST_P(AppAwaySweepTest, AnAdCountsNothingWhileTheAppIsAwayWhereverMemoryRunsOut) {
  const AwayLife& c = GetParam();
  Tolvar_AdResponse response = interstitialAd(c.creative);
  response.setReward(testing::rewardAfter(secondsFromDuration(kAwayRewardDelay)));
  const std::string payload = testing::payloadOf(response);
  long sentAway = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun life;
    testing::TestEnvironment& env = life.env;
    life.unit->requestAd(payload);
    env.runUntilIdle();
    // The steps of the host, the platform and the user, armed or not.
    std::optional<ArmedRun> run;
    bool failureCame = false;
    const auto step = [&](auto&& call) {
      if (run) {
        run->call(call);
      } else {
        call();
      }
    };
    const auto settle = [&] { run ? run->settle(env) : env.runUntilIdle(); };
    const auto disarm = [&] {
      failureCame = run->disarm();
      EXPECT_EQ(run->loopThrows, 0) << "an exception of the SDK's left the run loop";
      run.reset();
    };
    const auto loadTheVideo = [&](FullScreenAdViewController& shown) {
      return c.creative != Creative::vast ||
             HeadlessPlatform::loadVideo(*shown.view(), kAwayVideoLength, Size{1280, 720});
    };

    if (c.swept == AwaySwept::show) run.emplace(c.mode, n);
    bool videoLoaded = false;
    step([&] { life.unit->showAdWith(*env.rootViewController()); });
    settle();
    if (const auto shown = life.ad()) step([&] { videoLoaded = loadTheVideo(*shown); });
    settle();
    if (run) disarm();
    // A show that threw changed nothing, and the game shows again; the
    // platform's step that threw is played again.
    if (life.heard.count("willShow") == 0) {
      life.unit->showAdWith(*env.rootViewController());
      env.runUntilIdle();
    }
    if (const auto shown = life.ad(); shown && !videoLoaded) loadTheVideo(*shown);
    env.runUntilIdle();
    env.advance(500ms);
    life.noteTheScreen(500ms);

    if (const std::shared_ptr<FullScreenAdViewController> shown = life.ad()) {
      ++sentAway;
      const std::size_t requestsBefore = env.requestedURLs().size();
      const std::size_t heardBefore = life.heard.callbacks.size();
      if (c.swept == AwaySwept::moveAway) run.emplace(c.mode, n);
      step([] { HeadlessPlatform::enterBackground(); });
      if (run) {
        run->advance(env, 30s, 500ms);
        disarm();
      } else {
        env.advance(30s);
      }
      const std::vector<std::string> requested = env.requestedURLs();
      const std::vector<std::string> whileAway(requested.begin() + static_cast<std::ptrdiff_t>(requestsBefore),
                                               requested.end());
      SCOPED_TRACE(::testing::Message() << "requested while away " << ::testing::PrintToString(whileAway));
      for (const std::string& url : whileAway) {
        if (isTrackingRequest(url)) {
          EXPECT_EQ(url, testing::vastTrackingURL("pause"));
        }
      }
      EXPECT_EQ(life.heard.callbacks.size(), heardBefore) << "heard while away: " << life.heard.text();
      EXPECT_FALSE(HeadlessPlatform::closeButtonShown(*shown)) << "the close button came up while away";
      HeadlessPlatform::enterForeground();
      env.runUntilIdle();
    } else {
      EXPECT_EQ(c.swept, AwaySwept::show) << "no ad on screen to send away";
    }
    // Back: the user watches past the reward and the video's end, then
    // closes what is left.
    for (Duration passed{}; passed < kAwayVideoLength + 1s; passed += 500ms) {
      env.advance(500ms);
      life.noteTheScreen(500ms);
    }
    life.noteTheVideo();
    closeWhatIsLeft(c.creative, life);
    env.advance(2h);
    RequestsSeen seen(env.requestedURLs(), life.capture.messages());
    SCOPED_TRACE(::testing::Message() << "heard " << life.heard.text() << "\nlog "
                                      << ::testing::PrintToString(seen.lines()) << "\nrequested "
                                      << ::testing::PrintToString(seen.requested()));
    EXPECT_EQ(life.ad(), nullptr) << "the user could not close the ad";
    expectOneOutcomeEach(life.heard);
    expectTheRewardOrItsWarning(life, kAwayRewardDelay);
    expectRequestedAtMostOnceOrNamed(seen, testing::kImpressionURL, life.heard.count("impression") == 1,
                                     "An impression's tracking request");
    if (c.creative == Creative::vast) expectTheVideosEventsTrackedOrNamed(life, seen);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s: %ld runs, %ld sent away on screen\n", ::testing::PrintToString(c).c_str(), runs, sentAway);
}

INSTANTIATE_TEST_SUITE_P(
    Lives, AppAwaySweepTest,
    ::testing::Values(AwayLife{Creative::html, AwaySwept::show, AllocationFailure::once},
                      AwayLife{Creative::html, AwaySwept::show, AllocationFailure::fromThenOn},
                      AwayLife{Creative::html, AwaySwept::moveAway, AllocationFailure::once},
                      AwayLife{Creative::html, AwaySwept::moveAway, AllocationFailure::fromThenOn},
                      AwayLife{Creative::vast, AwaySwept::show, AllocationFailure::once},
                      AwayLife{Creative::vast, AwaySwept::show, AllocationFailure::fromThenOn},
                      AwayLife{Creative::vast, AwaySwept::moveAway, AllocationFailure::once},
                      AwayLife{Creative::vast, AwaySwept::moveAway, AllocationFailure::fromThenOn}));

// ---------------------------------------------------------------------------
// The steps that once left a screen the user could not close, each swept on
// its own, the ad before it loaded (and shown) with memory enough: the show
// of an HTML interstitial (its loading view stayed over the close button)
// and of a VAST one with its video's readiness, a click whose App Store
// sheet could not come up (the ad stayed paused, its close button never
// showing), and the reward warning's. With memory back, the user's tap at
// the close button's place closes the ad within the display time-out plus
// the skip delay, and the host hears did-hide for its will-show.

struct ClosableStep {
  const char* name;
  Creative creative;
  bool rewarded;
  // With memory enough, before the step.
  std::function<void(InterstitialRun&, const std::string& payload)> before;
  // The step, with memory failing.
  std::function<void(InterstitialRun&, ArmedRun&)> step;
};

void PrintTo(const ClosableStep& step, std::ostream* os) { *os << step.name; }

void loadIt(InterstitialRun& life, const std::string& payload) {
  life.unit->requestAd(payload);
  life.env.runUntilIdle();
}

void loadAndShowIt(InterstitialRun& life, const std::string& payload) {
  loadIt(life, payload);
  life.unit->showAdWith(*life.env.rootViewController());
  life.env.runUntilIdle();
}

const ClosableStep kClosableSteps[] = {
    {"an HTML ad's show", Creative::html, false, loadIt,
     [](InterstitialRun& life, ArmedRun& run) {
       run.call([&] { life.unit->showAdWith(*life.env.rootViewController()); });
       run.settle(life.env);
     }},
    {"a VAST ad's show and its video's readiness", Creative::vast, false, loadIt,
     [](InterstitialRun& life, ArmedRun& run) {
       run.call([&] { life.unit->showAdWith(*life.env.rootViewController()); });
       run.settle(life.env);
       if (const auto shown = life.ad()) {
         run.call([&] { HeadlessPlatform::loadVideo(*shown->view(), kVideoLength, Size{1280, 720}); });
         run.settle(life.env);
       }
     }},
    {"a click through to the App Store sheet, which the user closes", Creative::html, false, loadAndShowIt,
     [](InterstitialRun& life, ArmedRun& run) {
       const auto shown = life.ad();
       run.call([&] {
         life.env.tap(shown->contentView());
         life.pageSends(*shown, {{"command", "open"}, {"url", testing::kClickURL}});
       });
       run.settle(life.env);
       if (const std::shared_ptr<ViewController> sheet = life.cover()) {
         run.call([&] { HeadlessPlatform::closeProductSheet(*sheet); });
         run.settle(life.env);
       }
     }},
    {"the reward warning, which the user answers by playing on", Creative::html, true, loadAndShowIt,
     [](InterstitialRun& life, ArmedRun& run) {
       const auto shown = life.ad();
       run.call([&] { life.pageSends(*shown, {{"command", "close"}}); });
       run.settle(life.env);
       if (const std::shared_ptr<ViewController> warning = life.cover()) {
         run.call([&] { HeadlessPlatform::pressAlertAction(*warning, "Keep watching"); });
         run.settle(life.env);
       }
     }},
};

class ClosableStepTest : public ::testing::TestWithParam<std::tuple<ClosableStep, AllocationFailure>> {};

TEST_P(ClosableStepTest, TheUsersTapAtTheCloseButtonClosesTheAdWhereverMemoryRunsOut) {
  const ClosableStep& step = std::get<0>(GetParam());
  const AllocationFailure mode = std::get<1>(GetParam());
  Tolvar_AdResponse response = interstitialAd(step.creative);
  if (step.rewarded) response.setReward(testing::rewardAfter(30));
  const std::string payload = testing::payloadOf(response);
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun life;
    step.before(life, payload);
    bool failureCame = false;
    {
      ArmedRun run(mode, n);
      step.step(life, run);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    // A show that threw changed nothing, and the game shows again.
    if (life.heard.count("willShow") == 0) life.unit->showAdWith(*life.env.rootViewController());
    if (step.creative == Creative::vast && life.ad()) {
      HeadlessPlatform::loadVideo(*life.ad()->view(), kVideoLength, Size{1280, 720});
    }
    const Duration closing = closeWhatIsLeft(step.creative, life);
    SCOPED_TRACE(::testing::Message() << "heard " << life.heard.text() << "\nlog "
                                      << ::testing::PrintToString(life.capture.messages()));
    EXPECT_EQ(life.ad(), nullptr) << "the user could not close the ad";
    EXPECT_LE(closing, durationFromSeconds(Env::adDisplayTimeout() + kSkipDelay) + 500ms);
    life.env.runUntilIdle();
    expectOneOutcomeEach(life.heard);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s, %s: %ld runs\n", step.name, modeName(mode), runs);
}

INSTANTIATE_TEST_SUITE_P(Steps, ClosableStepTest,
                         ::testing::Combine(::testing::ValuesIn(kClosableSteps),
                                            ::testing::Values(AllocationFailure::once, AllocationFailure::fromThenOn)));

// ---------------------------------------------------------------------------
// A display that fails on screen: an interstitial whose creative never gets
// ready (an HTML page whose load never finishes, a video that never loads,
// a unified page that never says it has loaded), shown with each allocation
// of the main thread from the show on failing in turn, once, or from then
// on until a moment before its display time-out or past its close deadline
// (the time-out, 15 s on screen, plus the skip delay). Without a tap of the
// user's, the display fails and the ad leaves the screen by the deadline,
// whatever memory does then: the host hears will-hide, did-fail-to-display
// and did-hide, each once and in that order (after did-show where the
// presentation ended), and nothing stays presented.

struct FailingDisplay {
  Creative creative;
  AllocationFailure mode;
  // How long from the show on the failure is armed: memory that stays
  // short comes back then.
  Duration armed{};
};

void PrintTo(const FailingDisplay& display, std::ostream* os) {
  *os << creativeName(display.creative) << ", " << modeName(display.mode) << " for "
      << std::chrono::duration_cast<std::chrono::seconds>(display.armed).count() << " s";
}

class FailingDisplaySweepTest : public ::testing::TestWithParam<FailingDisplay> {};

TEST_P(FailingDisplaySweepTest, TheAdLeavesTheScreenWithEachCallbackOnceWhereverMemoryRunsOut) {
  const FailingDisplay& c = GetParam();
  const std::string payload = testing::payloadOf(interstitialAd(c.creative));
  // A unified page draws its own close control: no skip delay.
  const double skipDelay = c.creative == Creative::unified ? 0 : kSkipDelay;
  const Duration deadline = durationFromSeconds(Env::adDisplayTimeout() + skipDelay);
  long presented = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InterstitialRun life;
    testing::TestEnvironment& env = life.env;
    if (c.creative == Creative::html) {
      life.host->onDidLoad = [&](QVInterstitial&) {
        const auto ad = std::dynamic_pointer_cast<FullScreenAdViewController>(life.unit->controller());
        static_cast<HeadlessWebView&>(*ad->contentView().webView()).setHoldsNavigations(true);
      };
    }
    life.unit->requestAd(payload);
    env.runUntilIdle();
    const MonotonicTime shownAt = EventLoop::main().now();
    bool failureCame = false;
    {
      ArmedRun run(c.mode, n);
      run.call([&] { life.unit->showAdWith(*env.rootViewController()); });
      run.settle(env);
      run.advance(env, c.armed, 500ms);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    const Duration onScreen = EventLoop::main().now() - shownAt;
    env.advance(std::max(deadline - onScreen, Duration::zero()) + 1s);
    SCOPED_TRACE(::testing::Message() << "heard " << life.heard.text() << "\nlog "
                                      << ::testing::PrintToString(life.capture.messages()));
    EXPECT_FALSE(life.ad()) << "the failed display left its screen up";
    // A show that threw changed nothing.
    std::vector<std::string_view> expected = {"didLoad"};
    if (life.heard.count("willShow") > 0) {
      ++presented;
      expected.push_back("willShow");
      if (life.heard.count("didShow") > 0) expected.push_back("didShow");
      expected.insert(expected.end(), {"willHide", "didFailToDisplay", "didHide"});
    }
    EXPECT_EQ(life.heard.callbacks, expected);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s: %ld runs, %ld shown\n", ::testing::PrintToString(c).c_str(), runs, presented);
}

INSTANTIATE_TEST_SUITE_P(Displays, FailingDisplaySweepTest,
                         ::testing::Values(FailingDisplay{Creative::html, AllocationFailure::once, 20s},
                                           FailingDisplay{Creative::html, AllocationFailure::fromThenOn, 10s},
                                           FailingDisplay{Creative::html, AllocationFailure::fromThenOn, 20s},
                                           FailingDisplay{Creative::vast, AllocationFailure::once, 20s},
                                           FailingDisplay{Creative::vast, AllocationFailure::fromThenOn, 10s},
                                           FailingDisplay{Creative::vast, AllocationFailure::fromThenOn, 20s},
                                           FailingDisplay{Creative::unified, AllocationFailure::once, 20s},
                                           FailingDisplay{Creative::unified, AllocationFailure::fromThenOn, 10s},
                                           FailingDisplay{Creative::unified, AllocationFailure::fromThenOn, 20s}));

// ---------------------------------------------------------------------------
// Ads in the host's own views (HTML and VAST banners, a native ad): loaded
// from their bid payload (of an App Store item), put in the host's window
// (a native ad drawn there by renderAd, its images fetched) and seen, their
// creative ready (the video loads and plays to its end), clicked through to
// the App Store sheet, whose product loads and which the user closes. With
// memory back, the platform's and the host's steps that threw are played
// again, the user closes a sheet still up, and the ad is seen a while
// longer. Every run shows one outcome of the load, the impression once or
// the display's failure once, every modal will-show followed by its
// did-show, will-hide and one did-hide (and none without it), nothing left
// up, and the impression and the video's events tracked or named.

enum class InlineAd { htmlBanner, vastBanner, native };

const char* inlineAdName(InlineAd ad) {
  constexpr const char* kNames[] = {"HTML banner", "VAST banner", "native ad"};
  return kNames[static_cast<int>(ad)];
}

struct InlineLife {
  InlineAd ad;
  AllocationFailure mode;
};

void PrintTo(const InlineLife& life, std::ostream* os) { *os << inlineAdName(life.ad) << ", " << modeName(life.mode); }

constexpr const char* kMainImageURL = "https://cdn.example/main.png";
constexpr const char* kIconURL = "https://cdn.example/icon.jpg";

Tolvar_AdResponse inlineAd(InlineAd ad) {
  if (ad == InlineAd::htmlBanner) return testing::htmlResponse();
  if (ad == InlineAd::vastBanner) return testing::vastResponse();
  Tolvar_AdResponse response = testing::htmlResponse();
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
  const Tolvar_Native native = testing::sampleNative(kMainImageURL, kIconURL, testing::kClickURL);
  response.setNative(native);
  return response;
}

// The host's views of a native ad, in its window.
class NativeViews final : public QVNativeViewAdapter {
 public:
  std::shared_ptr<ImageView> getQVNativeMainImageView() override { return mainImage; }
  std::shared_ptr<ImageView> getQVNativeIconImageView() override { return icon; }
  std::shared_ptr<Label> getQVNativeTitleTextLabel() override { return title; }
  std::shared_ptr<Label> getQVNativeDescriptionTextLabel() override { return description; }
  std::shared_ptr<Label> getQVNativeCTATextLabel() override { return callToAction; }

  void addTo(View& container) const {
    for (const std::shared_ptr<View>& view :
         std::initializer_list<std::shared_ptr<View>>{mainImage, icon, title, description, callToAction}) {
      container.addSubview(view);
    }
  }

  const std::shared_ptr<ImageView> mainImage = std::make_shared<ImageView>(Rect(20, 100, 350, 180));
  const std::shared_ptr<ImageView> icon = std::make_shared<ImageView>(Rect(20, 300, 48, 48));
  const std::shared_ptr<Label> title = std::make_shared<Label>(Rect(80, 300, 290, 20));
  const std::shared_ptr<Label> description = std::make_shared<Label>(Rect(80, 324, 290, 40));
  const std::shared_ptr<Label> callToAction = std::make_shared<Label>(Rect(20, 380, 120, 30));
};

// One run's world: the unit of the ad's kind, its host noting what it
// hears, and what the platform and the host have done so far.
struct InlineRun : SweptWorld {
  explicit InlineRun(InlineAd kind) : ad(kind) {
    const auto images = std::make_shared<std::map<std::string, testing::Bytes>>(std::map<std::string, testing::Bytes>{
        {kMainImageURL, testing::pngImage(16, 9)}, {kIconURL, testing::jpegImage(8, 8)}});
    env.transport().setAnswer([images](const HTTPRequest& request) {
      const auto found = images->find(request.url.absoluteString());
      return RecordingTransport::response(request, 200, found != images->end() ? found->second : testing::Bytes{});
    });
    if (kind == InlineAd::native) {
      nativeHost = std::make_shared<testing::NativeHost>(heard);
      nativeHost->presenter = env.rootViewController();
      native = std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor("life"));
      native->setDelegate(nativeHost);
      native->setViewAdapter(views);
      views->addTo(*env.rootViewController()->view());
    } else {
      bannerHost = std::make_shared<testing::BannerHost>(heard);
      bannerHost->presenter = env.rootViewController();
      banner =
          std::dynamic_pointer_cast<BannerAdUnit>(Quorvel::initBannerAdUnitFor("life", QVConstants::mediumRectangle()));
      banner->setDelegate(bannerHost);
    }
  }

  void request(const std::string& payload) {
    if (native) {
      native->requestAd(payload);
    } else {
      banner->requestAd(payload);
    }
  }
  // The host's part once the ad has loaded: its view in the window, or the
  // native ad drawn in its views. Gives whether it is done.
  bool putOnScreen() {
    if (native) {
      if (heard.count("didLoad") == 0) return false;
      native->renderAd();
      return true;
    }
    if (!bannerHost->loaded) return false;
    if (!bannerHost->loaded->superview()) env.rootViewController()->view()->addSubview(bannerHost->loaded);
    return true;
  }
  std::shared_ptr<ProductSheet> sheet() const {
    return std::dynamic_pointer_cast<ProductSheet>(env.rootViewController()->presentedViewController());
  }
  std::shared_ptr<BannerVASTView> vastView() const {
    return bannerHost ? std::dynamic_pointer_cast<BannerVASTView>(bannerHost->loaded) : nullptr;
  }

  InlineAd ad;
  std::shared_ptr<testing::BannerHost> bannerHost;
  std::shared_ptr<BannerAdUnit> banner;
  std::shared_ptr<testing::NativeHost> nativeHost;
  std::shared_ptr<NativeAdUnit> native;
  const std::shared_ptr<NativeViews> views = std::make_shared<NativeViews>();
  bool onScreen = false;
  bool videoLoaded = false;
};

// The click that brings the App Store sheet up: on the page, the end
// screen, or the native ad's call to action.
void clickThrough(InlineRun& life) {
  if (life.native) {
    life.env.tap(*life.views->callToAction);
  } else if (const auto vast = life.vastView()) {
    life.env.tap(*vast->endscreenView());
  } else if (const auto html = std::dynamic_pointer_cast<BannerHTMLView>(life.bannerHost->loaded)) {
    life.env.tap(*html);
    static_cast<HeadlessWebView&>(*html->htmlView()->webView())
        .submitNavigationAction(NavigationAction{URL::parse(testing::kClickURL), FrameInfo{true}});
  }
}

void liveInline(InlineRun& life, const std::string& payload, ArmedRun& run) {
  testing::TestEnvironment& env = life.env;
  run.call([&] { life.request(payload); });
  run.settle(env);
  run.call([&] { life.onScreen = life.putOnScreen(); });
  run.settle(env);
  if (const auto vast = life.vastView()) {
    run.call([&] { life.videoLoaded = HeadlessPlatform::loadVideo(*vast, kVideoLength, Size{1280, 720}); });
  }
  // Seen; a video plays to its end.
  run.advance(env, kVideoLength + 1s, 500ms);
  run.call([&] { clickThrough(life); });
  run.settle(env);
  if (const std::shared_ptr<ProductSheet> sheet = life.sheet()) {
    run.call([&] { HeadlessPlatform::completeProductLoad(*sheet); });
    run.settle(env);
    run.call([&] { HeadlessPlatform::closeProductSheet(*sheet); });
    run.settle(env);
  }
}

class InlineLifeSweepTest : public ::testing::TestWithParam<InlineLife> {};

TEST_P(InlineLifeSweepTest, EveryModalWillShowIsAnsweredAndEveryEventIsHeardOrNamedWhereverMemoryRunsOut) {
  const InlineLife& c = GetParam();
  const std::string payload = testing::payloadOf(inlineAd(c.ad));
  long sheets = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    InlineRun life(c.ad);
    testing::TestEnvironment& env = life.env;
    bool failureCame = false;
    {
      ArmedRun run(c.mode, n);
      liveInline(life, payload, run);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    // With memory back: what threw is played again, a sheet still up is
    // closed by the user, and the ad is seen a while longer.
    env.runUntilIdle();
    if (life.heard.callbacks.empty()) {
      life.request(payload);
      env.runUntilIdle();
    }
    if (!life.onScreen) life.onScreen = life.putOnScreen();
    if (const auto vast = life.vastView(); vast && !life.videoLoaded) {
      life.videoLoaded = HeadlessPlatform::loadVideo(*vast, kVideoLength, Size{1280, 720});
    }
    env.advance(kVideoLength + 1s);
    if (const std::shared_ptr<ProductSheet> sheet = life.sheet()) {
      HeadlessPlatform::closeProductSheet(*sheet);
      env.runUntilIdle();
    }
    const bool videoEnded = life.vastView() && HeadlessPlatform::videoPlayedToItsEnd(*life.vastView());
    env.advance(10s);

    RequestsSeen seen(env.requestedURLs(), life.capture.messages());
    const Heard& heard = life.heard;
    SCOPED_TRACE(::testing::Message() << "heard " << heard.text() << "\nlog " << ::testing::PrintToString(seen.lines())
                                      << "\nrequested " << ::testing::PrintToString(seen.requested()));
    EXPECT_EQ(heard.count("didLoad") + heard.count("didFailToLoad"), 1);
    if (heard.count("didLoad") == 1) {
      EXPECT_EQ(heard.count("impression") + heard.count("didFailToDisplay"), 1);
    }
    // Each sheet that came up heard whole, in order; nothing left up.
    const long willShow = heard.count("modalWillShow");
    EXPECT_EQ(heard.count("modalDidShow"), willShow);
    EXPECT_EQ(heard.count("modalWillHide"), willShow);
    EXPECT_EQ(heard.count("modalDidHide"), willShow);
    EXPECT_FALSE(heard.heardAfter("modalWillHide", "modalWillShow") && willShow == 1);
    EXPECT_EQ(life.sheet(), nullptr);
    sheets += willShow;
    expectRequestedAtMostOnceOrNamed(seen, testing::kImpressionURL, heard.count("impression") == 1,
                                     "An impression's tracking request");
    if (videoEnded) {
      const std::vector<std::string> events = {"creativeView",  "start",    "firstQuartile",         "midpoint",
                                               "thirdQuartile", "complete", "companion-creativeView"};
      expectTrackedOnceInOrderOrNamed(seen, events, events);
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s: %ld runs, %ld App Store sheets up\n", ::testing::PrintToString(c).c_str(), runs, sheets);
}

INSTANTIATE_TEST_SUITE_P(Ads, InlineLifeSweepTest,
                         ::testing::Values(InlineLife{InlineAd::htmlBanner, AllocationFailure::once},
                                           InlineLife{InlineAd::htmlBanner, AllocationFailure::fromThenOn},
                                           InlineLife{InlineAd::vastBanner, AllocationFailure::once},
                                           InlineLife{InlineAd::vastBanner, AllocationFailure::fromThenOn},
                                           InlineLife{InlineAd::native, AllocationFailure::once},
                                           InlineLife{InlineAd::native, AllocationFailure::fromThenOn}));

}  // namespace
}  // namespace QuorvelAds
