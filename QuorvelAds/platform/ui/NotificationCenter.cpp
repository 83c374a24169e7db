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
  // Callbacks may add or end observations: walk a copy, skipping ended ones.
  std::vector<std::shared_ptr<Observer>> called;
  std::copy_if(observers_.begin(), observers_.end(), std::back_inserter(called),
               [name](const std::shared_ptr<Observer>& observer) { return observer->name == name; });
  for (const auto& observer : called) {
    if (observer->active) observer->callback(notification);
  }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(observers_.begin(), observers_.end(),
                                                [name](const auto& observer) { return observer->name == name; }));
}

void NotificationCenter::remove(const std::shared_ptr<Observer>& observer) {
  observer->active = false;
  std::erase(observers_, observer);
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
