// AdUnitLifecycleDelegate: an ad unit as its AdUnitLifecycle sees it: the
// steps of loading in which the units differ, and the host's callbacks of
// its load. The unit is also the delegate of the click handler its lifecycle
// builds. Every call comes on the main thread.
#pragma once

#include <optional>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/ClickHandlerDelegate.h"

namespace QuorvelAds {

class AdUnitLifecycleDelegate : public ClickHandlerDelegate {
 public:
  // The slot an ad request asks for; asked only when there is no bid payload.
  virtual Size adSlotSize() const = 0;
  // Builds what the unit shows `ad` with (its controller or view), once the
  // expiry timer runs; an error fails the load.
  virtual std::optional<Tolvar_Error> prepareAd(const Ad& ad) = 0;

  // The host's callbacks (sendToDelegate): did-load, did-fail-to-load, and
  // did-fail-to-display if it implements it.
  virtual void notifyDidLoad() = 0;
  virtual void notifyDidFailToLoad() = 0;
  virtual void notifyDidFailToDisplay() = 0;
};

}  // namespace QuorvelAds
