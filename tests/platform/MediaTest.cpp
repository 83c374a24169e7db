/*
 * Checks the media layer: how MediaTime converts seconds and sets its validity and rounding flags,
 * and how Player's time control status and waiting reason react to play, pause and item changes.
 * It also covers how a player's clock and periodic observers advance under virtual time, and how
 * PlayerLayer reports readiness. In the Player fixture, env is declared before player, so the test
 * environment exists before the player is built, and env.advance() moves the time the player sees.
 * makeItem sets each item's duration directly, so nothing waits on loading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/media/PlayerLayer.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using TimeControl = Player::TimeControlStatus;

// Every item uses the same asset and only the duration differs. The duration is set at timescale
// 600, so whole and half seconds are exact.
std::shared_ptr<PlayerItem> makeItem(double durationSeconds) {
  auto item = std::make_shared<PlayerItem>(Asset::withURL(*URL::parse("https://cdn.example/v.mp4")),
                                           std::vector<std::string>{"duration"});
  item->setDuration(MediaTime::fromSeconds(durationSeconds, 600));
  return item;
}

TEST(MediaTimeTest, SecondsRoundTripWithTheirFlags) {
  const MediaTime exact = MediaTime::fromSeconds(1.5, 600);
  // 1.5 s at timescale 600 is exactly 900/600, so only kValid is set and the epoch is 0.
  EXPECT_EQ(exact, (MediaTime{900, 600, MediaTime::kValid, 0}));
  EXPECT_EQ(exact.seconds(), 1.5);
  // 1/3 s at timescale 10 is 3.33 ticks, which is stored as 3 and flagged kHasBeenRounded.
  const MediaTime rounded = MediaTime::fromSeconds(1.0 / 3, 10);
  EXPECT_EQ(rounded, (MediaTime{3, 10, MediaTime::kValid | MediaTime::kHasBeenRounded, 0}));

  // NaN seconds and a zero timescale both give invalid times. An infinite input keeps its sign,
  // and -1e300, far beyond any tick count, comes back as negative infinity.
  EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
  EXPECT_FALSE(MediaTime::fromSeconds(1, 0).isValid());
  EXPECT_EQ(MediaTime::fromSeconds(std::numeric_limits<double>::infinity(), 600).seconds(),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(MediaTime::fromSeconds(-1e300, 600).seconds(), -std::numeric_limits<double>::infinity());
  // An indefinite time is not numeric, and its seconds are NaN.
  EXPECT_TRUE(MediaTime::indefinite().isIndefinite());
  EXPECT_FALSE(MediaTime::indefinite().isNumeric());
  EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
}

class PlayerTest : public ::testing::Test {
 protected:
  testing::TestEnvironment env;
  std::shared_ptr<Player> player = std::make_shared<Player>();
};

TEST_F(PlayerTest, StatusesCarryThePlatformsNumbers) {
  // The enums' raw values are compared with fixed numbers, so reordering their cases breaks this
  // test.
  EXPECT_EQ(static_cast<int>(Player::Status::failed), 2);
  EXPECT_EQ(static_cast<int>(PlayerItem::Status::readyToPlay), 1);
  EXPECT_EQ(static_cast<int>(TimeControl::waitingToPlayAtSpecifiedRate), 1);
  EXPECT_EQ(static_cast<int>(TimeControl::playing), 2);

  EXPECT_EQ(player->timeControlStatus(), TimeControl::paused);
  // play() with no item waits and names the no-item reason; when an item arrives, waiting turns
  // into playing with no reason.
  player->play();
  EXPECT_EQ(player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
  EXPECT_EQ(player->reasonForWaitingToPlay(), std::string(Player::kWaitingWithNoItemToPlayReason));
  player->replaceCurrentItem(makeItem(10));
  EXPECT_EQ(player->timeControlStatus(), TimeControl::playing);
  EXPECT_EQ(player->reasonForWaitingToPlay(), std::nullopt);
  // A waiting reason set while playing sends the player back to waiting, and pause() clears that
  // reason.
  player->setWaitingReason("buffering");
  EXPECT_EQ(player->timeControlStatus(), TimeControl::waitingToPlayAtSpecifiedRate);
  EXPECT_EQ(player->reasonForWaitingToPlay(), "buffering");
  player->pause();
  EXPECT_EQ(player->reasonForWaitingToPlay(), std::nullopt);
}

TEST_F(PlayerTest, TimeMovesOnlyWhilePlayingAndStopsAtTheEnd) {
  const auto item = makeItem(3);
  player->replaceCurrentItem(item);
  std::vector<std::shared_ptr<void>> ends;
  NotificationObservation observation = NotificationCenter::defaultCenter().addObserver(
      std::string(kPlayerItemDidPlayToEndTimeNotification),
      [&](const Notification& notification) { ends.push_back(notification.object); });

  // While paused, a second of virtual time leaves the playhead at 0.
  env.advance(1s);
  EXPECT_EQ(player->currentTime().seconds(), 0);
  player->play();
  // One second of playing moves the playhead to 1. The next second, under the stall reason, adds
  // nothing, so currentTime is still 1 once the reason is cleared.
  env.advance(1s);
  player->setWaitingReason("stall");
  env.advance(1s);
  player->setWaitingReason(std::nullopt);
  EXPECT_EQ(player->currentTime().seconds(), 1);
  // From 2.5 s in a 3 s item, 400 ms reaches 2.9 with no end notification. The next 100 ms reaches
  // 3, posts the notification once with the item as its object, and leaves the player paused.
  player->seek(MediaTime::fromSeconds(2.5, 600));
  env.advance(400ms);
  EXPECT_TRUE(ends.empty());
  env.advance(100ms);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].get(), item.get());
  EXPECT_EQ(player->currentTime().seconds(), 3);
  EXPECT_EQ(player->timeControlStatus(), TimeControl::paused);

  // Seeking clamps to the item.
  player->seek(MediaTime::fromSeconds(-4, 1));
  EXPECT_EQ(player->currentTime().seconds(), 0);
  player->seek(MediaTime::fromSeconds(40, 1));
  EXPECT_EQ(player->currentTime().seconds(), 3);
}

TEST_F(PlayerTest, PeriodicObserversRunAtTheirIntervalWhilePlaying) {
  player->replaceCurrentItem(makeItem(60));
  std::vector<double> times;
  Player::TimeObserverToken token = player->addPeriodicTimeObserver(
      MediaTime::fromSeconds(0.25, 600), EventLoop::main(), [&](MediaTime time) { times.push_back(time.seconds()); });
  // Ticks come only while time moves: the paused second gives none, and the playing second gives
  // ticks at 0.25, 0.5, 0.75 and 1.
  env.advance(1s);
  EXPECT_TRUE(times.empty());
  player->play();
  env.advance(1s);
  EXPECT_EQ(times, (std::vector<double>{0.25, 0.5, 0.75, 1}));
  player->pause();
  env.advance(1s);
  EXPECT_EQ(times.size(), 4u);

  // An observer may remove itself while it runs.
  player->removeTimeObserver(token);
  int calls = 0;
  token = player->addPeriodicTimeObserver(MediaTime::fromSeconds(0.1, 600), EventLoop::main(), [&](MediaTime) {
    ++calls;
    player->removeTimeObserver(token);
  });
  player->play();
  env.advance(1s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(times.size(), 4u);
}

TEST(PlayerLayerTest, ReadinessChangesAreReportedOnTheThreadThatMadeThem) {
  PlayerLayer layer;
  std::vector<bool> changes;
  std::vector<std::thread::id> threads;
  // The callback runs on whichever thread set the value, and setting the value already held
  // reports nothing; the observation must stay alive for reports to arrive.
  KeyValueObservation observation = layer.observeReadyForDisplay([&](const bool& ready) {
    changes.push_back(ready);
    threads.push_back(std::this_thread::get_id());
  });
  std::thread::id platformThread;
  std::thread platform([&] {
    platformThread = std::this_thread::get_id();
    layer.setReadyForDisplay(true);
    layer.setReadyForDisplay(true);  // no change
    layer.setReadyForDisplay(false);
  });
  platform.join();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(threads, (std::vector<std::thread::id>{platformThread, platformThread}));

  // After invalidate(), changes are still stored on the layer but no longer reported.
  observation.invalidate();
  layer.setReadyForDisplay(true);
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_TRUE(layer.isReadyForDisplay());
}

}  // namespace
}  // namespace QuorvelAds
