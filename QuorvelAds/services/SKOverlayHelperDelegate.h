// SKOverlayHelperDelegate: what an SKOverlayHelper tells the interstitial
// controller that owns it. The helper holds its delegate weakly and sends
// nothing once it is gone. Every call comes on the main thread.
#pragma once

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/SKOverlayConfig.h"

namespace QuorvelAds {

class SKOverlayHelperDelegate {
 public:
  virtual ~SKOverlayHelperDelegate() = default;

  // `prepare` has stored and converted the configuration.
  virtual void overlayPrepared() = 0;
  // The overlay will start its presentation, and has finished it (with the
  // configuration in force).
  virtual void overlayWillPresent() = 0;
  virtual void overlayDidPresent(const SKOverlayConfig& config) = 0;
  // The overlay will start its dismissal, and has finished it.
  virtual void overlayFinished() = 0;
  virtual void overlayDidDismiss() = 0;
  // The overlay could not be loaded, or `present` found the ad's attribution
  // data unusable (and presented anyway).
  virtual void overlayFailed(const Tolvar_Error& error) = 0;
};

}  // namespace QuorvelAds
