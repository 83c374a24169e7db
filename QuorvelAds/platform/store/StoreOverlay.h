// StoreOverlay (headless): an App Store card for one app that slides up over
// the bottom of a window scene. Made with std::make_shared.
//
// Presenting and dismissing are recorded per scene: `present` makes the
// overlay the one presented in the scene (the scene keeps it, replacing any
// earlier one), `dismissOverlay` takes the scene's overlay away and counts
// the request, also when the scene showed none. Tests read the records back
// (`presentedIn`, `dismissalCount`); the test environment forgets them after
// each test (`clearRecords`).
//
// Nothing comes up on its own: the platform's side (a test, or a host playing
// the platform) sends the overlay's five events to its delegate, which it
// holds weakly: a failure to load, the start and end of its presentation, the
// start and end of its dismissal.
//
// Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/store/StoreOverlayConfiguration.h"
#include "QuorvelAds/platform/ui/WindowScene.h"

namespace QuorvelAds {

class StoreOverlay;

class StoreOverlayDelegate {
 public:
  virtual ~StoreOverlayDelegate() = default;
  virtual void storeOverlayDidFailToLoadWithError(StoreOverlay& overlay, const PlatformError& error) = 0;
  virtual void storeOverlayWillStartPresentation(StoreOverlay& overlay) = 0;
  virtual void storeOverlayDidFinishPresentation(StoreOverlay& overlay) = 0;
  virtual void storeOverlayWillStartDismissal(StoreOverlay& overlay) = 0;
  virtual void storeOverlayDidFinishDismissal(StoreOverlay& overlay) = 0;
};

class StoreOverlay : public std::enable_shared_from_this<StoreOverlay> {
 public:
  explicit StoreOverlay(StoreOverlayAppConfiguration configuration) : configuration_(std::move(configuration)) {}
  StoreOverlay(const StoreOverlay&) = delete;
  StoreOverlay& operator=(const StoreOverlay&) = delete;

  const StoreOverlayAppConfiguration& configuration() const { return configuration_; }

  void setDelegate(std::weak_ptr<StoreOverlayDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<StoreOverlayDelegate> delegate() const { return delegate_.lock(); }

  void present(const std::shared_ptr<WindowScene>& scene);
  static void dismissOverlay(const std::shared_ptr<WindowScene>& scene);

  // The records: the overlay presented in `scene` and not dismissed since
  // (none otherwise), and how often a dismissal was asked of `scene`.
  static std::shared_ptr<StoreOverlay> presentedIn(const WindowScene& scene);
  static int dismissalCount(const WindowScene& scene);
  static void clearRecords();

  // The platform's side: the overlay's events, sent to the delegate while it exists.
  void sendDidFailToLoad(const PlatformError& error);
  void sendWillStartPresentation();
  void sendDidFinishPresentation();
  void sendWillStartDismissal();
  void sendDidFinishDismissal();

 private:
  template <class Event>
  void send(Event event);

  const StoreOverlayAppConfiguration configuration_;
  std::weak_ptr<StoreOverlayDelegate> delegate_;
};

}  // namespace QuorvelAds
