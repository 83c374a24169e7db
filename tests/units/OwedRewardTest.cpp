// The reward clock of a rewarded interstitial (InterstitialViewController.h),
// and a unified page's grant of the reward, whose first try of will-reward
// is refused, as the unit's send refuses it when memory runs out: the
// reward stays owed, is tried again a second later, and once more at the
// user's close, before will-hide; never twice.
// The unit's own send takes no memory, so no allocation that fails reaches
// this path: the controller is driven by an owner of the test's own, whose
// first rewardUser throws std::bad_alloc. An HTML ad, its close button up at
// once, its reward after 5 s on screen; a unified ad, its page loaded.
// Time is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/fullscreen/HTMLInterstitialViewController.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/presentation/fullscreen/UnifiedInterstitialViewController.h"
#include "support/TestEnvironment.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

constexpr Duration kRewardTime = 5s;

// The controller's owner: notes what the controller tells it, and refuses
// the first try of will-reward with std::bad_alloc.
class RefusingOwner final : public InterstitialViewControllerDelegate {
 public:
  void sendToHost(HostCallback callback) override {
    using HostMethod = void (QVInterstitialDelegate::*)(QVInterstitial&);
    const HostMethod* method = callback.target<HostMethod>();
    if (method && *method == &QVInterstitialDelegate::qvInterstitialWillShow) heard.push_back("willShow");
    if (method && *method == &QVInterstitialDelegate::qvInterstitialWillHide) heard.push_back("willHide");
  }
  const std::shared_ptr<Logger>& logger() const override { return logger_; }
  std::shared_ptr<InterstitialViewControllerProtocol> controller() const override { return shown.lock(); }
  void adDidShow() override { heard.push_back("didShow"); }
  void adDidHide() override { heard.push_back("didHide"); }
  void failDisplay(const Tolvar_Error&) override { heard.push_back("failDisplay"); }
  void rewardUser() override {
    triedAt.push_back(EventLoop::main().now());
    if (triedAt.size() == 1) throw std::bad_alloc();
    heard.push_back("rewardUser");
  }
  void trackImpression() override {}
  bool handleClick(const URL&, StepCalls&) override { return true; }
  void logError(const Tolvar_Error&) override {}

  std::weak_ptr<InterstitialViewControllerProtocol> shown;
  std::vector<std::string> heard;
  std::vector<MonotonicTime> triedAt;

 private:
  const std::shared_ptr<Logger> logger_ = Logger::create("owed-reward");
};

// How the user closes the ad.
enum class Close { button, page };

class OwedRewardTest : public ::testing::Test {
 protected:
  // The ad shown and started: its page loaded, its reward clock running.
  void SetUp() override {
    Tolvar_AdResponse response = htmlResponse();
    response.setReward(rewardAfter(secondsFromDuration(kRewardTime)));
    Tolvar_AdResponseBatch batch;
    batch.setAdResponses({response});
    ad = HTMLInterstitialViewController::create(std::get<Ad>(adFromBatch(batch)), owner);
    owner->shown = ad;
    ad->show(*env.rootViewController());
    env.runUntilIdle();
    ASSERT_TRUE(HeadlessPlatform::closeButtonShown(*ad));
    ASSERT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow"}));
  }

  void close(Close by) {
    if (by == Close::button) {
      EXPECT_TRUE(HeadlessPlatform::tapCloseButton(*ad));
    } else {
      static_cast<HeadlessWebView&>(*ad->contentView().webView())
          .postScriptMessage("qvMRAIDBridge", DynamicValue::Dictionary{{"command", "close"}});
    }
    env.runUntilIdle();
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  }

  TestEnvironment env;
  const std::shared_ptr<RefusingOwner> owner = std::make_shared<RefusingOwner>();
  std::shared_ptr<HTMLInterstitialViewController> ad;
};

TEST_F(OwedRewardTest, ARefusedTryIsTriedAgainASecondLaterAndHeardOnce) {
  env.advance(kRewardTime);
  ASSERT_EQ(owner->triedAt.size(), 1u);
  env.advance(999ms);
  EXPECT_EQ(owner->triedAt.size(), 1u);
  env.advance(1ms);
  ASSERT_EQ(owner->triedAt.size(), 2u);
  EXPECT_EQ(owner->triedAt[1] - owner->triedAt[0], 1s);
  env.advance(10s);
  close(Close::button);
  EXPECT_EQ(owner->triedAt.size(), 2u);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow", "rewardUser", "willHide", "didHide"}));
}

struct CloseAfterATry {
  Close by;
  Duration after;
};

