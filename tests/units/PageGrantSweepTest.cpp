// A unified page's grants, its reward and an impression, with memory running
// out around them: a unified interstitial on screen, its page loaded, then
// each allocation of the main thread failed in turn, the n-th alone or every
// one from the n-th on, from the page's grant through a second and a half on
// screen to the page's close; then memory comes back and the user closes
// what is left (the page's close again, the reward warning by leaving it).
// What the host and the user see:
// - a reward the page granted: will-reward exactly once, before will-hide,
//   and no reward warning: the page's close after the grant closes the ad;
// - an impression the page sent: the host hears it once, and the ad's
//   impression URL is requested once or named;
// - one will-hide and one did-hide.
// A grant whose body nests a dictionary needs memory to be measured against
// the message limit: where it has none, the grant is named as what it
// granted ("A page's reward was dropped: out of memory"), and a reward's
// page then closes through the warning, as one that granted nothing.
// Time is virtual.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/platform/web/ScriptMessage.h"
#include "QuorvelAds/platform/web/UserContentController.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/web/MRAIDBridge.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/Quorvel.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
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

constexpr long kMostRuns = 5000;

enum class Grant { reward, impression };
// The grant's body: its command and event alone, or with a dictionary
// nested beside them.
enum class Body { flat, nested };

struct GrantCase {
  Grant grant;
  Body body;
  AllocationFailure mode;
};

const char* grantEvent(Grant grant) { return grant == Grant::reward ? "reward" : "impression"; }

void PrintTo(const GrantCase& c, std::ostream* os) {
  *os << "the page's " << grantEvent(c.grant) << (c.body == Body::nested ? " in a nested body" : "") << ", "
      << testing::modeName(c.mode);
}

DynamicValue::Dictionary grantBody(const GrantCase& c) {
  DynamicValue::Dictionary body{{"command", "quorvelTrackWrapperEvent"}, {"event", grantEvent(c.grant)}};
  if (c.body == Body::nested) body.set("detail", DynamicValue::Dictionary{{"source", "endcard"}});
  return body;
}

// One run's world: a unified interstitial, rewarded for the reward's cases,
// on screen with its page loaded, nothing failed yet.
struct GrantRun {
  explicit GrantRun(Grant grant) {
    env.transport().holdAnswers(true);
    Tolvar_AdResponse response = testing::unifiedResponse();
    if (grant == Grant::reward) response.setReward(testing::rewardAfter(30));
    unit = std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("grant"));
    unit->setDelegate(host);
    unit->requestAd(testing::payloadOf(response));
    env.runUntilIdle();
    unit->showAdWith(*env.rootViewController());
    env.runUntilIdle();
    if (const auto shown = ad()) pageSends(*shown, {{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}});
    env.runUntilIdle();
  }

  std::shared_ptr<FullScreenAdViewController> ad() const {
    return std::dynamic_pointer_cast<FullScreenAdViewController>(env.rootViewController()->presentedViewController());
  }
  static void pageSends(FullScreenAdViewController& shown, DynamicValue::Dictionary message) {
    static_cast<HeadlessWebView&>(*shown.contentView().webView())
        .postScriptMessage("qvMRAIDBridge", std::move(message));
  }

  // With memory back: the page's close until the ad has gone, the reward
  // warning left by its close.
  void closeWhatIsLeft() {
    const MonotonicTime start = EventLoop::main().now();
    env.runUntilIdle();
    while (const std::shared_ptr<FullScreenAdViewController> shown = ad()) {
      if (EventLoop::main().now() - start > durationFromSeconds(Env::adDisplayTimeout()) + 1s) break;
      if (const std::shared_ptr<ViewController> cover = shown->presentedViewController()) {
        if (HeadlessPlatform::pressAlertAction(*cover, "Close ad")) ++warnings;
      } else {
        pageSends(*shown, {{"command", "close"}});
      }
      env.runUntilIdle();
      if (ad()) env.advance(500ms);
    }
  }

  ScopedLogCapture capture{sdkLog()};
  ScopedShowPrivateData urls{sdkLog()};
  testing::TestEnvironment env;
  Heard heard;
  const std::shared_ptr<testing::InterstitialHost> host = std::make_shared<testing::InterstitialHost>(heard);
  std::shared_ptr<InterstitialAdUnit> unit;
  long warnings = 0;
};

