#include "QuorvelAds/platform/ui/AlertController.h"

#include <algorithm>

#include "QuorvelAds/platform/ui/SDKViewController.h"

namespace QuorvelAds {

bool AlertController::pressAction(std::string_view title) {
  if (!presentingViewController() || isBeingPresented() || isBeingDismissed()) return false;
  const auto action =
      std::find_if(actions_.begin(), actions_.end(), [title](const Action& candidate) { return candidate.title == title; });
  if (action == actions_.end()) return false;
  // Pressed from before the alert hears of its dismissal; a dismissal that
  // ran out of memory before it was taken leaves the alert as it was.
  actionPressed_ = true;
  try {
    // The handler is the code of whoever made the alert.
    if (isMarkedAsSDKController(*this)) {
      dismissForSDK(*this, true, action->handler);
    } else {
      dismiss(true, action->handler);
    }
  } catch (...) {
    if (!isBeingDismissed()) actionPressed_ = false;
    throw;
  }
  return true;
}

}  // namespace QuorvelAds
