// NativeRendererDelegate: how a NativeRenderer reaches the native unit that
// made it: it hands the failures of the ad's images to the unit's reporter.
// The renderer holds it weakly and calls it on the main thread only.
#pragma once

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class NativeRendererDelegate {
 public:
  virtual ~NativeRendererDelegate() = default;

  // A failure to record in the unit's reporter.
  virtual void logError(const Tolvar_Error& error) = 0;
};

}  // namespace QuorvelAds