class PageGrantSweepTest : public ::testing::TestWithParam<GrantCase> {};

TEST_P(PageGrantSweepTest, TheGrantIsHeardOnceOrNamedWhereverMemoryRunsOut) {
  const GrantCase& c = GetParam();
  long named = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    GrantRun life(c.grant);
    const std::shared_ptr<FullScreenAdViewController> shown = life.ad();
    EXPECT_NE(shown, nullptr);
    if (!shown) return false;
    life.heard.callbacks.clear();
    // The page's messages are the platform's: made before memory runs
    // short, and let go after it (a nested value's release takes memory).
    const ScriptMessage grant{std::string(kMRAIDBridgeHandlerName), grantBody(c)};
    DynamicValue::Dictionary close{{"command", "close"}};
    bool failureCame = false;
    {
      ArmedRun run(c.mode, n);
      run.call([&] { shown->contentView().webView()->configuration().userContentController->deliver(grant); });
      run.settle(life.env);
      run.advance(life.env, 1500ms, 500ms);
      run.call([&] { GrantRun::pageSends(*shown, std::move(close)); });
      run.settle(life.env);
      failureCame = run.disarm();
      EXPECT_EQ(run.callsThatThrew, 0) << "a page's message threw into the web view";
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    life.closeWhatIsLeft();
    life.env.advance(2h);
    const Heard& heard = life.heard;
    RequestsSeen seen(life.env.requestedURLs(), life.capture.messages());
    SCOPED_TRACE(::testing::Message() << "heard " << heard.text() << ", " << life.warnings << " warnings\nlog "
                                      << ::testing::PrintToString(seen.lines()) << "\nrequested "
                                      << ::testing::PrintToString(seen.requested()));
    EXPECT_EQ(life.ad(), nullptr) << "the user could not close the ad";
    EXPECT_EQ(heard.count("willHide"), 1);
    EXPECT_EQ(heard.count("didHide"), 1);
    EXPECT_FALSE(heard.heardAfter("didHide", "willHide"));
    const bool lost = seen.named(c.grant == Grant::reward ? "A page's reward" : "A page's impression");
    named += lost ? 1 : 0;
    if (c.body == Body::flat) {
      EXPECT_FALSE(lost) << "a grant read in place was dropped";
    }
    if (c.grant == Grant::reward) {
      EXPECT_EQ(heard.count("willReward"), lost ? 0 : 1);
      EXPECT_EQ(life.warnings, lost ? 1 : 0) << "the warning after the page's grant, or none without it";
      EXPECT_FALSE(heard.heardAfter("willHide", "willReward"));
    } else {
      EXPECT_EQ(heard.count("impression"), lost ? 0 : 1);
      EXPECT_FALSE(heard.heardAfter("willHide", "impression"));
      testing::expectRequestedAtMostOnceOrNamed(seen, testing::kImpressionURL, !lost,
                                                "An impression's tracking request");
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  std::printf("%s: %ld runs, %ld named lost\n", ::testing::PrintToString(c).c_str(), runs, named);
}

INSTANTIATE_TEST_SUITE_P(Grants, PageGrantSweepTest,
                         ::testing::Values(GrantCase{Grant::reward, Body::flat, AllocationFailure::once},
                                           GrantCase{Grant::reward, Body::flat, AllocationFailure::fromThenOn},
                                           GrantCase{Grant::reward, Body::nested, AllocationFailure::once},
                                           GrantCase{Grant::impression, Body::flat, AllocationFailure::once},
                                           GrantCase{Grant::impression, Body::flat, AllocationFailure::fromThenOn},
                                           GrantCase{Grant::impression, Body::nested, AllocationFailure::once}));

}  // namespace
}  // namespace QuorvelAds
