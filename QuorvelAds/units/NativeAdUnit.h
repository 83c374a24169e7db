// NativeAdUnit: the SDK's native ad unit behind QVNative, which the host
// sees. It loads one ad (AdLoad.h, BidPayload.h), reports its steps to its
// AdTimingLogger and its failures to its Logger, and reaches the host
// through its delegate (sendToDelegate).
//
// Load (AdUnitLifecycle): the request asks for a slot of 0 by 0; a missing
// ad is fatalDataError "catastrophic error: nil native ad"; an ad of any
// markup is taken.
//
// Views: the first prepareWithViewAdapter (or renderAd) puts a tap
// recogniser, whose target (the unit) is held weakly, on the adapter's icon,
// main image, call-to-action, title and description views, and starts the
// 0.1-second poll of the viewAdapter's views (VisibilityTracker), which runs
// while the unit lives: all of it, or (memory short) none of it, the views
// as they were.
//
// Render: renderAd asks the adapter for its views, makes all that drawing
// and preparing them take (NativeRenderer.h), and only then changes them,
// so that it draws the whole ad or throws std::bad_alloc having changed
// nothing. It keeps the renderer, and a later renderAd asks for the images
// that memory ran out for again. A tick while the app is in the background, or with
// no viewAdapter, does nothing; with none of its views in a superview it
// counts as hidden; otherwise visible is whether one of the views is on
// screen (isViewOnScreen). Each change to visible starts the view-through
// impression and reports `show`, each change to hidden ends it. The ad counts as displayed once its impression has been
// tracked: the first time the views are seen with the ad loaded, "Displaying
// native", the impression URLs, `display` and qvNativeImpressionDidTrigger
// (whatever that throws). A display that memory runs out for before its URLs
// are sent is tried again at the next tick; after them nothing of the SDK's
// stops it (the timing of `display` is dropped alone).
// Views seen before the ad arrived get all of this at the first tick that
// finds it. The first sighting without the ad fails the unit
// (fatalDataError, then did-fail-to-display); later sightings before the ad
// arrives do nothing, so views that scroll in and out during the load fail
// it once.
//
// Clicks: every tap on a prepared view is a click: a click-through URL that
// does not parse is only logged (creativeInvalidClickthroughURL); otherwise
// the presenter the delegate gives (none unless it answers
// qvNativeViewControllerForPresentingModalView; one that throws drops the
// click, nothing of it changed), the ClickHandler with that presenter and,
// once the click is made, `click`, each click tracking URL fetched (one that
// does not parse is logged and skipped; their requests made with the ad,
// when it loads), and qvNativeClickDidTrigger: the
// tracking URLs and the callback also when the host's callbacks of the
// click (will-leave-application, the sheet's will-show) threw, whose first
// exception goes on after them. A click that memory does not suffice for is
// dropped whole, named, and the host hears nothing of it. The handler's
// sheet events become the modal callbacks: will-show once the sheet's
// presentation has begun, and each will-show answered by one did-hide
// (ClickHandler.h).
//
// Operations that find no ad (populate, render, impression, click) fail with
// fatalDataError and send qvNativeDidFailToDisplay; so does the expiry
// (adExpired), unless the impression stopped it first. A unit that has
// failed already (its load, or an earlier operation) only reports the
// fatalDataError: its host has heard its outcome.
//
// Releasing the unit ends a started view-through impression, and its click
// handler, as it goes, takes its App Store sheet down if it is up
// (ClickHandler.h). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/ui/TapGestureRecognizer.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/presentation/native/NativeRenderer.h"
#include "QuorvelAds/presentation/native/NativeRendererDelegate.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/services/VisibilityTrackerDelegate.h"
#include "QuorvelAds/units/AdUnitLifecycle.h"
#include "QuorvelAds/units/AdUnitLifecycleDelegate.h"
#include "QuorvelAds/units/QVNative.h"

