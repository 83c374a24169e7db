// AdUnitLifecycle: what the ad units (BannerAdUnit, InterstitialAdUnit,
// NativeAdUnit) do alike with their one ad. It keeps the unit's reporter
// (Logger), lifecycle timing (AdTimingLogger), state, ad, click handler,
// expiry timer and impression tracker; the unit that owns it
// (AdUnitLifecycleDelegate) builds what shows the ad and sends the host's
// callbacks.
//
// Load: requestAd acts only in state idle (otherwise the unit's debug line,
// with its identifier and state); the timing starts anew with `request`, the
// unit is loading, and the load (AdLoad.h: the bid payload when there is one,
// otherwise an ad request for the unit's identifier and slot) holds the unit
// until its result has been delivered. The result: `response`; an error, or
// no ad (fatalDataError with the unit's nil-ad message), fails the load; an
// ad goes to the reporter, starts the expiry timer (a negative expiry counts
// as 0) and is prepared by the unit, whose error fails the load; otherwise
// the ad is kept, with a ClickHandler for its "bundle" (a positive 64-bit App
// Store identifier) and an ImpressionTracker, the unit is ready and the host
// hears did-load. Failing the load: `fail`, then did-fail-to-load. The
// host's callback comes after the SDK's work on the result, out of reach of
// the load's recovery from running out of memory (AdLoad.h): an exception
// that leaves the host's did-load or did-fail-to-load leaves the main run
// loop's run and is never answered with a second outcome.
//
// Memory: requestAd first makes the load's completion, with the failure it
// ends with when memory stays short (a requestAd that cannot make it throws
// std::bad_alloc with the unit still idle); a start that runs out of memory
// after that is dropped, and the load still ends. A result that is a
// failure makes the unit failed before anything that takes memory, and the
// host hears did-fail-to-load even when not even that failure could be
// taken, so a load never leaves its unit loading.
//
// The expiry, unless `fail`, an impression or the end of a showing stopped
// it: adExpired "ad was not displayed before it expired" (made once, with
// the first unit, so that an expiry needs no memory to say so), then as
// failToDisplay (the unit's did-fail-to-display also ends a display under
// way: InterstitialAdUnit.h).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/log/LogFormat.h"
#include "QuorvelAds/services/AdState.h"
#include "QuorvelAds/services/ClickHandler.h"
#include "QuorvelAds/services/ImpressionTracker.h"
#include "QuorvelAds/services/PausableTimer.h"
#include "QuorvelAds/units/AdUnitLifecycleDelegate.h"

namespace QuorvelAds {

class AdUnitLifecycle {
 public:
  // The texts in which the units differ.
  struct Texts {
    // The debug line of a requestAd outside state idle, with the unit's
    // identifier and state.
    LogFormat<std::string, std::string_view> requestAdWhileNotIdle;
    // The message of the fatalDataError of a missing ad.
    std::string_view nilAd;
  };

  // `unit`: the unit that owns this lifecycle. `adUnitID`: valid UTF-8.
  AdUnitLifecycle(std::string adUnitID, const Texts& texts, AdUnitLifecycleDelegate& unit);

  AdUnitLifecycle(const AdUnitLifecycle&) = delete;
  AdUnitLifecycle& operator=(const AdUnitLifecycle&) = delete;
  // Goes with its unit, on the main thread.
  ~AdUnitLifecycle();

  const std::string& adUnitID() const { return adUnitID_; }
  const std::shared_ptr<Logger>& logger() const { return logger_; }
  AdTimingLogger& timingLogger() { return timingLogger_; }
  const AdTimingLogger& timingLogger() const { return timingLogger_; }
  AdState state() const { return state_; }
  const std::optional<Ad>& ad() const { return ad_; }
  const std::shared_ptr<ClickHandler>& clickHandler() const { return clickHandler_; }
  std::optional<ImpressionTracker>& impTracker() { return impTracker_; }

  // `self`: the unit that owns this lifecycle (`unit`), held by the load
  // until its result has been delivered; the expiry timer and the click
  // handler hold it weakly.
  void requestAd(const std::optional<std::string>& payload, std::shared_ptr<AdUnitLifecycleDelegate> self);

  // Stops the expiry timer, makes the unit failed and reports `error` (a
  // report that runs out of memory is dropped: nothing of it throws); the
  // caller sends the host the callback that fits.
  void fail(const Tolvar_Error& error);
  // `fail`, then did-fail-to-display.
  void failToDisplay(const Tolvar_Error& error);
  // fatalDataError with the unit's nil-ad message.
  Tolvar_Error nilAdError() const;
  // A shown interstitial was hidden again: the ad is over, so it no longer
  // expires (an ad closed before its impression still had the expiry running).
  void complete();

  // The ad's view-through impression (nothing before an ad was kept).
  void startViewThroughImpression();
  void endViewThroughImpression();

  void stopExpiry();
  // A GET of each of the ad's impression URLs, in order (none without an ad):
  // the ad server's own, first-party (HTTPClient::getFirstParty). Their
  // requests are made with the ad: each goes, or is kept to go once memory
  // is back, or is named (TrackingRequest.h); nothing of this throws.
  void fetchImpressionURLs() noexcept;
  // The impression of a banner or an interstitial: stops the expiry, records
  // `display`, fetches the impression URLs.
  void recordImpression();

  // The click handler for a click; without one, none, and clickthroughFailed
  // "catastrophic error: nil click handler" reported.
  std::shared_ptr<ClickHandler> clickHandlerForClick();
  // Records `click` for a click made; memory that runs out in it drops the
  // timing alone, never the click's callback after it.
  void recordClick();

 private:
  // The load's result: the unit is ready or failed (the SDK's own work, which
  // the load's recovery covers).
  void handleAdResponse(const std::shared_ptr<AdUnitLifecycleDelegate>& self, std::optional<Ad> ad,
                        std::optional<Tolvar_Error> error);
  // Then the host hears it, outside that recovery: did-load when ready,
  // did-fail-to-load when failed.
  void announceLoad();
  // Stops the expiry and makes the unit failed; takes no memory.
  void markFailed();
  void expire();
  // The error of an expired ad, made once per process.
  static const Tolvar_Error& expiredError();

  const std::string adUnitID_;
  const Texts texts_;
  AdUnitLifecycleDelegate& unit_;
  const std::shared_ptr<Logger> logger_;
  AdTimingLogger timingLogger_;
  AdState state_ = AdState::idle;
  std::optional<Ad> ad_;
  std::shared_ptr<ClickHandler> clickHandler_;
  std::shared_ptr<PausableTimer> expirationTimer_;
  std::optional<ImpressionTracker> impTracker_;
  // The requests of the ad's impression URLs, made with the ad.
  std::vector<PreparedTrackingRequest> impressionRequests_;
};

}  // namespace QuorvelAds
