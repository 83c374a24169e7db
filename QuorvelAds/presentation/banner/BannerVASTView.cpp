#include "QuorvelAds/presentation/banner/BannerVASTView.h"

#include <optional>
#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/media/Asset.h"
#include "QuorvelAds/presentation/video/VASTCompanionClick.h"
#include "QuorvelAds/presentation/video/VASTPlayback.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using CreativeEvent = VASTTracking::CreativeEvent;
using CompanionEvent = VASTTracking::CompanionEvent;

}  // namespace

std::shared_ptr<BannerVASTView> BannerVASTView::create(const Ad& ad, const URL& videoURL,
                                                       std::weak_ptr<BannerViewDelegate> delegate, Size size) {
  auto view = std::make_shared<BannerVASTView>(PassKey(), ad, std::move(delegate), size);
  view->vastTracking_->setDelegate(view);
  view->playerView_->setDelegate(view);
  view->playerView_->loadAsset(Asset::withURL(videoURL));
  view->addSubview(view->playerView_);
  view->endscreenView_->setDelegate(view);
  view->endscreenView_->setHidden(true);
  view->endscreenView_->loadMarkup(ad.vast.companion().html());
  view->addSubview(view->endscreenView_);
  return view;
}

BannerVASTView::BannerVASTView(PassKey, const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate, Size size)
    : BannerViewBase(ad, size, std::move(delegate)),
      playerView_(std::make_shared<VideoPlayerView>()),
      endscreenView_(HTMLView::create(ad.adResponse.validClickHosts())),
      vastTracking_(VASTTracking::create(ad.vast, HTTPClient())) {}

void BannerVASTView::layoutSubviews() {
  playerView_->setFrame(bounds());
  endscreenView_->setFrame(bounds());
}

void BannerVASTView::readyForDisplay() {
  markAdLoaded();
  display();
}

void BannerVASTView::display() {
  if (!videoStarted()) return;
  if (!playerView_->playbackFinished()) playerView_->player()->play();
  if (const auto unit = delegate()) {
    fetchTrackingURLs(ad().vast.impressionUrls(), Reason::vastInvalidImpressionURL,
                      [&unit](const Tolvar_Error& error) { unit->logError(error); });
    unit->trackImpression();
  }
  vastTracking_->track(CreativeEvent::creativeView);
}

void BannerVASTView::videoFailed(const std::string& message) {
  const auto unit = delegate();
  if (!unit) return;
  unit->fail(makeSDKError(Reason::videoFailedToPlay, message));
  unit->notifyDidFailToDisplay();
}

void BannerVASTView::videoProgress(MediaTime currentTime, MediaTime duration) {
  const double total = duration.seconds();
  // Also false for an unknown duration (not a number).
  if (!(total > 0)) return;
  if (const std::optional<CreativeEvent> event = creativeEventAtFraction(currentTime.seconds() / total)) {
    vastTracking_->track(*event);
  }
}

void BannerVASTView::finished() {
  playerView_->setHidden(true);
  endscreenView_->setHidden(false);
  endscreenView_->setViewable(true);
  vastTracking_->track(CreativeEvent::complete);
  vastTracking_->trackCompanion(CompanionEvent::creativeView);
}

void BannerVASTView::pause() {
  sdkLog().debug("Pausing banner");
  pauseVideoOrEndscreen(*playerView_, *endscreenView_, *vastTracking_, videoStarted());
}

void BannerVASTView::resume() {
  sdkLog().debug("Resuming banner");
  resumeVideoOrEndscreen(*playerView_, *endscreenView_, *vastTracking_, videoStarted());
}

void BannerVASTView::companionTapped() {
  const std::optional<URL> url =
      companionTapClickthrough(ad().vast.companion(), [this](const Tolvar_Error& error) { logError(error); });
  if (url) companionClickThrough(*url);
}

void BannerVASTView::companionClickThrough(const URL& url) {
  if (const auto unit = delegate()) unit->handleClick(url);
  fireCompanionClickTracking();
}

void BannerVASTView::fireCompanionClickTracking() {
  const auto unit = delegate();
  if (!unit) return;
  fetchTrackingURLs(ad().vast.companion().clickTrackingUrls(), Reason::companionInvalidClickTrackingURL,
                    [&unit](const Tolvar_Error& error) { unit->logError(error); });
}

void BannerVASTView::logError(const Tolvar_Error& error) {
  if (const auto unit = delegate()) unit->logError(error);
}

void BannerVASTView::fireTrackingURL(const URL& url) { HTTPClient().get(url, nullptr); }

}  // namespace QuorvelAds
