#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "QuorvelAds/core/ButtonImages.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/SafeAreaInsets.h"
#include "QuorvelAds/platform/media/Asset.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenPageEvents.h"
#include "QuorvelAds/presentation/video/VASTCompanionClick.h"
#include "QuorvelAds/presentation/video/VASTPlayback.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using CreativeEvent = VASTTracking::CreativeEvent;
using CompanionEvent = VASTTracking::CompanionEvent;

constexpr Color kWhite{1, 1, 1, 1};

}  // namespace

class VASTInterstitialViewController::EndscreenEvents final : public FullScreenPageEvents {
 public:
  explicit EndscreenEvents(const std::weak_ptr<VASTInterstitialViewController>& controller)
      : FullScreenPageEvents(controller), controller_(controller) {}

  void userTapped() override {
    if (const auto self = controller_.lock()) self->endscreenTapped();
  }
  void clickThrough(const URL& url) override {
    if (const auto self = controller_.lock()) self->endscreenClickThrough(url);
  }

 private:
  const std::weak_ptr<VASTInterstitialViewController> controller_;
};

std::shared_ptr<VASTInterstitialViewController> VASTInterstitialViewController::create(
    Ad ad, URL videoURL, std::weak_ptr<InterstitialViewControllerDelegate> unit) {
  auto controller =
      std::make_shared<VASTInterstitialViewController>(PassKey(), std::move(ad), std::move(videoURL), std::move(unit));
  controller->vastTracking_->setDelegate(controller);
  controller->playerView_->setDelegate(controller);
  controller->playerView_->loadAsset(Asset::withURL(controller->videoURL_));
  controller->endscreenEvents_ = std::make_shared<EndscreenEvents>(controller);
  controller->endscreenView_->setDelegate(controller->endscreenEvents_);
  // Empty without a companion.
  controller->endscreenView_->loadMarkup(controller->ad().vast.companion().html());
  return controller;
}

