// QVInterstitialDelegate: what a host hears from its interstitial unit
// QVInterstitial. The host implements it and hands it to the unit, which
// keeps it weakly: the host keeps its delegate alive, and once the delegate is
// gone nothing more is sent.
//
// Every callback comes on the main thread. Callbacks borrow the unit as
// `QVInterstitial&`: the host already owns its unit (a shared_ptr of its own),
// so the callback does not hand out ownership, and it can never be null.
//
// Releasing the unit: the SDK holds the unit for the length of each call, so
// the host may release its unit inside a callback. Once showAdWith has put
// the ad on screen the host may let its unit go at any time: the ad keeps
// working until it is closed (its impression, countdown, reward and close,
// and their callbacks while this delegate lives), and the unit goes with it.
//
// Calls from inside a callback: the host may call its unit (showAdWith,
// requestAd) or let it go from inside any callback. The unit has settled
// before it calls. A show from inside did-load shows the ad. One from inside
// will-show, or from a later callback of the show, is refused with a line
// in the SDK's log: while the ad is up or coming up as showing
// (showInterstitialCalledWhileShowing), and the ad shows on and closes as
// usual; once its display has failed or it has gone as not ready
// (showInterstitialCalledBeforeReady). A requestAd after the first does
// nothing. A refused call changes nothing else: no callback, no second
// outcome.
//
// Exceptions: one that leaves a callback is the host's. The SDK lets it
// pass, untouched, out of the SDK call the callback came in (will-show
// inside showAdWith, did-load inside the main run loop's turn) and so out of
// the main run loop's run() that the host runs, once the SDK's own step
// that called the callback has run whole: its tracking, the ad's
// impression and view-through impression, the link or App Store sheet of a
// click, the unit's state, the screen's close. The callbacks that follow
// in that step still come, so that what the host heard stays true:
// did-show after an impression that threw, did-click after a
// will-leave-application, did-fail-to-display and did-hide after a
// will-hide. A second exception of the same step leaves run() at the
// loop's next turn. Will-show comes before anything of the show changes:
// one that throws leaves the unit as it was (QVInterstitial.h). The SDK
// never answers an exception with another outcome: no did-fail-to-load
// after a did-load, no second one, no did-fail-to-display, and nothing is
// reported to the ad server for it.
//
// Why a load or a showing failed: the host never receives the error itself;
// the SDK's log (stderr) has an error line for it, "Error <reason>,
// <message>", naming the unit ("[<ad unit ID>]" before the message). The
// message shows as "<private>" unless the process runs with
// QUORVEL_LOG_PRIVATE_DATA=1 in its environment.
//
// The order a host hears for one ad:
// - did-load, or did-fail-to-load: exactly one for the unit's load.
// - A show: will-show, then did-show once the ad's screen is up; the
//   impression's place among them depends on the ad's kind:
//   - an HTML page or a VAST video counts its impression once, when the ad
//     starts: when its screen is up and its page has loaded (its video is
//     ready for display). A page or video ready by the time the screen is
//     up starts with it, and its impression comes just before did-show:
//     will-show, impression, did-show. One ready later: will-show, did-show,
//     and the impression when it is ready.
//   - a unified HTML page reports its impression itself: each report is one
//     impression callback. A page reports it once told that it is viewable,
//     which it is told when the screen is up at the earliest; its report
//     comes on a later turn of the main run loop, after did-show.
//   While the screen is up: clicks (and will-leave-application when one
//   opens a URL outside the app), and for a rewarded ad will-reward-user,
//   once: for an HTML or video ad when its reward delay has run on screen
//   from its start, so after did-show and the impression (a video that ends
//   first earns it at its end); for a unified ad when its page grants it.
//   Then will-hide and did-hide when it is closed; an ad closed while its
//   screen is still coming up (its page asks to close) gives will-hide at
//   once, then did-show and did-hide when the screen is up. While the app
//   is in the background (shown there, or gone there since) the ad stands
//   still: it starts on the app's return (did-show still comes when the
//   screen is up), and its clocks and video wait for it.
// - A dismissal of the ad's screen that the host asks for itself (the
//   dismiss of its presenter, of the ad's controller, or of a screen the
//   presenter is over, as a game's pause logic may do; also from inside one
//   of the ad's callbacks) closes the ad as its close does: will-hide at
//   once, inside that dismiss, and did-hide when the dismissal ends (with its
//   completions). The ad's clocks stop with will-hide (no reward comes
//   later), and the unit is done: a later showAdWith is refused as not ready
//   (showInterstitialCalledBeforeReady). Dismissed from inside the
//   impression that comes before did-show, or while the screen is still
//   coming up: will-hide, then did-show and did-hide. A dismissal during the
//   ad's own close, or a close during the host's dismissal, adds nothing:
//   one will-hide, one did-hide. A screen of the host's in that dismissal
//   whose viewWillDisappear throws leaves the close whole: the exception
//   leaves the host's dismiss after will-hide.
// - A display that fails once its screen is up, or while the screen is
//   still coming up (a video that cannot play, a page that gives up, a
//   creative that never gets ready): will-hide, did-fail-to-display, then
//   did-hide. When the screen was still coming up, no did-show comes at all.
// - A presenter that cannot present the ad (it presents another screen
//   already, such as the game's menu, or its view is in no window), or a
//   presentation that runs out of memory: the display fails at once,
//   inside showAdWith: will-show, will-hide, did-fail-to-display, did-hide
//   ("Error unexpectedViewError" in the log).
// - A show the unit refuses before it begins (the app cannot turn to the
//   ad's orientation): did-fail-to-display alone, without will-show. A show
//   before the ad is ready, or while it shows, is only reported to the log.
// - An ad that expires before it counted as seen (its impression):
//   did-fail-to-display. One on screen then, or coming up, or waiting there
//   for the app's return, goes: will-hide, did-fail-to-display, did-hide.
//   The impression stops the expiry: a seen ad stays until it is closed.
// One did-fail-to-display per show, and nothing after it counts: no
// did-show, no impression, no reward, no second did-fail-to-display. After
// did-fail-to-display the unit is no longer ready, also when the presenter
// could not present it: the next ad needs a new unit.
//
// The pure methods are the ones every host implements. The others do nothing
// unless overridden, and not overriding them is how a host declines them:
// `qvInterstitialWillLeaveApplication` and `qvInterstitialDidFailToDisplay`
// then pass silently.
#pragma once

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class QVInterstitial;

