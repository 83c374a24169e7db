#include "QuorvelAds/units/AdUnitLifecycle.h"

#include <utility>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/services/AppStoreIdentifiers.h"
#include "QuorvelAds/services/ServerDelay.h"

namespace QuorvelAds {
namespace {

using Reason = Tolvar_SDKError::Reason;
using Event = AdTimingLogger::Event;

}  // namespace

AdUnitLifecycle::AdUnitLifecycle(std::string adUnitID, const Texts& texts, AdUnitLifecycleDelegate& unit)
    : adUnitID_(std::move(adUnitID)),
      texts_(texts),
      unit_(unit),
      logger_(Logger::create(adUnitID_)),
      timingLogger_(logger_) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Made with the first unit, so that an expiry needs no memory to say so.
  expiredError();
}

AdUnitLifecycle::~AdUnitLifecycle() { QUORVEL_ASSERT_MAIN_THREAD(); }

void AdUnitLifecycle::requestAd(const std::optional<std::string>& payload,
                                std::shared_ptr<AdUnitLifecycleDelegate> self) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (state_ != AdState::idle) {
    sdkLog().debug(texts_.requestAdWhileNotIdle, adUnitID_, rawValue(state_));
    return;
  }
  const Size slot = payload ? Size{} : self->adSlotSize();
  // The unit owns this lifecycle: holding the unit keeps `this`. The
  // completion's take holds it until the load has ended. Made first: it is
  // what lets the load end in one outcome whatever runs out of memory later,
  // and a request that cannot make it changes nothing.
  AdLoadCompletion completion(
      [this, self](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
        handleAdResponse(self, std::move(ad), std::move(error));
      },
      [this] { announceLoad(); });
  timingLogger_.setCurrentEvent(Event::unknown);
  timingLogger_.setAt(std::nullopt);
  timingLogger_.observe(Event::request);
  state_ = AdState::loading;
  // A start that runs out of memory is dropped; the completion goes with it,
  // and the load ends with the failure it made in advance (AdLoad.h).
  dropIfMemoryRunsOut("The start of an ad load", [&] {
    if (payload) {
      loadAdFromBidPayload(*payload, std::move(completion));
    } else {
      requestAds(adUnitID_, slot.width, slot.height, std::move(completion));
    }
  });
}

void AdUnitLifecycle::handleAdResponse(const std::shared_ptr<AdUnitLifecycleDelegate>& self, std::optional<Ad> ad,
                                       std::optional<Tolvar_Error> error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (error || !ad) {
    // Failed before anything that takes memory: a load whose failure cannot
    // be reported (nor timed) still fails, and its host hears it.
    markFailed();
    // Timed once: a take that ran out of memory after timing the response
    // is followed by this one with the load's failure.
    if (timingLogger_.currentEvent() == Event::request) timingLogger_.observe(Event::response);
    fail(error ? *error : nilAdError());
    return;
  }
  timingLogger_.observe(Event::response);
  const Tolvar_AdResponse& response = ad->adResponse;
  logger_->setAdResponse(response);
  const Duration expiry = delayFromServerSeconds(static_cast<double>(ad->expirationSeconds));
  expirationTimer_ = PausableTimer::scheduled(
      expiry, false, [this, unit = std::weak_ptr<AdUnitLifecycleDelegate>(self)](PausableTimer&) {
        if (const std::shared_ptr<AdUnitLifecycleDelegate> held = unit.lock()) expire();
      });
  if (const std::optional<Tolvar_Error> failure = self->prepareAd(*ad)) {
    fail(*failure);
    return;
  }
  clickHandler_ = ClickHandler::create(advertisedAppStoreIdentifier(response.bundle()), response.skAdNetwork(), self,
                                       ad->transferOwner, response.validClickHosts());
  impTracker_.emplace(response.hasSkAdNetwork() ? std::optional(response.skAdNetwork()) : std::nullopt);
  // Made with the ad, so that its impression's requests go, or are kept for
  // later, whatever memory does when it is seen.
  impressionRequests_ = prepareTrackingRequests(ad->impressionURLs, HTTPClient(ad->transferOwner), true,
                                                TrackingKind::impression, "An impression's tracking request");
  ad_ = std::move(ad);
  state_ = AdState::ready;
}

void AdUnitLifecycle::announceLoad() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Not even the failure made in advance could be taken: the load failed
  // all the same.
  if (state_ == AdState::loading) markFailed();
  if (state_ == AdState::ready) {
    unit_.notifyDidLoad();
  } else if (state_ == AdState::failed) {
    unit_.notifyDidFailToLoad();
  }
}

void AdUnitLifecycle::markFailed() {
  stopExpiry();
  state_ = AdState::failed;
}

void AdUnitLifecycle::fail(const Tolvar_Error& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  markFailed();
  // Failed even when the report cannot be made; the caller's callback still
  // comes.
  dropIfMemoryRunsOut("The report of a unit's failure", [&] { logger_->logError(error); });
}

void AdUnitLifecycle::failToDisplay(const Tolvar_Error& error) {
  QUORVEL_ASSERT_MAIN_THREAD();
  fail(error);
  unit_.notifyDidFailToDisplay();
}

const Tolvar_Error& AdUnitLifecycle::expiredError() {
  static const Tolvar_Error* const error =
      new Tolvar_Error(makeSDKError(Reason::adExpired, "ad was not displayed before it expired"));
  return *error;
}

void AdUnitLifecycle::expire() {
  QUORVEL_ASSERT_MAIN_THREAD();
  failToDisplay(expiredError());
}

Tolvar_Error AdUnitLifecycle::nilAdError() const {
  return makeSDKError(Reason::fatalDataError, std::string(texts_.nilAd));
}

void AdUnitLifecycle::complete() {
  QUORVEL_ASSERT_MAIN_THREAD();
  stopExpiry();
  state_ = AdState::completed;
}

void AdUnitLifecycle::startViewThroughImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (impTracker_) impTracker_->startImpression();
}

void AdUnitLifecycle::endViewThroughImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (impTracker_) impTracker_->endImpression();
}

void AdUnitLifecycle::stopExpiry() {
  if (expirationTimer_) expirationTimer_->stop();
}

void AdUnitLifecycle::fetchImpressionURLs() noexcept {
  if (!ad_) return;
  for (const PreparedTrackingRequest& request : impressionRequests_) sendTrackingRequest(request);
}

void AdUnitLifecycle::recordImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  stopExpiry();
  // The impression's requests go whatever memory does to its timing.
  dropIfMemoryRunsOut("The display timing of an impression", [&] { timingLogger_.observe(Event::display); });
  fetchImpressionURLs();
}

std::shared_ptr<ClickHandler> AdUnitLifecycle::clickHandlerForClick() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!clickHandler_) {
    logger_->logError(makeSDKError(Reason::clickthroughFailed, "catastrophic error: nil click handler"));
  }
  return clickHandler_;
}

void AdUnitLifecycle::recordClick() {
  QUORVEL_ASSERT_MAIN_THREAD();
  dropIfMemoryRunsOut("The timing of a click", [&] { timingLogger_.observe(Event::click); });
}

}  // namespace QuorvelAds
