/*
 * Walks from a controller up its chain of presenters and returns the first one that is being
 * dismissed.
 */
#include "QuorvelAds/platform/ui/DismissalUnderWay.h"

namespace QuorvelAds {

std::shared_ptr<ViewController> dismissalTaking(ViewController& controller) {
  std::shared_ptr<ViewController> dismissed = controller.shared_from_this();
  while (dismissed && !dismissed->isBeingDismissed()) dismissed = dismissed->presentingViewController();
  return dismissed;
}

}  // namespace QuorvelAds
