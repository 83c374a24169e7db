/*
 * Fails a display by closing the unit's current controller, if it has one, then failing the unit
 * with `error`, and only then telling the host did-fail-to-display.
 */
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h"

#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerProtocol.h"

namespace QuorvelAds {

void InterstitialViewControllerDelegate::failDisplay(const Tolvar_Error& error) {
  if (const std::shared_ptr<InterstitialViewControllerProtocol> current = controller()) current->close();
  fail(error);
  sendToHost(&QVInterstitialDelegate::qvInterstitialDidFailToDisplay);
}

}  // namespace QuorvelAds
