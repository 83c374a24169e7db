#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "QuorvelAds/core/ButtonImages.h"
#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/SafeAreaInsets.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenPageEvents.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using CreativeEvent = VASTTracking::CreativeEvent;

constexpr Color kWhite{1, 1, 1, 1};
// How soon a stalled video's close that memory refused is tried again.
constexpr Duration kStallCloseRetryInterval = std::chrono::seconds(1);

}  // namespace

class VASTInterstitialViewController::EndscreenEvents final : public FullScreenPageEvents {
 public:
  explicit EndscreenEvents(const std::weak_ptr<VASTInterstitialViewController>& controller)
      : FullScreenPageEvents(controller), controller_(controller) {}

  void userTapped() override {
    if (const auto self = controller_.lock()) self->creative_->companionTapped();
  }
  void clickThrough(const URL& url) override {
    if (const auto self = controller_.lock()) self->creative_->companionClickThrough(url);
  }

 private:
  const std::weak_ptr<VASTInterstitialViewController> controller_;
};

std::shared_ptr<VASTInterstitialViewController> VASTInterstitialViewController::create(
    Ad ad, URL videoURL, std::weak_ptr<InterstitialViewControllerDelegate> unit, const Clock& clock) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto controller =
      std::make_shared<VASTInterstitialViewController>(PassKey(), std::move(ad), unit, clock);
  controller->endscreenEvents_ = std::make_shared<EndscreenEvents>(controller);
  controller->creative_ = VASTCreative::create(controller->ad(), videoURL, std::move(unit), controller,
                                               controller->endscreenEvents_);
  controller->makeCloseDeadline();
  controller->makeRewardClock();
  controller->makeVideoTimeout();
  return controller;
}

VASTInterstitialViewController::VASTInterstitialViewController(PassKey, Ad ad,
                                                               std::weak_ptr<InterstitialViewControllerDelegate> unit,
                                                               const Clock& clock)
    : InterstitialViewController(std::move(ad), std::move(unit)),
      clock_(clock),
      videoTimeoutDuration_(loadTimeoutDuration()),
      clickRequests_(this->ad().vast.creative().clickTrackingUrls(), this->ad().transferOwner, TrackingKind::click,
                     "A click's tracking request") {}

void VASTInterstitialViewController::loadView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewController::loadView();
  View& root = *view();
  root.addSubview(playerView());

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

  root.addSubview(endscreenView());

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

  showVideo();
}

void VASTInterstitialViewController::viewDidLayoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewController::viewDidLayoutSubviews();
  View& root = *view();
  playerView()->setFrame(root.bounds());
  endscreenView()->setFrame(root.bounds());
  layoutVideoOverlays();
  const EdgeInsets insets = safeAreaInsetsIfAvailable(root);
  replayView_->setFrame(Rect(replayOffset + insets.left, replayOffset + insets.top, replaySize, replaySize));
}

void VASTInterstitialViewController::layoutVideoOverlays() {
  const Rect picture = playerView()->layer().videoRect();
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

void VASTInterstitialViewController::showVideoControls(bool show) {
  progressView_->setHidden(!show);
  ctaView_->setHidden(!show);
  replayView_->setHidden(show);
}

void VASTInterstitialViewController::showVideo() {
  creative_->showVideo();
  showVideoControls(true);
}

void VASTInterstitialViewController::leaveVideo() {
  showVideoControls(false);
  videoTimeoutTimer_->rest();
}

void VASTInterstitialViewController::showEndscreen() {
  leaveVideo();
  creative_->showEndscreen();
}

void VASTInterstitialViewController::startAd() {
  InterstitialViewController::startAd();
  // Neither takes memory: a play that memory refuses goes at a later tick,
  // and the stall timer was made with the video.
  creative_->play();
  startVideoTimeout();
  creative_->countImpression();
}

void VASTInterstitialViewController::pauseContent() {
  InterstitialViewController::pauseContent();
  videoTimeoutTimer_->pause();
  creative_->pause();
}

void VASTInterstitialViewController::resumeContent() {
  InterstitialViewController::resumeContent();
  videoTimeoutTimer_->resume();
  creative_->resume();
}

void VASTInterstitialViewController::stopClocks() {
  InterstitialViewController::stopClocks();
  videoTimeoutTimer_->stop();
  // Closing: a play still waiting for memory is given up.
  playerView()->cancelPlay();
}

void VASTInterstitialViewController::makeVideoTimeout() {
  // Resting until the video starts; once it has fired, it comes again every
  // kStallCloseRetryInterval until it is started anew or stops, so that a
  // step of its firing that memory refused is tried again then.
  videoTimeoutTimer_ = PausableTimer::resting(
      kStallCloseRetryInterval, true, [controller = weakSelf<VASTInterstitialViewController>()](PausableTimer&) {
        if (const auto self = controller.lock()) self->videoTimeoutFired();
      });
}

void VASTInterstitialViewController::startVideoTimeout() {
  if (playerView()->playbackFinished()) return;
  sdkLog().debug("Starting VAST connectivity timer with duration %{public}.2f", videoTimeoutDuration_);
  // Moving the timer made with the video takes no memory, also from its own
  // firing.
  videoTimeoutTimer_->startAfter(durationFromSeconds(videoTimeoutDuration_));
  videoTimeAtTimeoutStart_ = currentVideoTime_;
}

void VASTInterstitialViewController::videoTimeoutFired() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (phase() != Phase::showing) return;
  if (!videoStalled_ && currentVideoTime_ != videoTimeAtTimeoutStart_) {
    // Playback moved: the next check comes one display time-out after the
    // last progress report.
    const double sinceProgress = secondsFromDuration(clock_.now() - lastProgressTime_);
    videoTimeoutDuration_ = std::max(0.0, loadTimeoutDuration() - sinceProgress);
    startVideoTimeout();
    return;
  }
  // The video stood still for the display time-out: the ad closes, whatever
  // memory does to the report, and a close that memory refuses comes at the
  // timer's next firing. Nothing plays meanwhile.
  if (!videoStalled_) {
    videoStalled_ = true;
    playerView()->cancelPlay();
    dropIfMemoryRunsOut("The report of a stalled video",
                        [&] { logError(makeSDKError(Reason::adDisplayTimedOut, playerStatusText())); });
  }
  dropIfMemoryRunsOut("The close of a stalled video", [&] { close(); });
}

