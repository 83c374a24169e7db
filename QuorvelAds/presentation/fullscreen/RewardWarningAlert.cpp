#include "QuorvelAds/presentation/fullscreen/RewardWarningAlert.h"

#include <utility>

#include "QuorvelAds/platform/ui/DismissalUnderWay.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"

namespace QuorvelAds {
namespace {

// The warning, which hears every dismissal that takes it (RewardWarningAlert.h).
class RewardWarningAlert final : public AlertController {
 public:
  RewardWarningAlert(const Tolvar_AdResponse_Reward& reward, std::function<void()> continueAction)
      : AlertController(reward.warningTitle(), reward.warningMessage(), Style::alert),
        continueAction_(std::move(continueAction)) {
    markAsSDKController(*this);
  }

  void viewWillDisappear(bool animated) override {
    AlertController::viewWillDisappear(animated);
    leaveWithTheDismissal(animated);
  }

  void viewDidDisappear(bool animated) override {
    AlertController::viewDidDisappear(animated);
    // Presented over a controller whose dismissal was under way already, the
    // alert heard no viewWillDisappear.
    leaveWithTheDismissal(animated);
    if (continuesAtDisappearance_) {
      continuesAtDisappearance_ = false;
      continueWatching();
    }
  }

 private:
  void leaveWithTheDismissal(bool animated) {
    // Answered already: by the user, whose action runs once the alert is
    // gone, or by a dismissal heard before.
    if (actionPressed() || answered_) return;
    const DismissalJoined joined =
        joinDismissalUnderWay(*this, animated, "Awaiting the end of a reward warning's dismissal",
                              [alert = weak_from_this()] {
                                // Gone with the ad it warned of, which
                                // closes: nothing goes on.
                                if (const std::shared_ptr<ViewController> shown = alert.lock()) {
                                  static_cast<RewardWarningAlert&>(*shown).continueWatching();
                                }
                              });
    if (joined == DismissalJoined::none) return;
    answered_ = true;
    continuesAtDisappearance_ = joined == DismissalJoined::notAwaited;
  }

  void continueWatching() const {
    if (continueAction_) continueAction_();
  }

  const std::function<void()> continueAction_;
  bool answered_ = false;
  // The dismissal's end could not be awaited: `continueAction_` runs with
  // viewDidDisappear.
  bool continuesAtDisappearance_ = false;
};

}  // namespace

std::shared_ptr<AlertController> makeRewardWarningAlert(const Tolvar_AdResponse_Reward& reward,
                                                        std::function<void()> closeAction,
                                                        std::function<void()> continueAction) {
  auto alert = std::make_shared<RewardWarningAlert>(reward, continueAction);
  alert->addAction({reward.warningClose(), AlertController::Action::Style::normal, std::move(closeAction)});
  // Pressing an action dismisses the alert; continuing asks for that
  // dismissal once more (animated), which completes at once when it is
  // over, and goes on only then.
  alert->addAction({reward.warningContinue(), AlertController::Action::Style::normal,
                    [weakAlert = std::weak_ptr<AlertController>(alert), continueAction = std::move(continueAction)] {
                      if (const std::shared_ptr<AlertController> shown = weakAlert.lock()) {
                        dismissForSDK(*shown, true, continueAction);
                      } else if (continueAction) {
                        continueAction();
                      }
                    }});
  return alert;
}

}  // namespace QuorvelAds
