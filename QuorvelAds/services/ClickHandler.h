// ClickHandler: what a click on a loaded ad does. Each loaded ad has one,
// built when the ad arrives; it preloads the advertised app's App Store
// product sheet (ProductSheet) with the ad's attribution data
// (storeProductParameters). A click shows that sheet over the presenter the
// unit passes, pinging the click URL in the background, or, when there is
// no usable sheet, opens the click URL outside the app. The handler tells its
// owner (ClickHandlerDelegate, held weakly) what happens.
//
// Click, in order:
// - a URL whose scheme is javascript, file or data (in any case) is refused,
//   whichever ad it comes from: clickthroughFailed (the URL's text) is
//   logged, and nothing is fetched, presented or opened;
// - no sheet, no presenter, a presenter that cannot present now (it presents
//   another controller, or its view is not in a window), or the sheet
//   already up: the URL is opened;
// - the product failed to load: the failure is logged (it stays stored) and
//   the URL is opened;
// - otherwise the sheet is presented. What the click needs later is made
//   first, the click URL's request (TrackingRequest.h), the sheet's
//   fall-back (a timer resting until it is due) and the presentation's
//   completion: a click that memory does not suffice for is
//   dropped there whole, having changed nothing. A presentation that memory
//   does not suffice for changes nothing either, and the URL is opened, as
//   where no sheet can come up. Once the presentation has begun, the click
//   URL is fetched (the answer is ignored): a first-party GET
//   (HTTPClient::getFirstParty) when its host is one of the ad server's
//   click hosts (isOnClickHost, ClickHosts.h: the ad server's click URL), a
//   third-party one otherwise (a creative's own click-through URL); then
//   modalWillShow, last, so that the owner hears it only of a sheet on its
//   way up. When the presentation completes, modalDidShow, and then: a
//   product that failed meanwhile is logged and the URL opened, the sheet
//   staying up; a loaded product gives the load-time metric 0; a product
//   still loading gets kFallbackDelay of time with the app active, which
//   the fall-back starts counting then (taking no memory): if it has still
//   not loaded by then and the sheet is still up from that click, the sheet
//   is taken down (modalWillHide, then modalDidHide when the dismissal
//   completes) and the URL opened; a dismissal that memory does not suffice
//   for is tried again every kFallbackDelay until one is taken. A product
//   that loads within those seconds leaves the sheet up, and nothing is
//   opened. While the app is away the fall-back stands still, as an ad's
//   clocks do, and goes on from where it stood when the app comes back, so
//   that the owner hears nothing while the app is away: a handler with a
//   sheet watches the app's comings and goings from the start (made with
//   the sheet), and pausing and resuming the fall-back take no memory.
// Opening a URL sends willLeaveApplication first, every time, once what the
// open takes has been made (Application::prepareOpen), so that the owner
// hears it only of a URL that opens; when the system refuses it,
// clickthroughFailed (the URL's text) is logged, while the handler and its
// delegate still exist.
// A click is made whole or not at all: one that memory does not suffice for
// throws std::bad_alloc before the owner hears anything of it (will-leave,
// will-show) and having changed nothing the user sees, so that the unit can
// drop it whole, unheard, and the user's next tap clicks again. Once the
// sheet's presentation has begun or the URL's open is made, the click is
// made: nothing of the SDK's stops it short (its GET, made in advance, goes,
// or, refused by memory before it left, goes once memory is back, or is
// named: "A click's tracking request was dropped: out of memory <URL>"). The URL's text, in the log line
// "Handling click: %s" and in these messages, is quoted (QuotedText.h).
// The user's close control (productViewControllerDidFinish) takes the sheet
// down, animated. A sheet that is not up, or already going, ignores it.
// Whoever dismisses the sheet (the user's close, the fall-back, the host's
// own dismissal of the sheet or of the controller it is presented over, the
// close of the interstitial it covers), the sheet ends the same way, once:
// modalWillHide as its dismissal starts (inside the host's dismiss, when it
// is the host's), then modalDidHide when that dismissal has ended, once the
// sheet is no longer presented (a click from inside it brings the sheet up
// again); a second dismissal that takes the sheet during the first (the
// user's close and the host's dismissal together) joins it and sends
// nothing more. A dismissal during the presentation gives modalWillHide
// before modalDidShow. From modalWillHide on, the fall-back and the user's
// close do nothing for that presentation. When memory does not suffice to
// await the dismissal's end, modalDidHide comes as the sheet's view leaves
// the screen.
// The delegate's calls that reach the host leave each step whole whatever
// they throw: the sheet's will-show is the click's last call; after its
// did-show and will-hide and the will-leave the sheet still goes, the
// fall-back is still set, the URL still opens, and the first exception goes
// on after them (StepCalls.h). So every modalWillShow is followed by one
// modalDidHide, and neither did-show nor will-hide nor did-hide comes
// without a will-show before it, while the delegate lives.
// The handler goes with its ad's unit, and with it the only one who hears
// that close control: a sheet of its that is still up is taken down then
// (not animated), and no modal callback follows, since its delegate is gone.
//
// Product load: the outcome may come on any thread; it takes effect on the
// main thread. An error becomes productError iosStoreViewError (the error's
// description), a failure without one iosStoreViewProductFailedToLoad
// ("store view controller result was false"); a success sets productLoaded
// and, when a presentation was asked for, reports the milliseconds since
// then as the shared reporter's iosStoreKitLoadTimeMs. Durations are on the
// monotonic clock of the handler's run loop, in whole milliseconds
// (truncated), time away included; the fall-back waits on the main run loop.
//
// Main thread only, apart from the product load's outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/ClickHandlerDelegate.h"
#include "QuorvelAds/services/PausableTimer.h"

