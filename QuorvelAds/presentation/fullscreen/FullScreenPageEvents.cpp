/*
 * Every request of the page finds its target again at the moment it arrives: the controller
 * through the weak pointer, and the unit through that controller. A request that comes after
 * either has been destroyed therefore does nothing, and the page never keeps them alive.
 */
#include "QuorvelAds/presentation/fullscreen/FullScreenPageEvents.h"

#include <optional>
#include <utility>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/StepCalls.h"

namespace QuorvelAds {

// Returns null both when the controller has been destroyed and when the controller reports no
// unit, so each caller needs only one check.
std::shared_ptr<InterstitialViewControllerDelegate> FullScreenPageEvents::unit() const {
  const std::shared_ptr<FullScreenAdViewController> controller = controller_.lock();
  return controller ? controller->unit() : nullptr;
}

void FullScreenPageEvents::clickThrough(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const auto owner = unit();
  if (!owner) return;
  // The batch is given to handleClick and finished only after handleClick has returned, within
  // this same call.
  StepCalls calls;
  owner->handleClick(url, calls);
  calls.finish();
}

void FullScreenPageEvents::close() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (const auto controller = controller_.lock()) controller->closeTapped();
}

void FullScreenPageEvents::logError(const Tolvar_Error& error) {
  if (const auto owner = unit()) owner->logger()->logError(error);
}

void FullScreenPageEvents::fireTrackingURL(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Only the controller is checked here. If the request is refused, the error goes through
  // logError, which drops it when the unit is gone.
  if (!controller_.lock()) return;
  // An empty optional means the request was accepted and there is nothing to report.
  if (const std::optional<Tolvar_Error> refused = trackingRequests_.send(url)) logError(*refused);
}

void FullScreenPageEvents::prepareStoreOverlay(bool dismissible, StoreOverlayPosition position,
                                               std::vector<std::string> eventTrackers,
                                               const DynamicValue::Dictionary& skParams) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (const auto controller = controller_.lock()) {
    controller->prepareStoreOverlay(dismissible, position, std::move(eventTrackers), skParams);
  }
}

void FullScreenPageEvents::presentStoreOverlay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (const auto controller = controller_.lock()) controller->presentStoreOverlay();
}

void FullScreenPageEvents::dismissStoreOverlay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (const auto controller = controller_.lock()) controller->dismissStoreOverlay();
}

}  // namespace QuorvelAds
