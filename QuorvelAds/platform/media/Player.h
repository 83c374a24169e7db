// Player (headless): plays one item at a time, on the clock of the run loop it
// is given (the main run loop unless made with another). Nothing is decoded:
// the item's time moves with the loop's clock while the player plays, and its
// end comes on a timer of that loop, so tests advance playback with virtual
// time.
//
// - `status` and `timeControlStatus` carry the platform's fixed numbers.
//   `status` is what the test sets (unknown until then).
// - Time control: paused while the rate is 0 (before `play`, after `pause`,
//   after the item's end); with a rate, waiting to play while there is no
//   item (`kWaitingWithNoItemToPlayReason`) or while a test holds the player
//   with a waiting reason (`setWaitingReason`), playing otherwise.
// - While playing, the item's current time advances with the clock; at the
//   item's duration (when it is a number) the player stops there, its rate
//   goes to 0 and `kPlayerItemDidPlayToEndTimeNotification` is posted with the
//   item. Seeking moves the current time (within the item) and keeps playing.
// - Periodic time observers: each runs its block on the run loop it was given,
//   every `interval` of that loop's clock while the player plays, with the
//   current time; none runs while paused or waiting.
//
// A `play` that memory does not suffice for throws std::bad_alloc having
// changed nothing: a paused player does not move on without its observers
// and its end.
//
// Made with std::make_shared (its timers hold it weakly). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/media/MediaTime.h"
#include "QuorvelAds/platform/media/PlayerItem.h"

namespace QuorvelAds {

class Player : public std::enable_shared_from_this<Player> {
 public:
  enum class Status : int { unknown = 0, readyToPlay = 1, failed = 2 };
  enum class TimeControlStatus : int { paused = 0, waitingToPlayAtSpecifiedRate = 1, playing = 2 };

  static constexpr std::string_view kWaitingToMinimizeStallsReason = "toMinimizeStalls";
  static constexpr std::string_view kWaitingWithNoItemToPlayReason = "noItemToPlay";

  // Identifies one periodic time observer.
  struct TimeObserverToken {
    std::uint64_t id = 0;
  };

  // `loop` must outlive the player.
  explicit Player(EventLoop& loop = EventLoop::main()) : loop_(loop) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Status status() const { return status_; }
  TimeControlStatus timeControlStatus() const;
  // Why a player with a rate does not play; none unless it is waiting.
  std::optional<std::string> reasonForWaitingToPlay() const;
  float rate() const { return rate_; }

  const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
  void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

  void play();
  void pause();
  void seek(MediaTime time);
  // The current item's time; zero without an item.
  MediaTime currentTime() const;

  TimeObserverToken addPeriodicTimeObserver(MediaTime interval, EventLoop& loop, std::function<void(MediaTime)> block);
  void removeTimeObserver(TimeObserverToken token);

  // The platform's part (tests).
  void setStatus(Status status) { status_ = status; }
  // Holds a player that has a rate waiting, with `reason`; none lets it play.
  void setWaitingReason(std::optional<std::string> reason);

 private:
  struct TimeObserver {
    std::uint64_t id;
    Duration interval;
    EventLoop* loop;
    std::shared_ptr<std::function<void(MediaTime)>> block;
    Timer timer;  // running while the player plays
  };

  bool isPlaying() const { return timeControlStatus() == TimeControlStatus::playing; }
  // Brings the item's position up to the clock.
  void advancePosition();
  // Starts or stops the clock-driven parts after any change of state.
  void updatePlayback();
  void startTimers();
  void stopTimers();
  void scheduleTimer(TimeObserver& observer);
  void reachEnd();
  std::optional<Duration> itemDuration() const;

  EventLoop& loop_;
  Status status_ = Status::unknown;
  float rate_ = 0;
  std::optional<std::string> waitingReason_;
  std::shared_ptr<PlayerItem> item_;
  // While playing: when the position was last brought up to the clock.
  std::optional<MonotonicTime> positionUpdatedAt_;
  Timer endTimer_;
  std::vector<TimeObserver> observers_;
  std::uint64_t nextObserverID_ = 1;
};

}  // namespace QuorvelAds
