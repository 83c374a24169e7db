// VASTTrackingDelegate: the owner of a VASTTracking (the player of a VAST
// ad) hears of malformed tracking URLs and failed tracking requests, as SDK
// errors, on the main thread.
#pragma once

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class VASTTrackingDelegate {
 public:
  virtual ~VASTTrackingDelegate() = default;
  virtual void trackingFailed(const Tolvar_Error& error) = 0;
};

}  // namespace QuorvelAds
