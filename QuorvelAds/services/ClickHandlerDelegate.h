// ClickHandlerDelegate: what a ClickHandler tells its owner, the ad unit,
// which turns it into its public callbacks and its reports. The handler
// holds its delegate weakly and sends nothing once the delegate is gone.
// Every call comes on the main thread. modalWillShow and
// willLeaveApplication end a click that is made (ClickHandler.h): the
// owner's own work in them drops alone what memory does not suffice for,
// and only the host's code in them may throw.
#pragma once

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class ClickHandlerDelegate {
 public:
  virtual ~ClickHandlerDelegate() = default;

  // A failure to record in the unit's reporter.
  virtual void logError(const Tolvar_Error& error) = 0;
  // The App Store sheet is about to be presented, and has been.
  virtual void modalWillShow() = 0;
  virtual void modalDidShow() = 0;
  // The App Store sheet is about to be dismissed, and has been.
  virtual void modalWillHide() = 0;
  virtual void modalDidHide() = 0;
  // A URL is about to be opened outside the app.
  virtual void willLeaveApplication() = 0;
};

}  // namespace QuorvelAds