namespace QuorvelAds {

class ClickHandler final : public ProductSheetDelegate, public std::enable_shared_from_this<ClickHandler> {
 public:
  // How long a presented sheet may wait for its product, of time with the
  // app active.
  static constexpr Duration kFallbackDelay = std::chrono::seconds(5);

  // `itemID`: the advertised app (the ad's "bundle" read as
  // advertisedAppStoreIdentifier); none gives no sheet, and every click
  // opens its URL. `skAdNetwork`: the ad's record, or the empty default one.
  // Unusable attribution data give no sheet either, and invalidSkanParams is
  // logged at once. `transferOwner`: the ad, whose the click's request is.
  // `adServerClickHosts`: the ad response's valid click hosts. `loop`: the
  // run loop the handler runs on (the main one).
  static std::shared_ptr<ClickHandler> create(std::optional<std::int64_t> itemID, const Tolvar_SKAdNetwork& skAdNetwork,
                                              std::weak_ptr<ClickHandlerDelegate> delegate,
                                              TransferOwner transferOwner = {},
                                              std::span<const std::string> adServerClickHosts = {},
                                              EventLoop& loop = EventLoop::main());

  ClickHandler(const ClickHandler&) = delete;
  ClickHandler& operator=(const ClickHandler&) = delete;
  // Takes its sheet down, if it is up. Main thread.
  ~ClickHandler() override;

  // `presenter`: the controller to present the sheet from; none when the
  // unit has none.
  void handleClick(const URL& url, const std::shared_ptr<ViewController>& presenter);
  void openURL(const URL& url);
  void dismissStoreViewController(ProductSheet& sheet);

  // ProductSheetDelegate: the user closed the sheet.
  void productViewControllerDidFinish(ProductSheet& sheet) override;

  const std::shared_ptr<ProductSheet>& storeViewController() const { return storeViewController_; }
  bool productLoaded() const { return productLoaded_; }
  const std::optional<Tolvar_Error>& productError() const { return productError_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  ClickHandler(PassKey, std::weak_ptr<ClickHandlerDelegate> delegate, TransferOwner transferOwner,
               std::span<const std::string> adServerClickHosts, EventLoop& loop);

 private:
  void loadProduct(DynamicValue::Dictionary parameters);
  // The app's moves pause and resume the fall-back.
  void watchTheApplication();
  void productLoadCompleted(bool loaded, const std::optional<PlatformError>& error);
  void presentationCompleted(const URL& url);
  // The fall-back's turn: takes the sheet down unless its product loaded.
  void fallBack(const URL& url);
  // The product sheet the handler presents, which tells it of the
  // dismissals that take it (defined with the handler).
  class Sheet;
  // From the sheet's viewWillDisappear: unless it is leaving already, joins
  // the dismissal under way that takes it, then modalWillHide.
  void sheetLeaves(ProductSheet& sheet, bool animated);
  // From the sheet's viewDidDisappear: sheetLeaves for a dismissal it heard
  // nothing of, and modalDidHide when its end could not be awaited.
  void sheetDisappeared(ProductSheet& sheet, bool animated);
  // The dismissal that took the sheet has ended: modalDidHide.
  void sheetGone();
  // clickthroughFailed with the URL's text (quoted).
  void reportClickFailed(const URL& url);
  template <class Call>
  void tellDelegate(Call call);

  std::shared_ptr<ProductSheet> storeViewController_;
  bool productLoaded_ = false;
  std::optional<Tolvar_Error> productError_;
  // When the sheet was last asked to be presented.
  std::optional<MonotonicTime> vcPresentTime_;
  // The fall-back of the last presentation, made with its click: resting
  // until the presentation completes with its product still loading, then
  // running while the app is active and paused while it is away; none once
  // it has acted or the sheet is leaving.
  std::shared_ptr<PausableTimer> fallback_;
  // The app's background and foreground notifications, from the sheet's
  // making; they end with the handler.
  NotificationObservation appWentAway_;
  NotificationObservation appCameBack_;
  // The sheet as the owner hears of it: down; up, presented by a click; and
  // leaving, from modalWillHide to modalDidHide.
  enum class SheetState { down, up, leaving };
  SheetState sheetState_ = SheetState::down;
  // The dismissal's end could not be awaited: modalDidHide comes with the
  // sheet's viewDidDisappear.
  bool hidesAtDisappearance_ = false;
  std::weak_ptr<ClickHandlerDelegate> delegate_;
  EventLoop& loop_;
  HTTPClient httpClient_;
  const std::vector<std::string> adServerClickHosts_;
};

}  // namespace QuorvelAds