std::string VASTInterstitialViewController::playerStatusText() const {
  const Player& player = *playerView()->player();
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
  QUORVEL_ASSERT_MAIN_THREAD();
  layoutVideoOverlays();
  creativeBecameReady();
}

void VASTInterstitialViewController::failed(const std::string& message) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) {
    owner->failDisplay(makeSDKError(Reason::videoFailedToPlay, message));
  }
}

void VASTInterstitialViewController::progress(MediaTime currentTime, MediaTime duration) {
  QUORVEL_ASSERT_MAIN_THREAD();
  lastProgressTime_ = clock_.now();
  currentVideoTime_ = currentTime.seconds();
  if (const std::optional<double> fraction = creative_->progress(currentTime, duration)) setProgress(*fraction);
}

void VASTInterstitialViewController::finished() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A rewarded video played to its end earns the reward now at the latest.
  // The end screen and the end's tracking follow whatever the host's
  // will-reward throws; the exception goes on after them. Neither step
  // lets memory that runs out stop the rest: each event is tracked or named.
  StepCalls calls;
  if (rewardTimer()) calls.runSDK("A video's reward", [&] { rewardTimer()->fire(); });
  leaveVideo();
  creative_->finish(VASTCreative::CompleteOrder::afterEndscreen);
  calls.finish();
}

void VASTInterstitialViewController::userDidTapCTA(Button& /*button*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A tap's click that memory does not suffice for is named.
  dropIfMemoryRunsOut("A video's click", [&] { clickThrough(); });
}

void VASTInterstitialViewController::clickThrough() {
  const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit();
  if (!owner) return;
  const Tolvar_VAST_Creative& creative = ad().vast.creative();
  const std::optional<URL> url = URL::parse(creative.clickthroughURL());
  if (!url) {
    owner->logger()->logError(
        makeSDKError(Reason::creativeInvalidClickthroughURL, quotedText(creative.clickthroughURL())));
    return;
  }
  // The click's trackers go with a click made, whatever the host's
  // callbacks of the click throw (the exception goes on after them), and
  // not with one dropped whole.
  StepCalls calls;
  if (owner->handleClick(*url, calls)) {
    clickRequests_.fetch(Reason::creativeInvalidClickTrackingURL,
                         [&owner](const Tolvar_Error& error) { owner->logger()->logError(error); });
  }
  calls.finish();
}

void VASTInterstitialViewController::userDidTapReplay(Button& /*button*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (phase() != Phase::showing) return;
  playerView()->player()->seek(MediaTime::zero());
  playerView()->setPlaybackFinished(false);
  showVideo();
  playerView()->play();
  startVideoTimeout();
  creative_->tracking().track(CreativeEvent::replay);
}

void VASTInterstitialViewController::userDidTapClose(Button& /*button*/) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!creative_->endscreenShowing() && ad().vast.creative().skipToEndscreen()) {
    playerView()->pause();
    showEndscreen();
    return;
  }
  // Close is tracked whatever the close's will-hide throws; the exception
  // goes on after it.
  StepCalls calls;
  calls.runSDK("A video's close", [&] { closeTapped(); });
  creative_->tracking().track(CreativeEvent::close);
  calls.finish();
}

void VASTInterstitialViewController::logError(const Tolvar_Error& error) const {
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->logger()->logError(error);
}

}  // namespace QuorvelAds
