/*
 * Stands between a full-screen page and its SKOverlayHelper. The page's calls go to the helper,
 * and the helper's delegate events go back to the page. The relay holds the page and the unit
 * weakly, so either can go away without breaking it. Three pieces of state decide when the event
 * trackers fire: the prepared requests, the active-overlay flag and the pause flag. They fire only
 * once `listen` has made the relay the helper's delegate. After `close` clears that delegate,
 * nothing more is heard.
 */
#include "QuorvelAds/presentation/fullscreen/StoreOverlayRelay.h"

#include <functional>
#include <optional>
#include <utility>

#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"

namespace QuorvelAds {
namespace {

// Only `listen`, `close`, `pause` and `resume` check this gate. Prepare, present and dismiss go to
// the helper at any level.
bool overlaysAvailable() { return FeatureLevel::isAtLeast(14); }

}  // namespace

std::shared_ptr<StoreOverlayRelay> StoreOverlayRelay::create(const Tolvar_AdResponse& response, TransferOwner owner,
                                                             std::weak_ptr<HTMLView> page,
                                                             std::weak_ptr<InterstitialViewControllerDelegate> unit) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // PassKey keeps construction to this function, so each relay is owned by a shared_ptr and
  // `weak_from_this` works in `listen` and in the timer.
  return std::make_shared<StoreOverlayRelay>(PassKey(), response, owner, std::move(page), std::move(unit));
}

StoreOverlayRelay::StoreOverlayRelay(PassKey, const Tolvar_AdResponse& response, TransferOwner owner,
                                     std::weak_ptr<HTMLView> page,
                                     std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : helper_(SKOverlayHelper::create(response.skAdNetwork())),
      appIdentifier_(response.bundle()),
      transferOwner_(owner),
      page_(std::move(page)),
      unit_(std::move(unit)) {}

void StoreOverlayRelay::prepare(bool dismissible, StoreOverlayPosition position,
                                std::vector<std::string> eventTrackers, const DynamicValue::Dictionary& skParams) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The requests are built before the helper sees the trackers. They are adopted only when the
  // helper ends up keeping exactly these trackers.
  auto requests = std::make_shared<const PreparedTrackingURLs>(eventTrackers, transferOwner_, TrackingKind::event,
                                                               "An App Store overlay's event tracking request");
  // The requests go with the configuration the helper keeps: also when the
  // page's notice of it throws once it is kept.
  const auto keepWithConfiguration = [&] {
    // If the helper refused this configuration or kept an earlier one, the earlier requests stay.
    // That way the timer fires the trackers of the overlay actually prepared.
    if (helper_->overlayConfig().eventTrackers == eventTrackers) eventRequests_ = std::move(requests);
  };
  try {
    helper_->prepare(dismissible, position, eventTrackers, skParams);
  } catch (...) {
    // The helper may have kept the configuration before it threw, so the check runs before the
    // exception goes on.
    keepWithConfiguration();
    throw;
  }
  keepWithConfiguration();
}

void StoreOverlayRelay::present() {
  QUORVEL_ASSERT_MAIN_THREAD();
  helper_->present(appIdentifier_);
}

void StoreOverlayRelay::dismiss() {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<Window> window = keyWindow();
  // Does nothing without a key window or scene, or when the helper's overlay is not visible.
  if (!window || !window->windowScene() || !helper_->isOverlayVisible()) return;
  // The helper is marked hidden before the scene's overlay is dismissed.
  helper_->setOverlayVisible(false);
  StoreOverlay::dismissOverlay(window->windowScene());
}

void StoreOverlayRelay::listen() {
  if (overlaysAvailable()) helper_->setDelegate(weak_from_this());
}

void StoreOverlayRelay::close() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!overlaysAvailable()) return;
  dismiss();
  // With the delegate cleared, overlayFinished is no longer heard, so the active flag and the
  // timer are ended here instead.
  helper_->setDelegate({});
  // The overlay's own dismissal is no longer heard: its trackers end here.
  hasActiveSKOverlay_ = false;
  if (skOverlayClickTimer_) skOverlayClickTimer_->stop();
}

