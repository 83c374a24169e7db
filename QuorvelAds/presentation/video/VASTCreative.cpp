#include "QuorvelAds/presentation/video/VASTCreative.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/platform/media/Asset.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using CreativeEvent = VASTTracking::CreativeEvent;
using CompanionEvent = VASTTracking::CompanionEvent;

}  // namespace

std::shared_ptr<VASTCreative> VASTCreative::create(const Ad& ad, const URL& videoURL,
                                                   std::weak_ptr<VASTCreativeDelegate> unit,
                                                   std::weak_ptr<VideoPlayerViewDelegate> playerEvents,
                                                   std::weak_ptr<HTMLViewDelegate> pageEvents) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto creative = std::make_shared<VASTCreative>(PassKey(), ad, std::move(unit));
  creative->tracking_->setDelegate(creative);
  creative->playerView_->setDelegate(std::move(playerEvents));
  creative->playerView_->loadAsset(Asset::withURL(videoURL));
  creative->endscreenView_->setDelegate(std::move(pageEvents));
  creative->endscreenView_->loadMarkup(creative->tracking_->vast().companion().html());
  return creative;
}

VASTCreative::VASTCreative(PassKey, const Ad& ad, std::weak_ptr<VASTCreativeDelegate> unit)
    : unit_(std::move(unit)),
      endscreenView_(HTMLView::create(ad.adResponse.validClickHosts())),
      tracking_(VASTTracking::create(ad.vast, HTTPClient(ad.transferOwner))),
      impressionRequests_(ad.vast.impressionUrls(), ad.transferOwner, TrackingKind::impression,
                          "An impression's tracking request"),
      companionClickRequests_(ad.vast.companion().clickTrackingUrls(), ad.transferOwner, TrackingKind::click,
                              "A click's tracking request") {}

void VASTCreative::play() noexcept {
  QUORVEL_ASSERT_MAIN_THREAD();
  videoStarted_ = true;
  if (!playerView_->playbackFinished()) playerView_->play();
}

void VASTCreative::display() {
  play();
  countImpression();
}

void VASTCreative::countImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // The unit's impression ends with the host's callback: creativeView is
  // tracked whatever that throws, and the exception goes on after it.
  StepCalls calls;
  if (const std::shared_ptr<VASTCreativeDelegate> unit = unit_.lock()) {
    impressionRequests_.fetch(Reason::vastInvalidImpressionURL,
                              [&unit](const Tolvar_Error& error) { unit->logError(error); });
    calls.runSDK("A VAST ad's impression", [&] { unit->trackImpression(); });
  }
  tracking_->track(CreativeEvent::creativeView);
  calls.finish();
}

std::optional<double> VASTCreative::progress(MediaTime currentTime, MediaTime duration) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const double total = duration.seconds();
  // Also false for an unknown duration (not a number).
  if (!(total > 0)) return std::nullopt;
  const double fraction = currentTime.seconds() / total;
  trackProgressEvents(progressEventsReached(fraction));
  return fraction;
}

void VASTCreative::trackProgressEvents(std::size_t reached) {
  // Counted once tracked: an event that memory does not suffice for is
  // tried again at the next tick (named once as delayed), and the ones after
  // it wait, in order.
  for (; progressEventsTracked_ < reached; ++progressEventsTracked_) {
    if (!tracking_->trackOrDelay(kProgressEvents[progressEventsTracked_])) return;
  }
}

void VASTCreative::showVideo() {
  QUORVEL_ASSERT_MAIN_THREAD();
  playerView_->setHidden(false);
  endscreenView_->setHidden(true);
  endscreenView_->setViewable(false);
}

void VASTCreative::revealEndscreen() {
  playerView_->setHidden(true);
  endscreenView_->setHidden(false);
  dropIfMemoryRunsOut("An end screen's viewability", [&] { endscreenView_->setViewable(true); });
}

void VASTCreative::showEndscreen() {
  QUORVEL_ASSERT_MAIN_THREAD();
  revealEndscreen();
  tracking_->trackCompanion(CompanionEvent::creativeView);
}

void VASTCreative::finish(CompleteOrder order) {
  QUORVEL_ASSERT_MAIN_THREAD();
  revealEndscreen();
  // The whole video played, whatever its ticks reached: every quarter not
  // tracked yet goes now, in order, each named in the log where memory does
  // not suffice for it (no tick comes after the end: one delayed is given
  // up).
  for (; progressEventsTracked_ < kProgressEvents.size(); ++progressEventsTracked_) {
    tracking_->track(kProgressEvents[progressEventsTracked_]);
  }
  if (order == CompleteOrder::beforeEndscreen) tracking_->track(CreativeEvent::complete);
  tracking_->trackCompanion(CompanionEvent::creativeView);
  if (order == CompleteOrder::afterEndscreen) tracking_->track(CreativeEvent::complete);
}

void VASTCreative::pause() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (endscreenShowing()) {
    endscreenView_->setViewable(false);
    return;
  }
  if (!videoStarted_) return;
  playerView_->pause();
  tracking_->track(CreativeEvent::pause);
}

void VASTCreative::resume() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (endscreenShowing()) {
    endscreenView_->setViewable(true);
    return;
  }
  if (!videoStarted_) return;
  if (!playerView_->playbackFinished()) playerView_->play();
  tracking_->track(CreativeEvent::resume);
}

void VASTCreative::companionTapped() {
  QUORVEL_ASSERT_MAIN_THREAD();
  const Tolvar_VAST_Companion& companion = tracking_->vast().companion();
  if (companion.type() != Tolvar_VAST_Companion_CompanionType::static_p) return;
  // A tap's click that memory does not suffice for is named.
  dropIfMemoryRunsOut("A companion's click", [&] {
    const std::optional<URL> url = URL::parse(companion.clickthroughURL());
    if (!url) {
      logError(makeSDKError(Reason::companionInvalidClickthroughURL, quotedText(companion.clickthroughURL())));
      return;
    }
    companionClickThrough(*url);
  });
}

void VASTCreative::companionClickThrough(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const std::shared_ptr<VASTCreativeDelegate> unit = unit_.lock();
  if (!unit) return;
  // The click's trackers go with a click made, whatever the host's
  // callbacks of the click throw (the exception goes on after them), and
  // not with one dropped whole.
  StepCalls calls;
  if (unit->handleClick(url, calls)) {
    companionClickRequests_.fetch(Reason::companionInvalidClickTrackingURL,
                                  [&unit](const Tolvar_Error& error) { unit->logError(error); });
  }
  calls.finish();
}

void VASTCreative::logError(const Tolvar_Error& error) const {
  if (const std::shared_ptr<VASTCreativeDelegate> unit = unit_.lock()) unit->logError(error);
}

}  // namespace QuorvelAds
