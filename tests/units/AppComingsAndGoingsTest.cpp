// What an interstitial on screen costs the main loop once a pause is over,
// what its host hears of a click's App Store sheet while the app is away,
// and what a rewarded one tells its host when the user closes it right
// after its reward time. Time is virtual.
// - Wake-ups: how often the main loop wakes for what falls due (timers,
//   delayed tasks). After one trip of the app away and back, or one App
//   Store sheet, a shown ad wakes it no more often than one never paused;
//   while the app is away, no more often than once the ad has closed.
// - The App Store sheet's fall-back to the link of a click waits while
//   the app is away.
// - The reward: whatever allocation fails, once or from then on, from just
//   before the reward time through the user's close 100 ms or 500 ms
//   after it, the host hears will-reward exactly once, before will-hide.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "units/AdUnitTestSupport.h"
#include "units/ArmedRun.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

constexpr long kMostRuns = 10000;

// One shown HTML interstitial, its unit held by a host that notes what it
// hears.
struct ShownAd {
  explicit ShownAd(const Tolvar_AdResponse& response) {
    env.transport().holdAnswers(true);
    // The process's reporter (which an App Store sheet's timing would
    // start) runs whatever the ad does, and every ad of the program is shown
    // at the same phase of the reporters' flush: their wake-ups fall alike
    // in every count.
    Logger::shared();
    static const MonotonicTime anchor = EventLoop::main().now();
    const Duration phase = (EventLoop::main().now() - anchor) % Logger::kFlushInterval;
    if (phase > Duration::zero()) env.advance(Logger::kFlushInterval - phase);
    unit = Quorvel::initInterstitialAdUnitFor("comings-and-goings");
    unit->setDelegate(host);
    unit->requestAd(payloadOf(response));
    env.runUntilIdle();
    unit->showAdWith(*env.rootViewController());
    env.runUntilIdle();
    ad = std::dynamic_pointer_cast<FullScreenAdViewController>(env.rootViewController()->presentedViewController());
  }

  // How often the main loop wakes for what falls due over the next `span`
  // (timers, delayed tasks), each at its time; what other threads post is
  // run, and counts for nothing.
  long wakeUpsOver(Duration span) {
    EventLoop& loop = EventLoop::main();
    const MonotonicTime end = loop.now() + span;
    long wakeUps = 0;
    while (const std::optional<Duration> next = loop.nextDelay()) {
      if (*next > end - loop.now()) break;
      if (*next > Duration::zero()) ++wakeUps;
      env.clock().advance(*next);
      loop.runUntilIdle();
    }
    env.clock().advance(end - loop.now());
    return wakeUps;
  }

  // The user taps the page's link through to the App Store sheet, whose
  // product loads.
  void clickThrough() {
    clickThroughToTheSheet(env, *ad);
    env.runUntilIdle();
  }

  TestEnvironment env;
  Heard heard;
  std::shared_ptr<InterstitialHost> host = std::make_shared<InterstitialHost>(heard);
  std::shared_ptr<QVInterstitial> unit;
  std::shared_ptr<FullScreenAdViewController> ad;
};

// ---------------------------------------------------------------------------
// Wake-ups of an HTML interstitial with a 3-second countdown, paused at 1 s
// on screen and back 5 s later, counted over the minute that follows, and
// those of one never paused over its minute from 1 s on screen: the same
// time on screen.

struct Pause {
  const char* name;
  void (*begin)(ShownAd&);
  void (*end)(ShownAd&);
};

void PrintTo(const Pause& pause, std::ostream* os) { *os << pause.name; }

const Pause kPauses[] = {
    {"the app away", [](ShownAd&) { HeadlessPlatform::enterBackground(); },
     [](ShownAd&) { HeadlessPlatform::enterForeground(); }},
    {"the App Store sheet", [](ShownAd& shown) { shown.clickThrough(); },
     [](ShownAd& shown) {
       ASSERT_NE(shown.ad->presentedViewController(), nullptr);
       ASSERT_TRUE(HeadlessPlatform::closeProductSheet(*shown.ad->presentedViewController()));
     }},
};

Tolvar_AdResponse countdownAd() { return withSkipDelay(htmlResponse(), 3); }

class PausedAdWakeUpsTest : public ::testing::TestWithParam<Pause> {};

TEST_P(PausedAdWakeUpsTest, AnAdBackFromAPauseWakesTheMainLoopNoMoreThanOneNeverPaused) {
  long neverPaused = 0;
  {
    ShownAd shown(countdownAd());
    ASSERT_NE(shown.ad, nullptr);
    shown.env.advance(1s);
    neverPaused = shown.wakeUpsOver(60s);
  }
  ShownAd shown(countdownAd());
  ASSERT_NE(shown.ad, nullptr);
  shown.env.advance(1s);
  GetParam().begin(shown);
  shown.env.advance(5s);
  GetParam().end(shown);
  shown.env.runUntilIdle();
  ASSERT_FALSE(shown.ad->isPaused());
  const long back = shown.wakeUpsOver(60s);
  std::printf("%s: %ld wake-ups in the minute back, %ld never paused\n", GetParam().name, back, neverPaused);
  EXPECT_LE(back, neverPaused);
  // And the ad goes on: its close button came with its countdown.
  EXPECT_TRUE(HeadlessPlatform::tapCloseButton(*shown.ad));
  shown.env.runUntilIdle();
  EXPECT_EQ(shown.heard.count("didHide"), 1) << shown.heard.text();
}

