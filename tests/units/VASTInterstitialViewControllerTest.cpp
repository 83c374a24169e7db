// The full-screen controller of a VAST interstitial, driven through its unit
// as a host, the user and the platform would: the video's picture and its
// overlays, its progress and tracking, the stall timer, the end screen and
// replay, the close button's two meanings, the reward at the end, pausing,
// clicks and a failing video. Time is virtual; the headless player plays the
// video on the main loop's clock, reporting progress four times a second.
#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Events;
using testing::kImpressionURL;
using testing::rewardAfter;
using testing::vastResponse;
using testing::vastTrackingURL;
using testing::withSkipDelay;
using Calls = std::vector<std::string>;

// Every URL the controller fetches is a VAST tracking URL but the unit's
// impression: shortened to its event's name, the impression to "impression".
std::string shortened(const std::string& url) {
  if (url == kImpressionURL) return "impression";
  const std::string prefix = vastTrackingURL("");
  return url.starts_with(prefix) ? url.substr(prefix.size()) : url;
}

class VASTInterstitialTest : public testing::InterstitialFixture {
 protected:
  static constexpr Rect kPicture{0, 312, 390, 219.375};

  VASTInterstitialTest() { env.device().framesPerSecond = 4; }

  VASTInterstitialViewController& vast() { return controllerAs<VASTInterstitialViewController>(); }
  Player& player() { return *vast().playerView()->player(); }
  bool playing() { return player().timeControlStatus() == Player::TimeControlStatus::playing; }

  // Loads `response` with a video of `seconds`, whose picture is a 16:9
  // band across the middle of the screen, shows it, and the platform reports
  // the video ready for display.
  void loadAndShowVideo(const Tolvar_AdResponse& response = vastResponse(), double seconds = 20) {
    load(response);
    player().currentItem()->setDuration(MediaTime::fromSeconds(seconds, 600));
    vast().playerView()->layer().setVideoRect(kPicture);
    show();
    videoReady();
    events.clear();
  }

  void videoReady() {
    vast().playerView()->layer().setReadyForDisplay(true);
    env.runUntilIdle();
  }

  // The URLs fetched since the last call, shortened.
  Calls takeFetched() {
    Calls fetched;
    for (const std::string& url : env.requestedURLs()) fetched.push_back(shortened(url));
    env.transport().reset();
    return fetched;
  }

  // The stall timer's lines in `capture`.
  static Calls stallTimerLines(const ScopedLogCapture& capture) {
    Calls lines;
    for (const std::string& message : capture.messages()) {
      if (message.starts_with("Starting VAST connectivity timer")) lines.push_back(message);
    }
    return lines;
  }
};

TEST_F(VASTInterstitialTest, ThePictureCarriesTheProgressBarAndTheCallToAction) {
  env.window()->setSafeAreaInsets(EdgeInsets{47, 8, 34, 0});
  loadAndShowVideo();
  const Rect picture = kPicture;
  VASTInterstitialViewController& shown = vast();
  View& root = *shown.view();
  root.layoutIfNeeded();

  EXPECT_EQ(root.subviews(),
            (std::vector<std::shared_ptr<View>>{shown.playerView(), shown.progressView(), shown.ctaView(),
                                                shown.endscreenView(), shown.replayView(), shown.countdownView(),
                                                shown.closeView(), shown.loadingView()}));
  EXPECT_EQ(shown.playerView()->frame(), root.bounds());
  EXPECT_EQ(shown.endscreenView()->frame(), root.bounds());
  EXPECT_EQ(shown.progressView()->frame(), Rect(0, picture.maxY() - 2, 390, 2));
  EXPECT_EQ(shown.ctaView()->title(), "INSTALL");
  EXPECT_DOUBLE_EQ(shown.ctaView()->frame().maxY(), picture.maxY() - 20);
  EXPECT_DOUBLE_EQ(shown.ctaView()->center().x, root.bounds().midX());
  EXPECT_EQ(shown.replayView()->frame(), Rect(18, 57, 30, 30));
  EXPECT_EQ(shown.replayView()->image()->name(), "arrow.clockwise");
  EXPECT_TRUE(shown.loadingView()->isHidden());
  EXPECT_TRUE(shown.endscreenView()->isHidden());
  EXPECT_TRUE(shown.replayView()->isHidden());

  // The bar follows the playback along the picture.
  env.advance(5s);
  EXPECT_EQ(shown.progressView()->subviews().front()->frame(), Rect(0, 0, 97.5, 2));
}