VASTInterstitialViewController::VASTInterstitialViewController(PassKey, Ad ad, URL videoURL,
                                                               std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : InterstitialViewController(std::move(ad), std::move(unit)),
      endscreenView_(HTMLView::create(this->ad().adResponse.validClickHosts())),
      videoURL_(std::move(videoURL)),
      vastTracking_(VASTTracking::create(this->ad().vast, HTTPClient())),
      videoTimeoutDuration_(loadTimeoutDuration()) {}

void VASTInterstitialViewController::loadView() {
  InterstitialViewController::loadView();
  View& root = *view();
  root.addSubview(playerView_);

  progressView_->setBackgroundColor(Env::overlayColor());
  auto fill = std::make_shared<View>();
  fill->setBackgroundColor(kWhite);
  progressView_->addSubview(fill);
  root.addSubview(progressView_);

  const std::string& cta = ad().vast.creative().cta();
  ctaView_->setBackgroundColor(Env::overlayColor());
  ctaView_->setContentEdgeInsets(ctaPadding);
  ctaView_->setBorderColor(kWhite);
  ctaView_->setBorderWidth(2);
  ctaView_->setCornerRadius(4);
  ctaView_->setTitle(cta.empty() ? "INSTALL" : cta);
  ctaView_->setTitleColor(kWhite);
  ctaView_->setFont(Font::boldSystemFont(16));
  ctaView_->addTouchUpInsideAction(weakSelf<VASTInterstitialViewController>().lock(),
                                   &VASTInterstitialViewController::userDidTapCTA);
  root.addSubview(ctaView_);

  root.addSubview(endscreenView_);

  replayView_->setBackgroundColor(Env::overlayColor());
  replayView_->setBorderColor(kWhite);
  replayView_->setBorderWidth(2);
  replayView_->setCornerRadius(replaySize * 0.5);
  replayView_->setClipsToBounds(true);
  replayView_->addTouchUpInsideAction(weakSelf<VASTInterstitialViewController>().lock(),
                                      &VASTInterstitialViewController::userDidTapReplay);
  replayView_->setTitleColor(kWhite);
  replayView_->setImage(replayIconImage().withRenderingMode(Image::RenderingMode::alwaysTemplate));
  replayView_->setTintColor(kWhite);
  root.addSubview(replayView_);

  showVideo(true);
}

void VASTInterstitialViewController::viewDidLayoutSubviews() {
  InterstitialViewController::viewDidLayoutSubviews();
  View& root = *view();
  playerView_->setFrame(root.bounds());
  endscreenView_->setFrame(root.bounds());
  layoutVideoOverlays();
  const EdgeInsets insets = safeAreaInsetsIfAvailable(root);
  replayView_->setFrame(Rect(replayOffset + insets.left, replayOffset + insets.top, replaySize, replaySize));
}

void VASTInterstitialViewController::layoutVideoOverlays() {
  const Rect picture = playerView_->layer().videoRect();
  if (!(picture.width() > 0) || !(picture.height() > 0)) return;
  progressView_->setFrame(Rect(picture.minX(), picture.maxY() - progressHeight, picture.width(), progressHeight));
  ctaView_->sizeToFit();
  const double ctaHeight = ctaView_->bounds().height();
  ctaView_->setCenter(Point{view()->bounds().midX(), picture.maxY() - ctaOffset - ctaHeight * 0.5});
}

void VASTInterstitialViewController::setProgress(double fraction) {
  if (progressView_->subviews().empty()) return;
  const Rect track = progressView_->bounds();
  progressView_->subviews().front()->setFrame(Rect(0, 0, track.width() * fraction, track.height()));
}

void VASTInterstitialViewController::showVideo(bool show) {
  playerView_->setHidden(!show);
  progressView_->setHidden(!show);
  ctaView_->setHidden(!show);
  endscreenView_->setHidden(show);
  replayView_->setHidden(show);
  endscreenView_->setViewable(!show);
}

void VASTInterstitialViewController::showEndscreen() {
  showVideo(false);
  if (videoTimeoutTimer_) videoTimeoutTimer_->stop();
  vastTracking_->trackCompanion(CompanionEvent::creativeView);
}

void VASTInterstitialViewController::startAd() {
  InterstitialViewController::startAd();
  if (!playerView_->playbackFinished()) playerView_->player()->play();
  startVideoTimeout();
  loadingView()->setHidden(true);
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    fetchTrackingURLs(ad().vast.impressionUrls(), Reason::vastInvalidImpressionURL,
                      [&owner](const Tolvar_Error& error) { owner->logger()->logError(error); });
    owner->trackImpression();
  }
  vastTracking_->track(CreativeEvent::creativeView);
}

void VASTInterstitialViewController::pauseContent() {
  InterstitialViewController::pauseContent();
  if (videoTimeoutTimer_) videoTimeoutTimer_->pause();
  pauseVideoOrEndscreen(*playerView_, *endscreenView_, *vastTracking_, hasStarted());
}

void VASTInterstitialViewController::resumeContent() {
  InterstitialViewController::resumeContent();
  if (videoTimeoutTimer_) videoTimeoutTimer_->resume();
  resumeVideoOrEndscreen(*playerView_, *endscreenView_, *vastTracking_, hasStarted());
}

void VASTInterstitialViewController::startVideoTimeout() {
  if (playerView_->playbackFinished()) return;
  sdkLog().debug("Starting VAST connectivity timer with duration %{public}.2f", videoTimeoutDuration_);
  if (videoTimeoutTimer_) videoTimeoutTimer_->stop();
  videoTimeoutTimer_ = PausableTimer::scheduled(
      durationFromSeconds(videoTimeoutDuration_), false,
      [controller = weakSelf<VASTInterstitialViewController>(), videoTimeAtStart = currentVideoTime_](PausableTimer&) {
        if (const auto self = controller.lock()) self->videoTimeoutFired(videoTimeAtStart);
      });
}

void VASTInterstitialViewController::videoTimeoutFired(double videoTimeAtStart) {
  if (phase() != Phase::showing) return;
  if (currentVideoTime_ != videoTimeAtStart) {
    // Playback moved: the next check comes one display time-out after the
    // last progress report.
    const double sinceProgress = secondsFromDuration(EventLoop::main().now() - lastProgressTime_);
    videoTimeoutDuration_ = std::max(0.0, loadTimeoutDuration() - sinceProgress);
    startVideoTimeout();
    return;
  }
  logError(makeSDKError(Reason::adDisplayTimedOut, playerStatusText()));
  close();
}