namespace QuorvelAds {

class NativeAdUnit final : public QVNative,
                           public AdUnitLifecycleDelegate,
                           public NativeRendererDelegate,
                           public VisibilityTrackerDelegate,
                           public std::enable_shared_from_this<NativeAdUnit> {
 public:
  // `adUnitID`: valid UTF-8 (Quorvel::initNativeAdUnitFor makes it so);
  // `imageLoader`: the loader of the images renderAd draws, the SDK's unless
  // a test gives another.
  static std::shared_ptr<NativeAdUnit> create(std::string adUnitID,
                                              std::shared_ptr<CreativeImageLoader> imageLoader = nullptr);

  ~NativeAdUnit() override;

  // QVNative.
  std::shared_ptr<QVNativeDelegate> delegate() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::delegate");
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<QVNativeDelegate> delegate) override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::setDelegate");
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<QVNativeViewAdapter> viewAdapter() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::viewAdapter");
    return viewAdapter_.lock();
  }
  void setViewAdapter(std::weak_ptr<QVNativeViewAdapter> adapter) override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::setViewAdapter");
    viewAdapter_ = std::move(adapter);
  }
  bool ready() const override {
    QUORVEL_ASSERT_MAIN_THREAD_CALL("QVNative::ready");
    return lifecycle_.state() == AdState::ready;
  }
  void requestAd(std::optional<std::string> payload) override;
  void prepareWithViewAdapter(QVNativeViewAdapter& adapter) override;
  void populateWithAdapter(QVNativeAdAdapter& adapter) override;
  void renderAd() override;

  // The action of the tap recognisers on the prepared views.
  void nativeViewClickDidTrigger(TapGestureRecognizer& recognizer);

  // AdUnitLifecycleDelegate.
  Size adSlotSize() const override { return Size{0, 0}; }
  // Any markup is taken; the requests of its click-tracking URLs are made
  // with it.
  std::optional<Tolvar_Error> prepareAd(const Ad& ad) override;
  void notifyDidLoad() override;
  void notifyDidFailToLoad() override;
  void notifyDidFailToDisplay() override;

  // ClickHandlerDelegate, and NativeRendererDelegate's logError: to the
  // reporter.
  void logError(const Tolvar_Error& error) override;
  void modalWillShow() override;
  void modalDidShow() override;
  void modalWillHide() override;
  void modalDidHide() override;
  void willLeaveApplication() override;

  const std::string& adUnitID() const { return lifecycle_.adUnitID(); }
  const std::shared_ptr<Logger>& logger() const { return lifecycle_.logger(); }
  const AdTimingLogger& timingLogger() const { return lifecycle_.timingLogger(); }
  AdState state() const { return lifecycle_.state(); }
  const std::optional<Ad>& ad() const { return lifecycle_.ad(); }
  const std::shared_ptr<ClickHandler>& clickHandler() const { return lifecycle_.clickHandler(); }
  const std::shared_ptr<PausableTimer>& visibilityTimer() const { return visibility_.timer(); }
  bool adDisplayed() const { return visibility_.displayed(); }
  // The renderer of the ad renderAd drew; none before.
  const std::shared_ptr<NativeRenderer>& renderer() const { return renderer_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  NativeAdUnit(PassKey, std::string adUnitID, std::shared_ptr<CreativeImageLoader> imageLoader);

 private:
  // fatalDataError "catastrophic error: nil native ad", then did-fail-to-display.
  void failWithoutAd();
  // Makes the views tappable and starts watching them: whole, or throws
  // std::bad_alloc having changed nothing. Once.
  void prepareViews(const NativeRenderer::Views& views);
  // VisibilityTrackerDelegate: the viewAdapter's views on screen; the ad,
  // and its impression and timing, kept by the lifecycle.
  std::optional<bool> adOnScreen() override;
  bool hasAd() const override { return ad().has_value(); }
  ImpressionTracker* viewThroughImpression() override;
  AdTimingLogger* timingForShow() override { return &lifecycle_.timingLogger(); }
  void displayAd() override { trackImpression(); }
  void trackImpression();
  void handleClick();
  // Calls the host's QVNativeDelegate with this unit (sendToDelegate).
  template <class Callback>
  void sendToHost(Callback callback);

  AdUnitLifecycle lifecycle_;
  const std::shared_ptr<CreativeImageLoader> imageLoader_;
  // The renderer of the drawn ad, kept for images lost for want of memory.
  std::shared_ptr<NativeRenderer> renderer_;
  // The requests of the ad's click-tracking URLs, made with the ad, so that
  // memory at a click cannot lose them.
  PreparedTrackingURLs clickRequests_;
  bool prepared_ = false;
  std::weak_ptr<QVNativeViewAdapter> viewAdapter_;
  std::weak_ptr<QVNativeDelegate> delegate_;
  VisibilityTracker visibility_{*this};
};

}  // namespace QuorvelAds