class QUORVEL_EXPORT QVInterstitialDelegate {
 public:
  virtual ~QVInterstitialDelegate() = default;

  // An ad was loaded and prepared: the unit is ready to show it.
  virtual void qvInterstitialDidLoad(QVInterstitial& interstitial) = 0;
  // The load failed or the ad was unusable; the SDK's log has the reason.
  virtual void qvInterstitialDidFailToLoad(QVInterstitial& interstitial) = 0;
  // The ad's screen is about to be presented, and has been.
  virtual void qvInterstitialWillShow(QVInterstitial& interstitial) = 0;
  virtual void qvInterstitialDidShow(QVInterstitial& interstitial) = 0;
  // The ad's screen is about to be dismissed, and has been.
  virtual void qvInterstitialWillHide(QVInterstitial& interstitial) = 0;
  virtual void qvInterstitialDidHide(QVInterstitial& interstitial) = 0;
  // The creative counts as seen; its impression URLs were sent.
  virtual void qvInterstitialImpressionDidTrigger(QVInterstitial& interstitial) = 0;
  virtual void qvInterstitialClickDidTrigger(QVInterstitial& interstitial) = 0;
  // A rewarded ad has earned its reward.
  virtual void qvInterstitialWillRewardUser(QVInterstitial& interstitial) = 0;

  // A click is about to open a URL outside the app.
  virtual void qvInterstitialWillLeaveApplication(QVInterstitial& /*interstitial*/) {}
  // A loaded ad cannot be shown (it expired, its presenter could not present
  // it, or showing it failed), or it stopped while being shown; the SDK's log
  // has the reason. Once per show; nothing of the ad counts afterwards.
  virtual void qvInterstitialDidFailToDisplay(QVInterstitial& /*interstitial*/) {}
};

}  // namespace QuorvelAds