void PrintTo(const CloseAfterATry& c, std::ostream* os) {
  *os << (c.by == Close::button ? "the close button" : "the page's close") << ", "
      << std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count() << " ms after the try";
}

class CloseWithTheRewardOwedTest : public OwedRewardTest, public ::testing::WithParamInterface<CloseAfterATry> {};

TEST_P(CloseWithTheRewardOwedTest, TheCloseTriesItOnceMoreBeforeWillHide) {
  env.advance(kRewardTime);
  ASSERT_EQ(owner->triedAt.size(), 1u);
  env.advance(GetParam().after);
  close(GetParam().by);
  EXPECT_EQ(owner->triedAt.size(), 2u);
  env.advance(10s);
  EXPECT_EQ(owner->triedAt.size(), 2u);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow", "rewardUser", "willHide", "didHide"}));
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseWithTheRewardOwedTest,
                         ::testing::Values(CloseAfterATry{Close::button, 100ms}, CloseAfterATry{Close::button, 500ms},
                                           CloseAfterATry{Close::page, 100ms}, CloseAfterATry{Close::page, 500ms}));

// Nothing owed: the reward heard already (its retry went), or not earned
// yet (the user leaves by the reward warning's close).
TEST_F(OwedRewardTest, ACloseWithNothingOwedTriesNothing) {
  env.advance(kRewardTime + 1s);
  ASSERT_EQ(owner->triedAt.size(), 2u);
  close(Close::page);
  EXPECT_EQ(owner->triedAt.size(), 2u);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow", "rewardUser", "willHide", "didHide"}));
}

TEST_F(OwedRewardTest, ACloseBeforeTheRewardTimeTriesNothing) {
  env.advance(kRewardTime - 100ms);
  EXPECT_TRUE(HeadlessPlatform::tapCloseButton(*ad));
  env.runUntilIdle();
  ASSERT_NE(ad->presentedViewController(), nullptr);
  EXPECT_TRUE(HeadlessPlatform::pressAlertAction(*ad->presentedViewController(), "Close ad"));
  env.runUntilIdle();
  env.advance(10s);
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_TRUE(owner->triedAt.empty());
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow", "willHide", "didHide"}));
}

// A unified page's grant of the reward, whose first try is refused in the
// same way: owed, tried again a second later or at the page's close,
// whichever comes first, and heard once; the close brings no warning.
class OwedUnifiedRewardTest : public ::testing::TestWithParam<Duration> {
 protected:
  void SetUp() override {
    Tolvar_AdResponse response = unifiedResponse();
    response.setReward(rewardAfter(30));
    Tolvar_AdResponseBatch batch;
    batch.setAdResponses({response});
    ad = UnifiedInterstitialViewController::create(std::get<Ad>(adFromBatch(batch)), owner);
    owner->shown = ad;
    ad->show(*env.rootViewController());
    env.runUntilIdle();
    pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}});
    env.runUntilIdle();
    ASSERT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow"}));
  }

  void pageSends(DynamicValue::Dictionary message) {
    static_cast<HeadlessWebView&>(*ad->htmlView()->webView()).postScriptMessage("qvMRAIDBridge", std::move(message));
  }

  TestEnvironment env;
  const std::shared_ptr<RefusingOwner> owner = std::make_shared<RefusingOwner>();
  std::shared_ptr<UnifiedInterstitialViewController> ad;
};

TEST_P(OwedUnifiedRewardTest, TheGrantIsTriedAgainASecondLaterOrAtTheCloseAndHeardOnce) {
  const Duration closeAfter = GetParam();
  pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "reward"}});
  ASSERT_EQ(owner->triedAt.size(), 1u);
  EXPECT_TRUE(ad->userReceivedReward());
  // A second grant while the first is owed changes nothing.
  pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "reward"}});
  EXPECT_EQ(owner->triedAt.size(), 1u);
  env.advance(closeAfter);
  pageSends({{"command", "close"}});
  env.runUntilIdle();
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr) << "the close brought up a warning";
  env.advance(10s);
  ASSERT_EQ(owner->triedAt.size(), 2u);
  EXPECT_EQ(owner->triedAt[1] - owner->triedAt[0], std::min<Duration>(closeAfter, 1s));
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"willShow", "didShow", "rewardUser", "willHide", "didHide"}));
}

INSTANTIATE_TEST_SUITE_P(Closes, OwedUnifiedRewardTest, ::testing::Values(Duration(500ms), Duration(1500ms)));

}  // namespace
}  // namespace QuorvelAds::testing
