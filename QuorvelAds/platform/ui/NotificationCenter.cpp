#include "QuorvelAds/platform/ui/NotificationCenter.h"

#include <algorithm>

namespace QuorvelAds {

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* const center = new NotificationCenter;
  return *center;
}

NotificationObservation NotificationCenter::addObserver(std::string name, std::function<void()> callback) {
  return addObserver(std::move(name), [callback = std::move(callback)](const Notification&) { callback(); });
}

NotificationObservation NotificationCenter::addObserver(std::string name,
                                                        std::function<void(const Notification&)> callback) {
  auto observer = std::make_shared<Observer>(Observer{std::move(name), std::move(callback)});
  observers_.push_back(observer);
  return NotificationObservation(std::move(observer));
}

void NotificationCenter::post(std::string_view name, std::shared_ptr<void> object) {
  const Notification notification{name, std::move(object)};
  // Callbacks may add or end observations: the list keeps its order and its
  // ended entries until the outermost post is over, so a walk by position
  // sees each observation of the start once, and skips the ended ones.
  struct Posting {
    NotificationCenter& center;
    explicit Posting(NotificationCenter& posting) : center(posting) { ++center.posting_; }
    ~Posting() {
      if (--center.posting_ == 0) center.forgetEnded();
    }
  } posting(*this);
  const std::size_t count = observers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::shared_ptr<Observer> observer = observers_[i];
    if (observer->active && observer->name == name) observer->callback(notification);
  }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(observers_.begin(), observers_.end(), [name](const auto& observer) {
    return observer->active && observer->name == name;
  }));
}

void NotificationCenter::forgetEnded() {
  // One at a time, each released once the list is whole again: what its
  // callback holds may add, end or post observations as it goes.
  while (true) {
    const auto ended =
        std::find_if(observers_.begin(), observers_.end(), [](const auto& entry) { return !entry->active; });
    if (ended == observers_.end()) return;
    const std::shared_ptr<Observer> released = std::move(*ended);
    observers_.erase(ended);
  }
}

void NotificationCenter::remove(const std::shared_ptr<Observer>& observer) {
  observer->active = false;
  if (posting_ == 0) std::erase(observers_, observer);
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
  if (this != &other) {
    reset();
    observer_ = std::move(other.observer_);
  }
  return *this;
}

void NotificationObservation::reset() {
  if (!observer_) return;
  NotificationCenter::defaultCenter().remove(observer_);
  observer_.reset();
}

}  // namespace QuorvelAds
