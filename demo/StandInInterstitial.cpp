/*
 * Runs one interstitial through request, load, show, impression and click on the main thread.
 * requestAd moves state_ from idle to loading, and handleAdResponse then sets ready or failed. The
 * impression needs both showAd and the page's loadFinished, in either order, and fires once. Host
 * callbacks are posted with a shared pointer to the unit, which keeps it alive until they run.
 */
#include "demo/StandInInterstitial.h"

#include <utility>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/ReportDelivery.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/SharedReporter.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "QuorvelAds/platform/device/DevicePlatform.h"
#include "QuorvelAds/units/AppStoreIdentifiers.h"

namespace QuorvelDemo {

using namespace QuorvelAds;

std::shared_ptr<StandInInterstitial> StandInInterstitial::create(std::string adUnitID,
                                                                 std::shared_ptr<ReportSender> reportSender,
                                                                 Callbacks callbacks)
{
    // The reporter a unit makes (Logger::create), but sending through the
    // given sender: the parameter record built now, with the device
    // snapshot's errors going to the shared reporter; the 5-second flush on
    // this thread's loop, the main run loop.
    Tolvar_SDKParameters sdkParams = buildSDKParameters(reportToSharedReporter);
    auto delivery = std::make_shared<ReportDelivery>(std::move(reportSender), RunLoop::main().shared_from_this());
    std::shared_ptr<Logger> logger =
        Logger::create(adUnitID, Logger::kFlushInterval, std::move(sdkParams), RunLoop::current(), std::move(delivery));
    // The constructor is private and the class relies on shared_from_this, so an instance must
    // live in a shared_ptr. make_shared cannot reach a private constructor, hence the plain new.
    return std::shared_ptr<StandInInterstitial>(
        new StandInInterstitial(std::move(adUnitID), std::move(logger), std::move(callbacks)));
}

// timingLogger_ is built from logger_. This works only because logger_ is declared first and so is
// initialized first; reordering the members would hand it an empty pointer.
StandInInterstitial::StandInInterstitial(std::string adUnitID, std::shared_ptr<Logger> logger, Callbacks callbacks)
    : adUnitID_(std::move(adUnitID))
    , logger_(std::move(logger))
    , timingLogger_(logger_)
    , callbacks_(std::move(callbacks))
{
}

bool StandInInterstitial::hasQueuedReports() const
{
    return logger_->errors().size() > 0 || logger_->metrics().size() > 0;
}

void StandInInterstitial::requestAd()
{
    // Any state but idle returns silently. No shown path sets idle again, so each instance
    // requests at most once.
    if (state_ != AdState::idle) {
        return;
    }
    timingLogger_.setCurrentEvent(AdTimingLogger::Event::unknown);
    timingLogger_.setAt(std::nullopt);
    timingLogger_.observe(AdTimingLogger::Event::request);
    state_ = AdState::loading;
    Size slot = DevicePlatform::current()->mainScreenSize();
    // The pending completion keeps the unit until the result is delivered.
    requestAds(adUnitID_, slot.width, slot.height,
               [self = shared_from_this()](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
                   self->handleAdResponse(std::move(ad), std::move(error));
               });
}

void StandInInterstitial::handleAdResponse(std::optional<Ad> ad, std::optional<Tolvar_Error> error)
{
    timingLogger_.observe(AdTimingLogger::Event::response);
    // A missing ad with no error still fails, with a fatalDataError made here, so the reporter and
    // host always receive an error value.
    if (error || !ad) {
        Tolvar_Error failure =
            error ? *error
                  : makeSDKError(Tolvar_SDKError::Reason::fatalDataError, "catastrophic error: nil interstitial ad");
        // The reporter gets the error and state becomes failed before didFailToLoad runs, so the
        // callback sees state() as failed.
        fail(failure);
        if (callbacks_.didFailToLoad) {
            callbacks_.didFailToLoad(failure);
        }
        return;
    }
    // Every later report of this unit carries the ad's response.
    logger_->setAdResponse(ad->adResponse);
    // The App Store sheet of the advertised app starts loading now, and so
    // does the ad's page.
    clickHandler_ = ClickHandler::create(advertisedAppStoreIdentifier(ad->adResponse.bundle()),
                                         ad->adResponse.skAdNetwork(), weak_from_this());
    htmlView_ = HTMLView::create(ad->adResponse.validClickHosts());
    htmlView_->setDelegate(weak_from_this());
    htmlView_->webView()->loadHTMLString(ad->html, std::nullopt);
    // The ad is moved only after its response and HTML have been read above. State becomes ready
    // before didLoad, so showAd works from within that callback.
    ad_ = std::move(ad);
    state_ = AdState::ready;
    if (callbacks_.didLoad) {
        callbacks_.didLoad(*ad_);
    }
}

void StandInInterstitial::fail(const Tolvar_Error& error)
{
    logger_->logError(error);
    state_ = AdState::failed;
}

bool StandInInterstitial::showAd(const std::shared_ptr<ViewController>& presenter)
{
    if (state_ != AdState::ready) {
        // The message names the current state, for example "state was loading", and the view is
        // left untouched.
        logger_->logError(makeSDKError(Tolvar_SDKError::Reason::showInterstitialCalledBeforeReady,
                                       "state was " + std::string(rawValue(state_))));
        return false;
    }
    timingLogger_.observe(AdTimingLogger::Event::show);
    // Only a weak reference is kept. clickThrough locks it and drops the click once the controller
    // is gone.
    presenter_ = presenter;
    const std::shared_ptr<View>& container = presenter->view();
    htmlView_->setFrame(container->bounds());
    container->addSubview(htmlView_);
    shown_ = true;
    trackImpressionWhenSeen();
    return true;
}

void StandInInterstitial::loadFinished()
{
    pageLoaded_ = true;
    trackImpressionWhenSeen();
}

void StandInInterstitial::trackImpressionWhenSeen()
{
    // Whichever of showAd or loadFinished comes second gets past this check. impressionTracked_
    // stops a later call from repeating the GETs and the display timing.
    if (!shown_ || !pageLoaded_ || impressionTracked_) {
        return;
    }
    impressionTracked_ = true;
    timingLogger_.observe(AdTimingLogger::Event::display);
    RunLoop::main().post([self = shared_from_this()] {
        if (self->callbacks_.pageLoaded) {
            self->callbacks_.pageLoaded();
        }
    });
    for (const URL& url : ad_->impressionURLs) {
        // The answer comes on the HTTP session's queue; the host hears of it
        // on the main run loop.
        httpClient_.get(url, [self = shared_from_this(), url](HTTPResult result) {
            RunLoop::main().post([self, url, result = std::move(result)] {
                if (self->callbacks_.impressionAnswered) {
                    self->callbacks_.impressionAnswered(url, result);
                }
            });
        });
    }
}

void StandInInterstitial::clickThrough(const URL& url)
{
    std::shared_ptr<ViewController> presenter = presenter_.lock();
    // A click before any ad arrived (no click handler) or after the presenter went away is
    // dropped, with no timing and no callbacks.
    if (!clickHandler_ || !presenter) {
        return;
    }
    timingLogger_.observe(AdTimingLogger::Event::click);
    // The host hears of the click before the click handler's own events.
    RunLoop::main().post([self = shared_from_this(), url] {
        if (self->callbacks_.clicked) {
            self->callbacks_.clicked(url);
        }
    });
    clickHandler_->handleClick(url, presenter);
}

void StandInInterstitial::fireTrackingURL(const URL& url)
{
    httpClient_.get(url, nullptr);
}

void StandInInterstitial::logError(const Tolvar_Error& error)
{
    logger_->logError(error);
}

void StandInInterstitial::tellHost(std::string_view clickEvent)
{
    // tellHost is called only from the header's inline overrides with string literals, so the
    // captured view still points at valid text when the closure runs.
    RunLoop::main().post([self = shared_from_this(), clickEvent] {
        if (self->callbacks_.clickEvent) {
            self->callbacks_.clickEvent(clickEvent);
        }
    });
}

}  // namespace QuorvelDemo
