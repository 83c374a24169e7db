// QVBannerDelegate: what a host hears from its banner unit QVBanner and from
// the banner view that unit shows. The host implements it and hands it to the
// unit, which keeps it weakly: the host keeps its delegate alive, and once the
// delegate is gone nothing more is sent.
//
// Every callback comes on the main thread. Callbacks borrow the unit as
// `QVBanner&`: the host already owns its unit (a shared_ptr of its own), so
// the callback does not hand out ownership, and it can never be null. The SDK
// holds the unit for the length of each call, so the host may release its unit
// inside a callback; releasing it ends the ad (QVBanner.h) once the SDK's
// step that made the callback is over: a click under way still ends with
// its callbacks (the App Store sheet's will-show, did-click), then its view
// is closed, its sheet taken down, and no callback follows, modal ones
// included. A requestAd from inside a callback does nothing (only the first
// call acts).
//
// Order, for the one ad of a unit: did-load or did-fail-to-load. After
// did-load, either the ad starts (impression, at most once; then clicks,
// each with its modal callbacks when the App Store sheet comes up) or it
// fails (did-fail-to-display: it expired before it started, or its video
// could not play). did-fail-to-display comes at most once, and nothing after
// it says that the ad shows: no impression, no click. The impression stops
// the expiry, so an ad fails after its impression only when its video stops
// playing (did-fail-to-display after the impression).
//
// An exception that leaves a callback is the host's: it leaves the SDK call
// the callback came in, or the main run loop's run() that the host runs,
// once the SDK's own step that called the callback has run whole (the
// impression's URLs and view-through impression, a click's link or App
// Store sheet), and the callbacks that follow in that step still come
// (did-click after a will-leave-application or a modal will-show that
// threw; a second exception of the step leaves run() at the loop's next
// turn). Asked at a click, the presenter comes before anything of the
// click changes: a qvBannerViewControllerForPresentingModalView that throws
// drops the click whole. An exception is never answered with another
// outcome (a did-fail-to-load after the did-load, a second one).
//
// Why a load or a showing failed: the host never receives the error itself;
// the SDK's log (stderr) has an error line for it, "Error <reason>,
// <message>", naming the unit ("[<ad unit ID>]" before the message). The
// message shows as "<private>" unless the process runs with
// QUORVEL_LOG_PRIVATE_DATA=1 in its environment.
//
// The pure methods are the ones every host implements. The others do nothing
// unless overridden, and not overriding them is how a host declines them:
// `qvBannerWillLeaveApplication` and `qvBannerDidFailToDisplay` then pass
// silently.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelExport.h"

namespace QuorvelAds {

class BannerView;
class QVBanner;
class ViewController;

class QUORVEL_EXPORT QVBannerDelegate {
 public:
  virtual ~QVBannerDelegate() = default;

  // The ad loaded: `view` is the banner view to place in the host's layout.
  virtual void qvBannerDidLoad(QVBanner& banner, std::shared_ptr<BannerView> view) = 0;
  // The request or the handling of its response failed; the SDK's log has
  // the reason.
  virtual void qvBannerDidFailToLoad(QVBanner& banner) = 0;
  // A click needs a controller to present the App Store sheet from; without
  // one (null) the click opens its URL outside the app.
  virtual std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner& banner) = 0;
  // The App Store sheet is coming up: its presentation has begun (the
  // banner view is paused first). Every will-show is answered by one
  // did-hide, whoever takes the sheet down.
  virtual void qvBannerModalWillShow(QVBanner& banner) = 0;
  virtual void qvBannerModalDidShow(QVBanner& banner) = 0;
  // The sheet is about to go (the user closed it, its product did not load
  // in time, or the host dismissed it).
  virtual void qvBannerModalWillHide(QVBanner& banner) = 0;
  // The sheet is gone (the banner view is resumed first).
  virtual void qvBannerModalDidHide(QVBanner& banner) = 0;
  // The impression URLs were requested: once, when the creative has
  // loaded, the view has been on screen and the app is active (a banner
  // that gets there in the background waits for the app's return).
  virtual void qvBannerImpressionDidTrigger(QVBanner& banner) = 0;
  virtual void qvBannerClickDidTrigger(QVBanner& banner) = 0;

  // A click is about to open a URL outside the app.
  virtual void qvBannerWillLeaveApplication(QVBanner& /*banner*/) {}
  // The loaded ad expired before it started, or the banner view could not
  // play its video; the SDK's log has the reason. Once, and the ad's end:
  // it never starts afterwards (see the order above), so the host may take
  // the view out of its layout.
  virtual void qvBannerDidFailToDisplay(QVBanner& /*banner*/) {}
};

}  // namespace QuorvelAds
