/*
 * Simulates playback by keeping the item's position as a duration and advancing it lazily. Each
 * state change first calls advancePosition to credit elapsed loop time at the current rate, then
 * changes state. Then updatePlayback starts or stops the end timer and the observers' repeating
 * timers to match. positionUpdatedAt_ is set only while playing, so no time accrues while paused
 * or waiting. Timers hold the player weakly, so their callbacks do nothing once it is gone.
 */
#include "QuorvelAds/platform/media/Player.h"

#include <algorithm>
#include <utility>

#include "QuorvelAds/platform/ui/NotificationCenter.h"

namespace QuorvelAds {

Player::TimeControlStatus Player::timeControlStatus() const {
  // A rate of 0 comes first, so a paused player with no item reports paused rather than waiting.
  if (rate_ == 0) return TimeControlStatus::paused;
  if (!item_ || waitingReason_) return TimeControlStatus::waitingToPlayAtSpecifiedRate;
  return TimeControlStatus::playing;
}

std::optional<std::string> Player::reasonForWaitingToPlay() const {
  if (timeControlStatus() != TimeControlStatus::waitingToPlayAtSpecifiedRate) return std::nullopt;
  // Without an item this fixed reason is given even if a test has set its own.
  if (!item_) return std::string(kWaitingWithNoItemToPlayReason);
  return waitingReason_;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
  // Time played on the old item is credited to it before it is replaced.
  advancePosition();
  item_ = std::move(item);
  // The new item's time starts moving from now.
  positionUpdatedAt_.reset();
  updatePlayback();
}

void Player::play() {
  advancePosition();
  const float before = rate_;
  rate_ = 1;
  try {
    updatePlayback();
  } catch (...) {
    // The player stays as it was: a paused one does not move on unseen,
    // without its observers and its end.
    rate_ = before;
    if (!isPlaying()) {
      positionUpdatedAt_.reset();
      stopTimers();
    }
    throw;
  }
}

void Player::pause() {
  advancePosition();
  rate_ = 0;
  updatePlayback();
}

void Player::setWaitingReason(std::optional<std::string> reason) {
  advancePosition();
  waitingReason_ = std::move(reason);
  updatePlayback();
}

void Player::seek(MediaTime time) {
  if (!item_ || !time.isNumeric()) return;
  advancePosition();
  // Negative times clamp to 0. When the duration is a number, later times clamp to it: seeking to
  // 12 s on a 10 s item lands at 10 s. updatePlayback then reschedules the end timer from the new
  // position.
  Duration position = std::max(durationFromSeconds(time.seconds()), Duration{0});
  if (const auto duration = itemDuration()) position = std::min(position, *duration);
  item_->position_ = position;
  updatePlayback();
}

MediaTime Player::currentTime() const { return item_ ? item_->currentTime() : MediaTime::zero(); }

Player::TimeObserverToken Player::addPeriodicTimeObserver(MediaTime interval, EventLoop& loop,
                                                          std::function<void(MediaTime)> block) {
  const double seconds = interval.seconds();
  // A repeating timer needs a positive period: anything else counts as one frame at 60 per second.
  const Duration period = seconds > 0 ? durationFromSeconds(seconds) : durationFromSeconds(1.0 / 60);
  observers_.push_back(TimeObserver{nextObserverID_++, period, &loop,
                                    std::make_shared<std::function<void(MediaTime)>>(std::move(block)), Timer()});
  // A player that is not playing schedules this timer later, in startTimers.
  if (isPlaying()) scheduleTimer(observers_.back());
  return TimeObserverToken{observers_.back().id};
}

void Player::removeTimeObserver(TimeObserverToken token) {
  // An unknown token matches nothing and changes nothing. A tick of an erased observer finds no
  // entry and returns.
  std::erase_if(observers_, [&](const TimeObserver& observer) { return observer.id == token.id; });
}

std::optional<Duration> Player::itemDuration() const {
  if (!item_ || !item_->duration().isNumeric()) return std::nullopt;
  return std::max(durationFromSeconds(item_->duration().seconds()), Duration{0});
}

void Player::advancePosition() {
  if (!positionUpdatedAt_ || !item_) return;
  const MonotonicTime now = loop_.now();
  // Two seconds of clock at rate 1 add 2 s. The result is capped at the duration, so the position
  // never passes the end.
  Duration position = item_->position_ + durationFromSeconds(secondsFromDuration(now - *positionUpdatedAt_) * rate_);
  if (const auto duration = itemDuration()) position = std::min(position, *duration);
  item_->position_ = position;
  // Moving the mark to now keeps the next call from counting the same time twice.
  positionUpdatedAt_ = now;
}

void Player::updatePlayback() {
  // Paused or waiting: clearing the mark stops time from accruing, and every timer stops.
  if (!isPlaying()) {
    positionUpdatedAt_.reset();
    endTimer_.invalidate();
    stopTimers();
    return;
  }
  // What takes memory first, and the end's timer replaced only once the
  // observers' run: a change that memory does not suffice for leaves the
  // end where it was (the caller puts back what it changed, `play`).
  Timer end;
  // With a duration that is not a number, no end timer is made and the item plays on without end.
  // With a duration of 10 s, a position of 4 s and rate 1, the end comes in 6 s.
  if (const auto duration = itemDuration()) {
    const Duration remaining = std::max(*duration - item_->position_, Duration{0});
    end = Timer::scheduled(loop_, durationFromSeconds(secondsFromDuration(remaining) / rate_), false,
                           [weakSelf = weak_from_this()] {
                             if (const auto self = weakSelf.lock()) self->reachEnd();
                           });
  }
  startTimers();
  // A mark already set by advancePosition is kept; a fresh one is set only when playback is just
  // starting.
  if (!positionUpdatedAt_) positionUpdatedAt_ = loop_.now();
  endTimer_ = std::move(end);
}

void Player::startTimers() {
  for (TimeObserver& observer : observers_) {
    // Only observers without a running timer are scheduled, so a call while playing does not
    // restart their intervals.
    if (!observer.timer.isValid()) scheduleTimer(observer);
  }
}

void Player::stopTimers() {
  for (TimeObserver& observer : observers_) observer.timer.invalidate();
}

void Player::scheduleTimer(TimeObserver& observer) {
  observer.timer =
      Timer::scheduled(*observer.loop, observer.interval, true, [weakSelf = weak_from_this(), id = observer.id] {
        const auto self = weakSelf.lock();
        if (!self) return;
        const auto found = std::find_if(self->observers_.begin(), self->observers_.end(),
                                        [id](const TimeObserver& entry) { return entry.id == id; });
        if (found == self->observers_.end()) return;
        // The position is brought up to the clock first, so the block sees the time of this tick.
        self->advancePosition();
        // The block may remove its own observer: keep it alive while it runs.
        const auto block = found->block;
        (*block)(self->currentTime());
      });
}

void Player::reachEnd() {
  advancePosition();
  // The item is held before any state changes, so the notification names the item that ended.
  const std::shared_ptr<PlayerItem> item = item_;
  // The position snaps to the exact duration, whatever advancePosition left it at.
  if (const auto duration = itemDuration()) item->position_ = *duration;
  // A rate of 0 makes updatePlayback stop every timer before the notification is posted.
  rate_ = 0;
  updatePlayback();
  NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification, item);
}

}  // namespace QuorvelAds