std::string VASTInterstitialViewController::playerStatusText() const {
  const Player& player = *playerView_->player();
  std::string text = "AVPlayer.Status: " + std::to_string(static_cast<int>(player.status())) +
                     " TimeControlStatus: " + std::to_string(static_cast<int>(player.timeControlStatus()));
  if (const std::optional<std::string> reason = player.reasonForWaitingToPlay()) {
    text += " reasonForWaitingToPlay: " + *reason;
  }
  if (const std::shared_ptr<PlayerItem>& item = player.currentItem()) {
    text += " playerItem.isPlaybackLikelyToKeepUp: ";
    text += item->isPlaybackLikelyToKeepUp() ? "true" : "false";
  }
  return text;
}

void VASTInterstitialViewController::readyForDisplay() {
  layoutVideoOverlays();
  creativeBecameReady();
}

void VASTInterstitialViewController::failed(const std::string& message) {
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    owner->failDisplay(makeSDKError(Reason::videoFailedToPlay, message));
  }
}

void VASTInterstitialViewController::progress(MediaTime currentTime, MediaTime duration) {
  lastProgressTime_ = EventLoop::main().now();
  currentVideoTime_ = currentTime.seconds();
  const double total = duration.seconds();
  // Also false for an unknown duration (not a number).
  if (!(total > 0)) return;
  const double fraction = currentVideoTime_ / total;
  setProgress(fraction);
  if (const std::optional<CreativeEvent> event = creativeEventAtFraction(fraction)) vastTracking_->track(*event);
}

void VASTInterstitialViewController::finished() {
  // A rewarded video played to its end earns the reward now at the latest.
  if (rewardTimer()) rewardTimer()->fire();
  showEndscreen();
  vastTracking_->track(CreativeEvent::complete);
}

void VASTInterstitialViewController::userDidTapCTA(Button& /*button*/) {
  const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit();
  if (!owner) return;
  const Tolvar_VAST_Creative& creative = ad().vast.creative();
  const std::optional<URL> url = URL::parse(creative.clickthroughURL());
  if (!url) {
    owner->logger()->logError(
        makeSDKError(Reason::creativeInvalidClickthroughURL, quotedText(creative.clickthroughURL())));
    return;
  }
  owner->handleClick(*url);
  fetchTrackingURLs(creative.clickTrackingUrls(), Reason::creativeInvalidClickTrackingURL,
                    [&owner](const Tolvar_Error& error) { owner->logger()->logError(error); });
}

void VASTInterstitialViewController::userDidTapReplay(Button& /*button*/) {
  if (phase() != Phase::showing) return;
  const std::shared_ptr<Player>& player = playerView_->player();
  player->seek(MediaTime::zero());
  playerView_->setPlaybackFinished(false);
  showVideo(true);
  player->play();
  startVideoTimeout();
  vastTracking_->track(CreativeEvent::replay);
}

void VASTInterstitialViewController::userDidTapClose(Button& /*button*/) {
  if (!endscreenShowing() && ad().vast.creative().skipToEndscreen()) {
    playerView_->player()->pause();
    showEndscreen();
    return;
  }
  closeTapped();
  vastTracking_->track(CreativeEvent::close);
}

void VASTInterstitialViewController::endscreenTapped() {
  const std::optional<URL> url =
      companionTapClickthrough(ad().vast.companion(), [this](const Tolvar_Error& error) { logError(error); });
  if (url) endscreenClickThrough(*url);
}

void VASTInterstitialViewController::endscreenClickThrough(const URL& url) {
  const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit();
  if (!owner) return;
  owner->handleClick(url);
  fetchTrackingURLs(ad().vast.companion().clickTrackingUrls(), Reason::companionInvalidClickTrackingURL,
                    [&owner](const Tolvar_Error& error) { owner->logger()->logError(error); });
}

void VASTInterstitialViewController::logError(const Tolvar_Error& error) const {
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->logger()->logError(error);
}

}  // namespace QuorvelAds
