// NotificationCenter (headless): the process's notification centre, through
// which the application tells whoever listens that it went to the
// background or is coming back (Application.h), and a player that an item
// played to its end (media/PlayerItem.h). A post may name its sender (the
// notification's object); observers that care read it from the notification.
//
// An observation belongs to its owner: `addObserver` gives a handle that the
// owner keeps as a member; destroying the handle (and so the owner) ends the
// observation, and a callback that ended is never called again, even during
// a post that has already begun. Main thread only, like the platform's
// application notifications.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvelAds {

class NotificationObservation;

struct Notification {
  std::string_view name;
  // The sender, when the post names one.
  std::shared_ptr<void> object;
};

class NotificationCenter {
 public:
  // The process's centre, created on first use and never destroyed.
  static NotificationCenter& defaultCenter();

  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Calls `callback` at every post of `name` for as long as the returned
  // handle lives.
  [[nodiscard]] NotificationObservation addObserver(std::string name, std::function<void()> callback);
  [[nodiscard]] NotificationObservation addObserver(std::string name,
                                                    std::function<void(const Notification&)> callback);

  // Calls the observers of `name`, in the order they were added (not those
  // added during the post). Takes no memory, as the system's delivery of
  // its notifications takes none of the app's.
  void post(std::string_view name, std::shared_ptr<void> object = nullptr);

  // How many observations of `name` are alive.
  std::size_t observerCount(std::string_view name) const;

 private:
  friend class NotificationObservation;
  struct Observer {
    std::string name;
    std::function<void(const Notification&)> callback;
    bool active = true;
  };

  NotificationCenter() = default;
  void remove(const std::shared_ptr<Observer>& observer);
  // Takes the observations that ended during posts out of the list.
  void forgetEnded();

  std::vector<std::shared_ptr<Observer>> observers_;
  // Posts under way: observations ended meanwhile leave the list after them.
  int posting_ = 0;
};

// The handle of one observation: move-only; destroying or resetting it ends
// the observation.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(NotificationObservation&& other) noexcept = default;
  NotificationObservation& operator=(NotificationObservation&& other) noexcept;
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;
  ~NotificationObservation() { reset(); }

  void reset();

 private:
  friend class NotificationCenter;
  explicit NotificationObservation(std::shared_ptr<NotificationCenter::Observer> observer)
      : observer_(std::move(observer)) {}

  std::shared_ptr<NotificationCenter::Observer> observer_;
};

}  // namespace QuorvelAds
