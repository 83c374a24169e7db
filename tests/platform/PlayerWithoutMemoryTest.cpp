// A player's play that memory does not suffice for changes nothing: the
// player stays paused where it was, and a later play runs its observers and
// reaches its end, so that no part of the video plays unseen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/media/Player.h"
#include "QuorvelAds/platform/media/PlayerItem.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;

TEST(PlayerWithoutMemoryTest, APlayMemoryRefusesLeavesThePlayerPausedAndALaterPlayReachesTheEnd) {
  // Both failure modes are swept over the allocations play() makes, with n picking which
  // allocation fails.
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    const long runs = testing::sweepAllocationFailures(64, [&](long n) {
      testing::TestEnvironment env;
      auto player = std::make_shared<Player>();
      auto item = std::make_shared<PlayerItem>(Asset::withURL(*URL::parse("https://cdn.example/v.mp4")),
                                               std::vector<std::string>{"duration"});
      // A 4.5 s item with a 1 s observer ticks at 1, 2, 3 and 4 before the end, so a full play
      // counts 4 ticks and one end.
      item->setDuration(MediaTime::fromSeconds(4.5, 600));
      player->replaceCurrentItem(item);
      int ticks = 0;
      player->addPeriodicTimeObserver(MediaTime::fromSeconds(1, 600), EventLoop::main(), [&](MediaTime) { ++ticks; });
      int ends = 0;
      NotificationObservation end = NotificationCenter::defaultCenter().addObserver(
          std::string(kPlayerItemDidPlayToEndTimeNotification), [&] { ++ends; });

      // Only play() runs armed. Disarming before the checks lets them allocate freely, and the
      // result of disarming tells whether the armed failure was reached.
      testing::armAllocationFailure(mode, n);
      bool played = true;
      try {
        player->play();
      } catch (const std::bad_alloc&) {
        played = false;
      }
      const bool failed = testing::disarmAllocationFailure();
      // A refused play must leave no rate and no running clock: ten seconds later the playhead and
      // tick count are still 0, and a second play() must still reach the end with every tick.
      if (!played) {
        EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::paused) << "run " << n;
        EXPECT_EQ(player->rate(), 0) << "run " << n;
        EventLoop::main().runFor(10s);
        EXPECT_EQ(player->currentTime().seconds(), 0) << "run " << n;
        EXPECT_EQ(ticks, 0) << "run " << n;
        player->play();
      }
      EventLoop::main().runFor(10s);
      EXPECT_EQ(player->currentTime().seconds(), 4.5) << "run " << n;
      EXPECT_EQ(ticks, 4) << "run " << n;
      EXPECT_EQ(ends, 1) << "run " << n;
      return failed;
    });
    // The sweep's count must be above zero for each mode.
    EXPECT_GT(runs, 0);
  }
}

}  // namespace
}  // namespace QuorvelAds
