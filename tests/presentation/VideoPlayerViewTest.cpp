/*
 * Tests VideoPlayerView through its delegate: the fixture builds a view, attaches a recording
 * owner and loads one asset, and each test then drives the player, its current item, the layer or
 * the TestEnvironment's clock and main loop, and checks what the owner recorded. Changes made on
 * another thread reach the owner only once env.runUntilIdle() runs the main loop. The owner also
 * notes whether every callback arrived on the main thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

// Records each callback as a string so tests can compare the calls in order; progress goes to two
// parallel vectors instead, since it arrives once per frame.
class RecordingPlayerOwner final : public VideoPlayerViewDelegate {
 public:
  std::vector<std::string> calls;  // every call but progress
  std::vector<double> progressSeconds;
  std::vector<double> progressDurations;
  // Starts true and turns false for good the first time any callback, progress included, runs off
  // the main thread.
  bool allOnMainThread = true;

  void readyForDisplay() override { record("readyForDisplay"); }
  void failed(const std::string& message) override { record("failed \"" + message + "\""); }
  void progress(MediaTime currentTime, MediaTime duration) override {
    allOnMainThread = allOnMainThread && isMainThread();
    progressSeconds.push_back(currentTime.seconds());
    progressDurations.push_back(duration.seconds());
  }
  void finished() override { record("finished"); }

 private:
  void record(std::string call) {
    allOnMainThread = allOnMainThread && isMainThread();
    calls.push_back(std::move(call));
  }
};

class VideoPlayerViewTest : public ::testing::Test {
 protected:
  // Tests that need other device settings rebuild the view in this same order: delegate first,
  // then the asset.
  VideoPlayerViewTest() {
    view->setDelegate(owner);
    view->loadAsset(Asset::withURL(*URL::parse("https://cdn.example/video.mp4")));
  }

  // Dereferences the current item unchecked, so it is valid only after loadAsset has given the
  // player an item.
  PlayerItem& item() { return *view->player()->currentItem(); }

  // Declared before owner and view, so the environment is built first and destroyed last, after
  // the view.
  TestEnvironment env;
  std::shared_ptr<RecordingPlayerOwner> owner = std::make_shared<RecordingPlayerOwner>();
  std::shared_ptr<VideoPlayerView> view = std::make_shared<VideoPlayerView>();
};

TEST_F(VideoPlayerViewTest, LoadsTheAssetWithoutPlayingIt) {
  const std::shared_ptr<PlayerItem>& current = view->player()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->asset()->url().absoluteString(), "https://cdn.example/video.mp4");
  EXPECT_EQ(current->automaticallyLoadedAssetKeys(), (std::vector<std::string>{"duration", "playable"}));
  EXPECT_EQ(view->player()->timeControlStatus(), Player::TimeControlStatus::paused);
  // The asset is loaded but not played, so a second of time yields no progress.
  env.advance(1s);
  EXPECT_TRUE(owner->progressSeconds.empty());
}

TEST_F(VideoPlayerViewTest, ReadyForDisplayIsReportedOnceOnTheMainThread) {
  // Ready is set true, false, true off the main thread, yet the owner hears readyForDisplay once,
  // and only after the main loop runs.
  std::thread platform([layer = &view->layer()] {
    layer->setReadyForDisplay(true);
    layer->setReadyForDisplay(false);
    layer->setReadyForDisplay(true);
  });
  platform.join();
  EXPECT_TRUE(owner->calls.empty());  // not before the main loop runs
  env.runUntilIdle();
  EXPECT_EQ(owner->calls, std::vector<std::string>{"readyForDisplay"});
  EXPECT_TRUE(owner->allOnMainThread);
  EXPECT_TRUE(view->displayReady());
}

TEST_F(VideoPlayerViewTest, AFailedItemIsReportedWithItsErrorAndTheWaitingReason) {
  view->player()->play();
  // The waiting reason set here appears in the failure message as "reasonForWaitingToPlay:
  // toMinimizeStalls".
  view->player()->setWaitingReason(std::string(Player::kWaitingToMinimizeStallsReason));
  std::thread platform([&item = item()] {
    PlatformError error;
    error.localizedDescription = "The operation could not be completed";
    error.localizedRecoverySuggestion = "Try again later";
    item.fail(error);
  });
  platform.join();
  env.runUntilIdle();
  EXPECT_EQ(owner->calls,
            std::vector<std::string>{"failed \"Description: The operation could not be completed Suggestion: Try "
                                     "again later reasonForWaitingToPlay: toMinimizeStalls\""});
  EXPECT_TRUE(owner->allOnMainThread);
}

TEST_F(VideoPlayerViewTest, AnItemFailedWithoutErrorGivesAnEmptyMessageOnce) {
  item().markReadyToPlay();
  item().fail(std::nullopt);
  // A second failure with no error changes nothing, so the owner still hears one failed call.
  item().fail(std::nullopt);  // no change
  env.runUntilIdle();
  EXPECT_EQ(owner->calls, std::vector<std::string>{"failed \"\""});
}

TEST_F(VideoPlayerViewTest, ProgressComesOncePerFrameWhilePlaying) {
  // At 120 frames a second a frame lasts about 8.33 ms, so 101 ms gives 12 ticks, the last at 100
  // ms, matching the 0.1 s checked below.
  env.device().framesPerSecond = 120;
  // The interval is read when the asset loads.
  view = std::make_shared<VideoPlayerView>();
  view->setDelegate(owner);
  view->loadAsset(Asset::withURL(*URL::parse("https://cdn.example/video.mp4")));
  item().setDuration(MediaTime::fromSeconds(30, 600));
  view->player()->play();
  env.advance(101ms);
  ASSERT_EQ(owner->progressSeconds.size(), 12u);
  EXPECT_NEAR(owner->progressSeconds.back(), 0.1, 1e-6);
  EXPECT_EQ(owner->progressDurations.back(), 30);
  EXPECT_TRUE(owner->allOnMainThread);

  // Once paused, no further progress arrives however much time passes.
  view->player()->pause();
  env.advance(1s);
  EXPECT_EQ(owner->progressSeconds.size(), 12u);
}

TEST_F(VideoPlayerViewTest, ProgressFallsBackToSixtyFramesASecond) {
  // Both a system older than 10.3, which ignores the device's 120, and a screen reporting 0 fall
  // back to 60 a second: 101 ms over 16.67 ms frames gives 6 ticks.
  for (const bool oldSystem : {true, false}) {
    SCOPED_TRACE(oldSystem ? "system before 10.3" : "screen without a rate");
    owner->progressSeconds.clear();
    env.device().framesPerSecond = oldSystem ? 120 : 0;
    FeatureLevel::set(oldSystem ? OperatingSystemVersion{10, 2, 0} : FeatureLevel::kNewest);
    view = std::make_shared<VideoPlayerView>();
    view->setDelegate(owner);
    view->loadAsset(Asset::withURL(*URL::parse("https://cdn.example/video.mp4")));
    view->player()->play();
    env.advance(101ms);
    EXPECT_EQ(owner->progressSeconds.size(), 6u);
    // While the duration is unknown, the progress carries it as indefinite.
    EXPECT_TRUE(std::isnan(owner->progressDurations.back()));
  }
}

// With a 2 s item, nothing ends after 1 s and finished arrives after 2 s, leaving the player
// paused.
TEST_F(VideoPlayerViewTest, TheEndOfTheCurrentItemFinishesAndAReplayFinishesAgain) {
  item().setDuration(MediaTime::fromSeconds(2, 600));
  view->player()->play();
  env.advance(1s);
  EXPECT_TRUE(owner->calls.empty());
  env.advance(1s);
  EXPECT_EQ(owner->calls, std::vector<std::string>{"finished"});
  EXPECT_TRUE(view->playbackFinished());
  EXPECT_EQ(view->player()->timeControlStatus(), Player::TimeControlStatus::paused);

  // The owner replays: seek to the start, reset the flag, play.
  view->player()->seek(MediaTime::zero());
  // The flag is reset by the owner; a replay without it would still be marked finished from the
  // first run.
  view->setPlaybackFinished(false);
  view->player()->play();
  env.advance(2s);
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"finished", "finished"}));
  EXPECT_TRUE(view->playbackFinished());
}

// Another player's item reaching its end must not finish this view, so the view reacts only to its
// own item.
TEST_F(VideoPlayerViewTest, AnotherItemsEndIsIgnored) {
  auto otherPlayer = std::make_shared<Player>();
  auto otherItem = std::make_shared<PlayerItem>(Asset::withURL(*URL::parse("https://cdn.example/other.mp4")),
                                                std::vector<std::string>{});
  otherItem->setDuration(MediaTime::fromSeconds(1, 600));
  otherPlayer->replaceCurrentItem(otherItem);
  otherPlayer->play();
  env.advance(2s);
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_FALSE(view->playbackFinished());
}

// The view registers exactly one end-time observer; releasing it removes that one, and the player
// and item the test still holds no longer reach the owner.
TEST_F(VideoPlayerViewTest, ReleaseEndsEveryObservation) {
  const auto endObservers = [] {
    return NotificationCenter::defaultCenter().observerCount(kPlayerItemDidPlayToEndTimeNotification);
  };
  ASSERT_EQ(endObservers(), 1u);
  const std::shared_ptr<Player> player = view->player();
  const std::shared_ptr<PlayerItem> current = player->currentItem();
  player->play();
  view.reset();
  EXPECT_EQ(endObservers(), 0u);
  current->fail(std::nullopt);
  env.advance(1s);
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_TRUE(owner->progressSeconds.empty());

  // A view released before it loaded an asset has nothing to end.
  auto unused = std::make_shared<VideoPlayerView>();
  unused.reset();
}

}  // namespace
}  // namespace QuorvelAds::testing
