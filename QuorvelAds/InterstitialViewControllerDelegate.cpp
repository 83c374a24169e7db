/*
 * Ends a failed display: it closes any current controller, records the failure, then tells the
 * host the display failed.
 */
#include "QuorvelAds/InterstitialViewControllerDelegate.h"

#include "QuorvelAds/InterstitialViewControllerProtocol.h"

namespace QuorvelAds {

void InterstitialViewControllerDelegate::failDisplay(const Tolvar_Error& error) {
  if (const std::shared_ptr<InterstitialViewControllerProtocol> current = controller()) current->close();
  fail(error);
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToDisplay);
}

}  // namespace QuorvelAds