// The corner controls keep clear of the safe area only where the feature
// level has safe areas.
TEST_F(VASTInterstitialTest, TheCornerControlsUseTheSafeAreaFromFeatureLevel11) {
  struct InsetsCase {
    OperatingSystemVersion featureLevel;
    Rect closeAndCountdown;
    Rect replay;
  };
  env.window()->setSafeAreaInsets(EdgeInsets{47, 8, 34, 12});
  for (const InsetsCase& insetsCase : {InsetsCase{{10, 0}, Rect(350, 10, 30, 30), Rect(10, 10, 30, 30)},
                                       InsetsCase{{11, 0}, Rect(338, 57, 30, 30), Rect(18, 57, 30, 30)}}) {
    SCOPED_TRACE(insetsCase.featureLevel.major);
    FeatureLevel::set(insetsCase.featureLevel);
    unit = makeUnit();
    loadAndShowVideo();
    VASTInterstitialViewController& shown = vast();
    shown.view()->layoutIfNeeded();
    EXPECT_EQ(shown.closeView()->frame(), insetsCase.closeAndCountdown);
    EXPECT_EQ(shown.countdownView()->frame(), insetsCase.closeAndCountdown);
    EXPECT_EQ(shown.replayView()->frame(), insetsCase.replay);
    shown.close();
    env.runUntilIdle();
  }
}

TEST_F(VASTInterstitialTest, TheCallToActionIsTheCreativesOrInstall) {
  for (const auto& [cta, title] : {std::pair{"", "INSTALL"}, std::pair{"Get the game", "Get the game"}}) {
    unit = makeUnit();
    Tolvar_AdResponse response = vastResponse();
    response.mutableVast().mutableCreative().setCta(cta);
    load(response);
    vast().view();
    EXPECT_EQ(vast().ctaView()->title(), title);
  }
}

TEST_F(VASTInterstitialTest, StartsTheVideoAndCountsItsImpressionsOnceReadyOnScreen) {
  load(vastResponse());
  show();
  EXPECT_FALSE(playing());
  EXPECT_FALSE(vast().loadingView()->isHidden());
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  // The app's move to the background and back before that plays nothing and
  // tracks nothing.
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  EXPECT_FALSE(playing());
  EXPECT_EQ(takeFetched(), Calls{});

  // The platform reports readiness off the main thread; the controller acts on it there.
  std::thread platform([layer = &vast().playerView()->layer()] { layer->setReadyForDisplay(true); });
  platform.join();
  EXPECT_FALSE(playing());
  env.runUntilIdle();
  EXPECT_TRUE(playing());
  EXPECT_TRUE(vast().loadingView()->isHidden());
  EXPECT_EQ(events, (Events{"willShow", "didShow", "impression"}));
  EXPECT_EQ(takeFetched(), (Calls{"impression-1", "impression-2", "impression", "creativeView"}));
}

TEST_F(VASTInterstitialTest, TracksQuartilesByFractionOnceAndReplaysWithoutThem) {
  loadAndShowVideo();
  takeFetched();
  // 4.75 s, then exactly a quarter of the way.
  env.advance(5s);
  EXPECT_EQ(takeFetched(), (Calls{"start", "firstQuartile"}));

  env.advance(15s);
  EXPECT_TRUE(vast().playerView()->playbackFinished());
  EXPECT_FALSE(vast().endscreenView()->isHidden());
  EXPECT_FALSE(vast().videoTimeoutTimer()->isPending());
  EXPECT_EQ(takeFetched(), (Calls{"midpoint", "thirdQuartile", "companion-creativeView", "complete"}));

  ScopedLogCapture capture(sdkLog());
  ASSERT_TRUE(env.tap(*vast().replayView()));
  EXPECT_TRUE(playing());
  EXPECT_TRUE(vast().endscreenView()->isHidden());
  EXPECT_TRUE(vast().videoTimeoutTimer()->isRunning());
  env.advance(20s);
  EXPECT_EQ(takeFetched(), Calls{"replay"});
  EXPECT_FALSE(vast().endscreenView()->isHidden());
  // The stall timer runs again (with the length it last had: its check at
  // 15 s came a quarter second after the last progress report) and moves on
  // with the video.
  EXPECT_EQ(stallTimerLines(capture), (Calls{"Starting VAST connectivity timer with duration 14.75",
                                             "Starting VAST connectivity timer with duration 14.75"}));
}

