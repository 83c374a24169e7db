// FullScreenPageEvents: the delegate of a full-screen controller's page (the
// HTML creative, the unified page, the VAST end screen), which hands the
// page's requests to the controller and its unit. A forwarder rather than
// the controller itself, because the page's "close" is a close request
// (closeTapped), not the controller's own `close`.
//
// What every such page may ask, and gets: a click-through goes to the unit's
// handleClick; "close" to the controller's closeTapped; errors to the unit's
// reporter; a tracking URL is fetched as the page's (the answer ignored;
// PageTrackingRequests.h, whose refusals go to the reporter); the App Store
// overlay requests go to the controller, which makes its StoreOverlayRelay
// for the first. Each controller adds its own answers to the other events in
// a subclass. Everything is dropped once the controller, or the unit it
// needs, is gone. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

namespace QuorvelAds {

class FullScreenPageEvents : public HTMLViewDelegate {
 public:
  explicit FullScreenPageEvents(std::weak_ptr<FullScreenAdViewController> controller)
      : controller_(std::move(controller)) {}

  void clickThrough(const URL& url) override;
  void close() override;
  void logError(const Tolvar_Error& error) override;
  void fireTrackingURL(const URL& url) override;
  void prepareStoreOverlay(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
                           const DynamicValue::Dictionary& skParams) override;
  void presentStoreOverlay() override;
  void dismissStoreOverlay() override;

 protected:
  // The controller's unit; none once either is gone.
  std::shared_ptr<InterstitialViewControllerDelegate> unit() const;

 private:
  const std::weak_ptr<FullScreenAdViewController> controller_;
  PageTrackingRequests trackingRequests_;
};

}  // namespace QuorvelAds
