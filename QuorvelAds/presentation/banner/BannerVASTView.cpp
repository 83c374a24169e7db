/*
 * Builds the VAST banner. The view comes first, then its VASTCreative, with the view passed as
 * both the player's and the end screen's delegate. The creative's player and end-screen views
 * become subviews, with the end screen hidden on top. The video's readiness counts as the load for
 * BannerViewBase's start, and a video failure fails the unit unless the ad has already failed.
 */
#include "QuorvelAds/presentation/banner/BannerVASTView.h"

#include <optional>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/MainThread.h"

namespace QuorvelAds {

std::shared_ptr<BannerVASTView> BannerVASTView::create(const Ad& ad, const URL& videoURL,
                                                       std::weak_ptr<BannerViewDelegate> delegate, Size size) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // `delegate` is copied here because it is moved into the creative on the next line.
  auto view = std::make_shared<BannerVASTView>(PassKey(), delegate, size);
  // playerView() and endscreenView() read through `creative_`, so nothing may call them before
  // this line.
  view->creative_ = VASTCreative::create(ad, videoURL, std::move(delegate), view, view);
  view->endscreenView()->setHidden(true);
  view->addSubview(view->playerView());
  // Added after the player, so the end screen lies above it once it is shown.
  view->addSubview(view->endscreenView());
  view->prepareVisibility();
  return view;
}

BannerVASTView::BannerVASTView(PassKey, std::weak_ptr<BannerViewDelegate> delegate, Size size)
    : BannerViewBase(size, std::move(delegate)) {}

void BannerVASTView::layoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  playerView()->setFrame(bounds());
  endscreenView()->setFrame(bounds());
}

void BannerVASTView::readyForDisplay() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The creative starts now only if the view has been seen and the app is active.
  markAdLoaded();
}

void BannerVASTView::failed(const std::string& message) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const auto unit = delegate();
  if (!unit) return;
  const Tolvar_Error error = makeSDKError(Tolvar_SDKError::Reason::videoFailedToPlay, message);
  // An ad that failed already (it expired) has had its one outcome.
  if (unit->adFailed()) {
    unit->logError(error);
    return;
  }
  // `fail` marks the ad failed before the host is told, so a later failure takes the logError
  // branch above.
  unit->fail(error);
  unit->notifyDidFailToDisplay();
}

void BannerVASTView::logError(const Tolvar_Error& error) {
  if (const auto unit = delegate()) unit->logError(error);
}

void BannerVASTView::fireTrackingURL(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A closed view sends no more end-screen tracking requests.
  if (closed()) return;
  if (const std::optional<Tolvar_Error> refused = trackingRequests_.send(url)) logError(*refused);
}

}  // namespace QuorvelAds
