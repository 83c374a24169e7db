#include "QuorvelAds/presentation/fullscreen/RewardWarningAlert.h"

#include <utility>

#include "QuorvelAds/platform/ui/SDKViewController.h"

namespace QuorvelAds {

std::shared_ptr<AlertController> makeRewardWarningAlert(const Tolvar_AdResponse_Reward& reward,
                                                        std::function<void()> closeAction,
                                                        std::function<void()> continueAction) {
  auto alert =
      std::make_shared<AlertController>(reward.warningTitle(), reward.warningMessage(), AlertController::Style::alert);
  markAsSDKController(*alert);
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
