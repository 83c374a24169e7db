// TargetAction: an action of a control or a gesture recogniser: a member
// function called on a target that is held weakly, as the platform's
// target-action pairs are. Once the target is gone the action does nothing.
#pragma once

#include <functional>
#include <memory>

namespace QuorvelAds {

template <class Sender>
class TargetAction {
 public:
  template <class Target>
  TargetAction(const std::shared_ptr<Target>& target, void (Target::*action)(Sender&))
      : target_(target), invoke_([action](void* object, Sender& sender) {
          (static_cast<Target*>(object)->*action)(sender);
        }) {}

  // Calls the action while the target lives; says whether it did.
  bool send(Sender& sender) const {
    const std::shared_ptr<void> target = target_.lock();
    if (!target) return false;
    invoke_(target.get(), sender);
    return true;
  }

 private:
  std::weak_ptr<void> target_;
  std::function<void(void*, Sender&)> invoke_;
};

}  // namespace QuorvelAds