// Progress that stops: the stall timer, set at the start, finds the video
// moved and waits one display time-out after the last progress report; then
// it finds it standing and closes the ad. A report without a known duration
// counts as progress as well.
struct StallCase {
  std::string name;
  MediaTime duration;
  Calls tracked;
  double barWidth;
};

void PrintTo(const StallCase& stallCase, std::ostream* os) { *os << stallCase.name; }

class VASTStallTest : public VASTInterstitialTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(VASTStallTest, ReArmsWhileTheVideoMovesAndClosesWhenItStands) {
  load(vastResponse());
  vast().playerView()->layer().setVideoRect(Rect(0, 0, 390, 844));
  player().setStatus(Player::Status::readyToPlay);
  // The player waits for data: only the reports below come.
  player().setWaitingReason(std::string(Player::kWaitingToMinimizeStallsReason));
  ScopedLogCapture capture(sdkLog());
  show();
  videoReady();
  events.clear();
  takeFetched();

  env.advance(4s);
  vast().progress(MediaTime::fromSeconds(4, 600), GetParam().duration);
  EXPECT_EQ(takeFetched(), GetParam().tracked);
  EXPECT_EQ(vast().progressView()->subviews().front()->frame().width(), GetParam().barWidth);
  env.advance(11s);
  EXPECT_EQ(events, Events{});
  EXPECT_EQ(stallTimerLines(capture), (Calls{"Starting VAST connectivity timer with duration 15.00",
                                             "Starting VAST connectivity timer with duration 4.00"}));

  env.advance(3900ms);
  EXPECT_EQ(events, Events{});
  env.advance(100ms);
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
  EXPECT_EQ(takeErrors(), Calls{"adDisplayTimedOut \"AVPlayer.Status: 1 TimeControlStatus: 1 reasonForWaitingToPlay: "
                                "toMinimizeStalls playerItem.isPlaybackLikelyToKeepUp: false\""});
  EXPECT_EQ(unit->state(), AdState::completed);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, VASTStallTest,
    ::testing::Values(StallCase{"known duration", MediaTime::fromSeconds(400, 600), {"start"}, 3.9},
                      StallCase{"unknown duration", MediaTime::indefinite(), {}, 0},
                      StallCase{"zero duration", MediaTime::zero(), {}, 0}));

TEST_F(VASTInterstitialTest, TheBackgroundPausesTheVideoAndItsClocks) {
  loadAndShowVideo(withSkipDelay(vastResponse(), 5));
  env.advance(2s);
  takeFetched();
  HeadlessPlatform::enterBackground();
  EXPECT_FALSE(playing());
  EXPECT_FALSE(vast().videoTimeoutTimer()->isRunning());
  EXPECT_FALSE(vast().countdownTimer()->isRunning());
  env.advance(60s);
  EXPECT_EQ(events, Events{});
  HeadlessPlatform::enterForeground();
  EXPECT_TRUE(playing());
  EXPECT_EQ(takeFetched(), (Calls{"pause", "resume"}));
  EXPECT_TRUE(vast().videoTimeoutTimer()->isRunning());
  EXPECT_TRUE(vast().countdownTimer()->isRunning());
}

// Once the ad is closing, its replay button starts nothing: the video
// stays still and no replay is tracked.
TEST_F(VASTInterstitialTest, NoReplayOnceClosing) {
  loadAndShowVideo();
  env.advance(21s);
  ASSERT_FALSE(vast().endscreenView()->isHidden());
  takeFetched();
  ASSERT_TRUE(env.tap(*vast().closeView()));
  EXPECT_EQ(events, Events{"willHide"});

  ASSERT_TRUE(env.tap(*vast().replayView()));
  EXPECT_FALSE(playing());
  EXPECT_FALSE(vast().endscreenView()->isHidden());
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
  EXPECT_EQ(takeFetched(), Calls{"close"});
}

TEST_F(VASTInterstitialTest, ACloseTapWithSkipToEndscreenShowsTheEndScreenFirst) {
  Tolvar_AdResponse response = vastResponse();
  response.mutableVast().mutableCreative().setSkipToEndscreen(true);
  loadAndShowVideo(response);
  env.advance(2s);
  takeFetched();

  ASSERT_TRUE(env.tap(*vast().closeView()));
  EXPECT_FALSE(playing());
  EXPECT_FALSE(vast().endscreenView()->isHidden());
  EXPECT_FALSE(vast().videoTimeoutTimer()->isPending());
  EXPECT_EQ(takeFetched(), Calls{"companion-creativeView"});
  EXPECT_EQ(events, Events{});

  ASSERT_TRUE(env.tap(*vast().closeView()));
  EXPECT_EQ(takeFetched(), Calls{"close"});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
}

