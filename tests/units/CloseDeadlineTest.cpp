// The close deadline of an HTML interstitial whose close button memory kept
// hidden (every allocation of its start failed, its countdown with them):
// the button comes, as the user sees it, after the display time-out plus
// the skip delay (15 s + 3 s) of time on screen, whatever covered the ad
// or took the app away across the deadline; and its line, said without
// memory, is written once memory is back. Time is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "units/AdUnitTestSupport.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

constexpr double kSkipDelay = 3;
constexpr const char* kDeadlineLine = "The close button of an interstitial came up at its deadline";

class CloseDeadlineTest : public ::testing::Test {
 public:
  // The user taps the page's link through to the App Store sheet, whose
  // product loads.
  void clickThrough() { clickThroughToTheSheet(env, *ad); }
  void closeTheSheet() {
    ASSERT_NE(ad->presentedViewController(), nullptr);
    ASSERT_TRUE(HeadlessPlatform::closeProductSheet(*ad->presentedViewController()));
    env.runUntilIdle();
  }

 protected:
  // Loads and shows the ad, its presentation ending with every allocation
  // failed: the ad is up, its close button hidden.
  void SetUp() override {
    unit = Quorvel::initInterstitialAdUnitFor("deadline");
    unit->setDelegate(host);
    unit->requestAd(payloadOf(withSkipDelay(htmlResponse(), kSkipDelay)));
    env.runUntilIdle();
    unit->showAdWith(*env.rootViewController());
    armAllocationFailure(AllocationFailure::fromThenOn, 0);
    EventLoop::main().runUntilIdle();
    ASSERT_TRUE(disarmAllocationFailure());
    env.runUntilIdle();
    ad = std::dynamic_pointer_cast<FullScreenAdViewController>(env.rootViewController()->presentedViewController());
    ASSERT_NE(ad, nullptr);
    ASSERT_FALSE(HeadlessPlatform::closeButtonShown(*ad));
    ASSERT_EQ(linesSaying("An interstitial's countdown was dropped: out of memory"), 1);
  }

  long linesSaying(const std::string& line) const {
    const std::vector<std::string> lines = capture.messages();
    return std::count(lines.begin(), lines.end(), line);
  }

  // The user's tap on the close button closes the ad.
  void expectTheUsersTapCloses() {
    EXPECT_TRUE(HeadlessPlatform::tapCloseButton(*ad));
    env.runUntilIdle();
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(heard.count("willHide"), 1) << heard.text();
    EXPECT_EQ(heard.count("didHide"), 1) << heard.text();
  }

  ScopedLogCapture capture{sdkLog()};
  TestEnvironment env;
  Heard heard;
  std::shared_ptr<InterstitialHost> host = std::make_shared<InterstitialHost>(heard);
  std::shared_ptr<QVInterstitial> unit;
  std::shared_ptr<FullScreenAdViewController> ad;
};

// What takes the ad out of the user's sight across the deadline, and gives
// it back.
struct Cover {
  const char* name;
  void (*putUp)(CloseDeadlineTest&);
  void (*takeDown)(CloseDeadlineTest&);
};

void PrintTo(const Cover& cover, std::ostream* os) { *os << cover.name; }

class CoveredDeadlineTest : public CloseDeadlineTest,
                            public ::testing::WithParamInterface<std::tuple<Cover, Duration>> {};

TEST_P(CoveredDeadlineTest, TheCloseButtonComesAtTheDeadlineOfTimeOnScreen) {
  const Cover& cover = std::get<0>(GetParam());
  const Duration deadline = durationFromSeconds(Env::adDisplayTimeout() + kSkipDelay);
  ASSERT_EQ(deadline, 18s);
  env.advance(deadline - 100ms);
  cover.putUp(*this);
  env.advance(std::get<1>(GetParam()));
  cover.takeDown(*this);
  // 17.9 s on screen.
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(*ad));
  env.advance(100ms);
  EXPECT_TRUE(HeadlessPlatform::closeButtonShown(*ad));
  EXPECT_EQ(linesSaying(kDeadlineLine), 1);
  expectTheUsersTapCloses();
}

INSTANTIATE_TEST_SUITE_P(
    Covers, CoveredDeadlineTest,
    ::testing::Combine(
        ::testing::Values(Cover{"the app away", [](CloseDeadlineTest&) { HeadlessPlatform::enterBackground(); },
                                [](CloseDeadlineTest&) { HeadlessPlatform::enterForeground(); }},
                          Cover{"the App Store sheet up", [](CloseDeadlineTest& test) { test.clickThrough(); },
                                [](CloseDeadlineTest& test) { test.closeTheSheet(); }}),
        ::testing::Values(Duration(200ms), Duration(30s))));

TEST_F(CloseDeadlineTest, ItsLineSaidWithoutMemoryIsWrittenOnceMemoryIsBack) {
  env.advance(17900ms);
  armAllocationFailure(AllocationFailure::fromThenOn, 0);
  EventLoop::main().runFor(200ms);
  ASSERT_TRUE(disarmAllocationFailure());
  EXPECT_TRUE(HeadlessPlatform::closeButtonShown(*ad));
  EXPECT_EQ(linesSaying(kDeadlineLine), 0);
  expectTheUsersTapCloses();
  EXPECT_EQ(linesSaying(kDeadlineLine), 1);
}

}  // namespace
}  // namespace QuorvelAds::testing
