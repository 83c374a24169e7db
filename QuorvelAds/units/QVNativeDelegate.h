// QVNativeDelegate: what a host hears from its native unit QVNative. The host
// implements it and hands it to the unit, which keeps it weakly: the host
// keeps its delegate alive, and once the delegate is gone nothing more is
// sent.
//
// Every callback comes on the main thread. Callbacks borrow the unit as
// `QVNative&`: the host already owns its unit (a shared_ptr of its own), so
// the callback does not hand out ownership, and it can never be null. The SDK
// holds the unit for the length of each call, so the host may release its unit
// inside a callback: the ad ends (QVNative.h) once the SDK's step that made
// the callback is over (a click under way still ends with its callbacks, the
// App Store sheet's will-show and did-click), and no callback follows. A
// requestAd from inside a callback does nothing (only the first call acts);
// renderAd draws the loaded ad; without one it fails the unit
// (qvNativeDidFailToDisplay), and after a failure it is only written to the
// SDK's log.
//
// An exception that leaves a callback is the host's: it leaves the SDK call
// the callback came in, or the main run loop's run() that the host runs,
// once the SDK's own step that called the callback has run whole (the
// impression's URLs and view-through impression, a click's link or App
// Store sheet and its tracking URLs), and the callbacks that follow in that
// step still come (did-click after a will-leave-application or a modal
// will-show that threw; a second exception of the step leaves run() at the
// loop's next turn). The impression callback counts the ad as displayed
// whatever it throws: the impression comes once. Asked at a click, the
// presenter comes before anything of the click changes: a
// qvNativeViewControllerForPresentingModalView that throws drops the click
// whole. An exception is never answered with another outcome (a
// did-fail-to-load after the did-load, a second one).
//
// Why a load or a showing failed: the host never receives the error itself;
// the SDK's log (stderr) has an error line for it, "Error <reason>,
// <message>", naming the unit ("[<ad unit ID>]" before the message). The
// message shows as "<private>" unless the process runs with
// QUORVEL_LOG_PRIVATE_DATA=1 in its environment.
//
// The pure methods are the ones every host implements. The others do nothing
// (or give no controller) unless overridden, and not overriding them is how a
// host declines them.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class QVNative;
class ViewController;

class QUORVEL_EXPORT QVNativeDelegate {
 public:
  virtual ~QVNativeDelegate() = default;

  // An ad was loaded and prepared: the unit is ready.
  virtual void qvNativeDidLoad(QVNative& native) = 0;
  // The load failed; the SDK's log has the reason.
  virtual void qvNativeDidFailToLoad(QVNative& native) = 0;
  // The App Store sheet is coming up (its presentation has begun), and has.
  // Every will-show is answered by one did-hide, whoever takes the sheet
  // down.
  virtual void qvNativeModalWillShow(QVNative& native) = 0;
  virtual void qvNativeModalDidShow(QVNative& native) = 0;
  // The sheet is about to go, and has gone.
  virtual void qvNativeModalWillHide(QVNative& native) = 0;
  virtual void qvNativeModalDidHide(QVNative& native) = 0;
  // The ad's views were first seen on screen; its impression URLs were sent.
  virtual void qvNativeImpressionDidTrigger(QVNative& native) = 0;
  virtual void qvNativeClickDidTrigger(QVNative& native) = 0;

  // A click is about to open a URL outside the app.
  virtual void qvNativeWillLeaveApplication(QVNative& /*native*/) {}
  // A loaded ad expired, or an operation found no ad; the SDK's log has the
  // reason. Once: after a failed load, or after this, an operation that
  // finds no ad is only written to the log.
  virtual void qvNativeDidFailToDisplay(QVNative& /*native*/) {}
  // Asked at each click: the controller to present the App Store sheet from.
  // Without one (null, the default) every click opens its URL outside the app.
  virtual std::shared_ptr<ViewController> qvNativeViewControllerForPresentingModalView(QVNative& /*native*/) {
    return nullptr;
  }
};

}  // namespace QuorvelAds