TEST_F(VASTInterstitialTest, ARewardedVideoEarnsItsRewardAtTheEndAtTheLatest) {
  Tolvar_AdResponse response = vastResponse();
  response.setReward(rewardAfter(30));
  loadAndShowVideo(response, 3);
  takeFetched();
  // An early close warns, and is tracked all the same.
  ASSERT_TRUE(env.tap(*vast().closeView()));
  env.runUntilIdle();
  const auto alert = std::dynamic_pointer_cast<AlertController>(vast().presentedViewController());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(takeFetched(), (Calls{"pause", "close"}));
  ASSERT_TRUE(alert->pressAction("Keep watching"));
  env.runUntilIdle();

  env.advance(3s);
  EXPECT_EQ(events, Events{"willReward"});
  EXPECT_EQ(takeFetched(), (Calls{"resume", "start", "firstQuartile", "midpoint", "thirdQuartile",
                                  "companion-creativeView", "complete"}));
  // Earned: the next close closes at once.
  ASSERT_TRUE(env.tap(*vast().closeView()));
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willReward", "willHide", "didHide"}));
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willReward", "willHide", "didHide"}));
}

TEST_F(VASTInterstitialTest, TheCallToActionClicksThroughAndTracksItsClick) {
  Tolvar_AdResponse response = vastResponse();
  response.mutableVast().mutableCreative().setClickTrackingUrls({vastTrackingURL("click"), "not a url"});
  loadAndShowVideo(response);
  takeFetched();
  ASSERT_TRUE(env.tap(*vast().ctaView()));
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didClick"});
  // The click URL, the App Store sheet over the paused video, the click tracking.
  EXPECT_EQ(takeFetched(), (Calls{"https://click.example/video", "pause", "click"}));
  EXPECT_EQ(takeErrors(), Calls{"creativeInvalidClickTrackingURL \"not a url\""});
}

TEST_F(VASTInterstitialTest, ACallToActionWithoutAURLOnlyReportsIt) {
  Tolvar_AdResponse response = vastResponse();
  response.mutableVast().mutableCreative().setClickthroughURL("");
  loadAndShowVideo(response);
  takeFetched();
  ASSERT_TRUE(env.tap(*vast().ctaView()));
  env.runUntilIdle();
  EXPECT_EQ(events, Events{});
  EXPECT_EQ(takeFetched(), Calls{});
  EXPECT_EQ(takeErrors(), Calls{"creativeInvalidClickthroughURL \"\""});
}

TEST_F(VASTInterstitialTest, ACallToActionToALocalFileFailsAsAClick) {
  Tolvar_AdResponse response = vastResponse();
  response.mutableVast().mutableCreative().setClickthroughURL("file:///etc/hosts");
  loadAndShowVideo(response);
  takeFetched();
  ASSERT_TRUE(env.tap(*vast().ctaView()));
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didClick"});
  EXPECT_EQ(takeErrors(), Calls{"clickthroughFailed \"file:///etc/hosts\""});
  EXPECT_TRUE(env.openedURLs().empty());
  // No sheet over the video, which plays on; the click is still tracked.
  EXPECT_EQ(takeFetched(), Calls{"click"});
}

TEST_F(VASTInterstitialTest, ATapOnAStaticEndScreenClicksThrough) {
  loadAndShowVideo(vastResponse(), 1);
  env.advance(1s);
  takeFetched();
  ASSERT_TRUE(env.tap(*vast().endscreenView()));
  env.runUntilIdle();
  EXPECT_EQ(events, Events{"didClick"});
  EXPECT_EQ(takeFetched(), (Calls{"https://advertiser.example/companion", "companion-click-1", "companion-click-2"}));
}

TEST_F(VASTInterstitialTest, AFailingVideoFailsTheDisplay) {
  loadAndShowVideo();
  PlatformError error;
  error.localizedDescription = "The media could not be decoded";
  player().currentItem()->fail(error);
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didFailToDisplay", "didHide"}));
  EXPECT_EQ(takeErrors(), Calls{"videoFailedToPlay \"Description: The media could not be decoded\""});
}

}  // namespace
}  // namespace QuorvelAds
