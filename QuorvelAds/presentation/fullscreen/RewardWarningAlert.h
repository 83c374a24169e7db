// The warning a rewarded full-screen ad shows when the user asks to close it
// before the reward is earned: an alert titled with the reward's warning
// title and message, with two actions in this order, each titled with the
// server's text as it is (the SDK adds no text of its own):
//   warning_close     runs `closeAction` once the alert is gone;
//   warning_continue  runs `continueAction` once the alert is gone.
// The caller pauses its ad and presents the alert, animated.
//
// Dismissed by anyone else before the user pressed an action (the host's
// dismissal of the alert, or of a controller it is presented over), the
// alert counts as continued: `continueAction` runs once, when that dismissal
// ends (the user chose neither way out; the ad they were watching goes on,
// and its close asks again). When memory does not suffice to await that
// end, it runs as the alert's view leaves the screen.
#pragma once

#include <functional>
#include <memory>

#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

std::shared_ptr<AlertController> makeRewardWarningAlert(const Tolvar_AdResponse_Reward& reward,
                                                        std::function<void()> closeAction,
                                                        std::function<void()> continueAction);

}  // namespace QuorvelAds
