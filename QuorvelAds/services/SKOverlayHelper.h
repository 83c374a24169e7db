// SKOverlayHelper: the App Store overlay of one interstitial controller,
// which a creative asks for: `prepare` keeps the creative's settings,
// `present` shows the overlay (StoreOverlay) for the ad's app in the key
// window's scene, and the overlay's events come back to the controller
// through SKOverlayHelperDelegate (held weakly). The controller takes the
// overlay down itself (StoreOverlay::dismissOverlay, after setting
// isOverlayVisible to false).
//
// prepare: keeps the four values and converts the creative's parameters by
// key, in their order, dropping a value of the wrong kind: campaign a number
// that a 32-bit integer holds exactly; item identifier and source app a
// number that is a positive, and a non-negative, App Store identifier
// (AppStoreIdentifiers.h), as 64-bit integers; timestamp a number that a
// 64-bit integer holds exactly; nonce a text that is a UUID. Other keys stay
// as given. Always ends with overlayPrepared.
//
// present (the ad's "bundle" text): does nothing without a key window and
// its scene, for a text that is not a positive App Store identifier, or while
// isOverlayVisible. Otherwise the overlay is marked visible and presented
// with the prepared position and dismissibility and, for each of the eight
// product-parameter keys, the creative's value, else the ad's
// (storeProductParameters), else none. Unusable attribution data of the ad
// send overlayFailed invalidSkanParams (empty message) first; the overlay
// still comes up with the creative's values.
//
// Events, each written to the SDK log first:
//   failed to load         "storeOverlayDidFailToLoad"          overlayFailed skOverlayFailedToLoad, then not visible
//   will start presenting  "storeOverlayWillStartPresentation"  overlayWillPresent, then visible
//   did finish presenting  "storeOverlayDidFinishPresentation"  overlayDidPresent with the prepared configuration
//   will start dismissing  "storeOverlayWillStartDismissal"     overlayFinished
//   did finish dismissing  "storeOverlayDidFinishDismissal"     overlayDidDismiss, then not visible
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/SKOverlayConfig.h"
#include "QuorvelAds/services/SKOverlayHelperDelegate.h"

namespace QuorvelAds {

class SKOverlayHelper : public StoreOverlayDelegate, public std::enable_shared_from_this<SKOverlayHelper> {
 public:
  // `skAdNetwork`: the ad's record, or the empty default one.
  static std::shared_ptr<SKOverlayHelper> create(Tolvar_SKAdNetwork skAdNetwork);

  SKOverlayHelper(const SKOverlayHelper&) = delete;
  SKOverlayHelper& operator=(const SKOverlayHelper&) = delete;

  // An overlay presented by this helper is coming up or is up.
  bool isOverlayVisible() const { return isOverlayVisible_; }
  void setOverlayVisible(bool visible) { isOverlayVisible_ = visible; }
  const SKOverlayConfig& overlayConfig() const { return overlayConfig_; }
  const Tolvar_SKAdNetwork& skAdNetwork() const { return skAdNetwork_; }
  void setDelegate(std::weak_ptr<SKOverlayHelperDelegate> delegate) { delegate_ = std::move(delegate); }

  virtual void prepare(bool dismissible, StoreOverlayPosition position, std::vector<std::string> eventTrackers,
                       const DynamicValue::Dictionary& skParams);
  virtual void present(std::string_view appIdentifier);

  // StoreOverlayDelegate.
  void storeOverlayDidFailToLoadWithError(StoreOverlay& overlay, const PlatformError& error) override;
  void storeOverlayWillStartPresentation(StoreOverlay& overlay) override;
  void storeOverlayDidFinishPresentation(StoreOverlay& overlay) override;
  void storeOverlayWillStartDismissal(StoreOverlay& overlay) override;
  void storeOverlayDidFinishDismissal(StoreOverlay& overlay) override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  SKOverlayHelper(PassKey, Tolvar_SKAdNetwork skAdNetwork) : skAdNetwork_(std::move(skAdNetwork)) {}

 private:
  template <class Call>
  void tellDelegate(Call call);

  bool isOverlayVisible_ = false;
  SKOverlayConfig overlayConfig_;
  const Tolvar_SKAdNetwork skAdNetwork_;
  std::weak_ptr<SKOverlayHelperDelegate> delegate_;
};

}  // namespace QuorvelAds