void StoreOverlayRelay::pause() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!overlaysAvailable()) return;
  // The timer pauses rather than stops, so the 5 seconds already counted are kept.
  if (skOverlayClickTimer_) skOverlayClickTimer_->pause();
  if (hasActiveSKOverlay_) {
    // Set before the dismissal, so that the overlayFinished it causes keeps the overlay active.
    resumeSKOverlay_ = true;
    dismiss();
  }
}

void StoreOverlayRelay::resume() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!overlaysAvailable()) return;
  if (skOverlayClickTimer_) skOverlayClickTimer_->resume();
  if (hasActiveSKOverlay_) {
    // Cleared before presenting again. Example: pause then resume; overlayDidPresent finds the
    // overlay still active and starts no second timer.
    resumeSKOverlay_ = false;
    present();
  }
}

void StoreOverlayRelay::overlayPrepared() {
  QUORVEL_ASSERT_MAIN_THREAD();
  notifyPage(&HTMLView::notifyStoreOverlayPrepared);
}

void StoreOverlayRelay::overlayWillPresent() {
  QUORVEL_ASSERT_MAIN_THREAD();
  notifyPage(&HTMLView::notifyStoreOverlayWillPresent);
}

void StoreOverlayRelay::overlayDidPresent(const SKOverlayConfig& /*config*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  notifyPage(&HTMLView::notifyStoreOverlayVisible);
  // An overlay that comes back after a pause is still the active one.
  if (hasActiveSKOverlay_) return;
  hasActiveSKOverlay_ = true;
  // The tracker clock starts only on the first presentation of an active overlay.
  startOverlayClickTimer();
}

void StoreOverlayRelay::overlayFinished() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Taken down by `pause`: it stays active and comes back at `resume`.
  if (resumeSKOverlay_) return;
  hasActiveSKOverlay_ = false;
  // The timer is stopped, not rested, so an overlay that ends before 5 seconds fires no trackers.
  if (skOverlayClickTimer_) skOverlayClickTimer_->stop();
}

void StoreOverlayRelay::overlayDidDismiss() {
  QUORVEL_ASSERT_MAIN_THREAD();
  notifyPage(&HTMLView::notifyStoreOverlayDismissed);
}

void StoreOverlayRelay::overlayFailed(const Tolvar_Error& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  logError(error);
  notifyPage(&HTMLView::notifyStoreOverlayFailed);
}

void StoreOverlayRelay::startOverlayClickTimer() {
  // With no prepare, or with an empty tracker list, no timer is made.
  if (!eventRequests_ || eventRequests_->empty()) return;
  // The requests are captured at start, so a later prepare cannot change what this overlay fires.
  // The relay is captured weakly, so the timer does not keep it alive.
  skOverlayClickTimer_ = PausableTimer::scheduled(
      kEventTrackerDelay, false, [relay = weak_from_this(), requests = eventRequests_](PausableTimer&) {
        if (const std::shared_ptr<StoreOverlayRelay> self = relay.lock()) self->fireEventTrackers(*requests);
      });
}

void StoreOverlayRelay::fireEventTrackers(const PreparedTrackingURLs& requests) {
  // Each tracker text that is not a URL is reported to the unit's logger.
  requests.fetch(Tolvar_SDKError::Reason::skOverlayInvalidEventTrackingURL,
                 [this](const Tolvar_Error& error) { logError(error); });
}

void StoreOverlayRelay::logError(const Tolvar_Error& error) const {
  // Once the unit is gone, the error is dropped.
  if (const std::shared_ptr<InterstitialViewControllerDelegate> unit = unit_.lock()) unit->logger()->logError(error);
}

void StoreOverlayRelay::notifyPage(void (HTMLView::*notify)()) const {
  // Calls the given HTMLView member on the page, if the page is still alive.
  if (const std::shared_ptr<HTMLView> page = page_.lock()) std::invoke(notify, *page);
}

}  // namespace QuorvelAds