INSTANTIATE_TEST_SUITE_P(Pauses, PausedAdWakeUpsTest, ::testing::ValuesIn(kPauses));

TEST(AppAwayWakeUpsTest, AnAdOnScreenWakesTheMainLoopWhileTheAppIsAwayNoMoreThanOnceClosed) {
  ShownAd shown(countdownAd());
  ASSERT_NE(shown.ad, nullptr);
  shown.env.advance(1s);
  HeadlessPlatform::enterBackground();
  const long away = shown.wakeUpsOver(30s);
  HeadlessPlatform::enterForeground();
  shown.env.advance(3s);
  ASSERT_TRUE(HeadlessPlatform::tapCloseButton(*shown.ad));
  shown.env.runUntilIdle();
  ASSERT_EQ(shown.heard.count("didHide"), 1) << shown.heard.text();
  const long closed = shown.wakeUpsOver(30s);
  std::printf("%ld wake-ups in 30 s away, %ld once closed\n", away, closed);
  EXPECT_LE(away, closed);
}

// The App Store sheet of a click whose product never comes, the app sent
// away 0.5 s after the click and back at 10 s: the sheet's fall-back to the
// ad's link counts only the time with the app active, so the game hears
// will-leave (and the link opens) 4.5 s after the return, never while away.
TEST(AppAwaySheetTest, TheSheetsFallBackToTheLinkWaitsWhileTheAppIsAway) {
  ShownAd shown(htmlResponse());
  ASSERT_NE(shown.ad, nullptr);
  tapThroughToTheSheet(shown.env, *shown.ad);
  ASSERT_EQ(shown.heard.count("didClick"), 1) << shown.heard.text();
  shown.env.advance(500ms);
  HeadlessPlatform::enterBackground();
  shown.env.advance(9500ms);
  EXPECT_EQ(shown.heard.count("willLeave"), 0) << shown.heard.text();
  EXPECT_TRUE(HeadlessPlatform::openedURLs().empty());

  HeadlessPlatform::enterForeground();
  shown.env.advance(4499ms);
  EXPECT_EQ(shown.heard.count("willLeave"), 0) << shown.heard.text();
  EXPECT_NE(shown.ad->presentedViewController(), nullptr);
  shown.env.advance(1ms);
  EXPECT_EQ(shown.heard.count("willLeave"), 1) << shown.heard.text();
  EXPECT_EQ(shown.heard.count("didClick"), 1) << shown.heard.text();
  EXPECT_EQ(HeadlessPlatform::openedURLs(), std::vector<URL>{*URL::parse(kClickURL)});
  EXPECT_EQ(shown.ad->presentedViewController(), nullptr);
}

// ---------------------------------------------------------------------------
// A rewarded HTML interstitial, its close button up at once and its reward
// after 5.2 s on screen (apart from the unit's reporter's flush at 5 s),
// closed by the user's tap 100 ms or 500 ms after the reward time, with
// each allocation failing in turn from 5.1 s on. With memory back, the
// user closes what is left.

constexpr Duration kRewardTime = 5200ms;

class RewardAtTheCloseTest : public ::testing::TestWithParam<std::tuple<Duration, AllocationFailure>> {};

TEST_P(RewardAtTheCloseTest, TheHostHearsWillRewardOnceBeforeWillHideWhereverMemoryRunsOut) {
  const Duration closeAfter = std::get<0>(GetParam());
  const AllocationFailure mode = std::get<1>(GetParam());
  Tolvar_AdResponse response = htmlResponse();
  response.setReward(rewardAfter(secondsFromDuration(kRewardTime)));
  const long runs = sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    ScopedLogCapture capture{sdkLog()};
    ShownAd shown(response);
    EXPECT_NE(shown.ad, nullptr);
    if (!shown.ad) return false;
    shown.env.advance(kRewardTime - 100ms);
    bool failureCame = false;
    {
      ArmedRun run(mode, n);
      run.advance(shown.env, 100ms + closeAfter, 100ms + closeAfter);
      run.call([&] { HeadlessPlatform::tapCloseButton(*shown.ad); });
      run.settle(shown.env);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    if (shown.env.rootViewController()->presentedViewController()) {
      shown.env.advance(1s);
      EXPECT_TRUE(HeadlessPlatform::tapCloseButton(*shown.ad));
    }
    shown.env.advance(5s);
    SCOPED_TRACE(::testing::Message() << "heard " << shown.heard.text() << "\nlog "
                                      << ::testing::PrintToString(capture.messages()));
    EXPECT_EQ(shown.env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(shown.heard.count("willReward"), 1);
    EXPECT_EQ(shown.heard.count("didHide"), 1);
    EXPECT_FALSE(shown.heard.heardAfter("willHide", "willReward"));
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("a close %lld ms after the reward, failing %s: %ld runs\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(closeAfter).count()),
              modeName(mode), runs);
}

INSTANTIATE_TEST_SUITE_P(Closes, RewardAtTheCloseTest,
                         ::testing::Combine(::testing::Values(Duration(100ms), Duration(500ms)),
                                            ::testing::Values(AllocationFailure::once, AllocationFailure::fromThenOn)));

}  // namespace
}  // namespace QuorvelAds::testing
