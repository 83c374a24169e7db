// StoreOverlayRelay: the App Store overlay of a full-screen ad, as its
// creative's page drives it and sees it. The page asks to prepare, present
// and dismiss the overlay (the requests pass to the ad's SKOverlayHelper,
// made with the relay); the overlay's events come back to the page through
// its HTMLView:
//   preparation succeeded         notifyStoreOverlayPrepared
//   will start its presentation   notifyStoreOverlayWillPresent
//   finished its presentation     notifyStoreOverlayVisible
//   finished its dismissal        notifyStoreOverlayDismissed
//   failed                        notifyStoreOverlayFailed (the error goes to the unit's reporter first)
// The events reach the relay only after `listen` (the controller's ad is on
// screen and ready) and until `close`.
//
// Event trackers: when an overlay finishes presenting while none is active,
// it becomes the active one and, 5 seconds later, each of the creative's
// event trackers is requested once (a GET whose answer is ignored; a text
// that is no URL is reported as skOverlayInvalidEventTrackingURL). Their
// requests are made as the page prepares the overlay (TrackingURLs.h:
// PreparedTrackingURLs), with the configuration the helper keeps, so that
// memory when they fire cannot lose them. The 5 seconds count only while
// the ad is not paused, and once the trackers have been requested a resume
// does not request them again.
//
// Pausing takes the active overlay down (it is to come back at `resume`) and
// keeps it active, so that its dismissal and its return start no new tracker
// clock. Any other dismissal ends the active overlay and its tracker clock.
//
// Everything but preparing and presenting needs feature level 14 (the page
// cannot send those below it). Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewControllerDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/PausableTimer.h"
#include "QuorvelAds/services/SKOverlayHelper.h"
#include "QuorvelAds/services/SKOverlayHelperDelegate.h"

namespace QuorvelAds {

class StoreOverlayRelay final : public SKOverlayHelperDelegate, public std::enable_shared_from_this<StoreOverlayRelay> {
 public:
  // How long an overlay is up before its event trackers are requested.
  static constexpr Duration kEventTrackerDelay = std::chrono::seconds(5);

  // For the ad's `response` (its SKAdNetwork record, or the empty one, and
  // the "bundle" of the advertised app); the event trackers are requested
  // for `owner`, the ad. `page` hears the overlay's events while it lives;
  // `unit` takes the errors.
  static std::shared_ptr<StoreOverlayRelay> create(const Tolvar_AdResponse& response, TransferOwner owner,
                                                   std::weak_ptr<HTMLView> page,
                                                   std::weak_ptr<InterstitialViewControllerDelegate> unit);

  StoreOverlayRelay(const StoreOverlayRelay&) = delete;
  StoreOverlayRelay& operator=(const StoreOverlayRelay&) = delete;

  // The page's requests. A prepare that throws std::bad_alloc leaves the
  // trackers' requests those of the configuration the helper keeps.
  void prepare(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
               const DynamicValue::Dictionary& skParams);
  void present();
  // Takes the overlay down when the helper's overlay is up (or coming up) in
  // the key window's scene.
  void dismiss();

  // The controller's steps: its ad is ready on screen (the overlay's events
  // reach the page from now on); it closes (a visible overlay is taken down,
  // the events stop, and the active overlay ends with its tracker clock); it
  // is paused and resumed.
  void listen();
  void close();
  void pause();
  void resume();

  // SKOverlayHelperDelegate.
  void overlayPrepared() override;
  void overlayWillPresent() override;
  void overlayDidPresent(const SKOverlayConfig& config) override;
  void overlayFinished() override;
  void overlayDidDismiss() override;
  void overlayFailed(const Tolvar_Error& error) override;

  const std::shared_ptr<SKOverlayHelper>& helper() const { return helper_; }
  // An overlay finished presenting and has not been dismissed but by `pause`.
  bool hasActiveSKOverlay() const { return hasActiveSKOverlay_; }
  const std::shared_ptr<PausableTimer>& skOverlayClickTimer() const { return skOverlayClickTimer_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  StoreOverlayRelay(PassKey, const Tolvar_AdResponse& response, TransferOwner owner, std::weak_ptr<HTMLView> page,
                    std::weak_ptr<InterstitialViewControllerDelegate> unit);

 private:
  void startOverlayClickTimer();
  void fireEventTrackers(const PreparedTrackingURLs& requests);
  void logError(const Tolvar_Error& error) const;
  // Tells the page of an overlay event, while the page lives.
  void notifyPage(void (HTMLView::*notify)()) const;

  const std::shared_ptr<SKOverlayHelper> helper_;
  const std::string appIdentifier_;
  const TransferOwner transferOwner_;
  const std::weak_ptr<HTMLView> page_;
  const std::weak_ptr<InterstitialViewControllerDelegate> unit_;
  // The requests of the prepared overlay's event trackers (none before a
  // prepare).
  std::shared_ptr<const PreparedTrackingURLs> eventRequests_;
  bool hasActiveSKOverlay_ = false;
  // `pause` took the active overlay down; `resume` brings it back.
  bool resumeSKOverlay_ = false;
  std::shared_ptr<PausableTimer> skOverlayClickTimer_;
};

}  // namespace QuorvelAds
