// StandInInterstitial: plays the interstitial ad unit's part for the host app
// until the SDK's ad units exist. It drives the SDK's internals the way the
// unit will: the ad-server client's requestAds for one ad-unit identifier and
// a slot of the main screen's size, a reporter of its own (Logger, flushing
// every 5 seconds) that gets the ad's response and the errors a unit reports,
// lifecycle timing (AdTimingLogger) at request, response, show, display and
// click, the ad's page in the SDK's HTMLView, the impression GET through the
// SDK's HTTP client, and the click through the SDK's ClickHandler (the App
// Store sheet of the ad's "bundle", presented from the controller the ad was
// shown over). The page view and the click handler are built when the ad
// arrives, and the page starts loading then.
//
// There is no interstitial controller yet: showing the ad draws its page over
// the presenting controller's view, the impression follows once the page has
// loaded and is shown, and the click is the page's own click-through (a tap,
// then the page asking to open a URL of the ad's click hosts). Once
// QVInterstitial exists, the host uses it through the public interface, with
// its delegate callbacks in place of the callbacks below, and this class goes.
//
// Main thread only, like the unit it stands in for. Every callback runs on the
// main run loop, never inside the call that caused it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/HTMLView.h"
#include "QuorvelAds/core/AdTimingLogger.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/core/ReportSender.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/units/Ad.h"
#include "QuorvelAds/units/AdState.h"
#include "QuorvelAds/units/ClickHandler.h"

namespace QuorvelDemo {

class StandInInterstitial : public std::enable_shared_from_this<StandInInterstitial>,
                            public QuorvelAds::ClickHandlerDelegate,
                            public QuorvelAds::HTMLViewDelegate {
public:
    struct Callbacks {
        std::function<void(const QuorvelAds::Ad& ad)> didLoad;
        std::function<void(const QuorvelAds::Tolvar_Error& error)> didFailToLoad;
        // The ad's page loaded while shown: the impression follows.
        std::function<void()> pageLoaded;
        // The answer to one impression GET (which a unit ignores).
        std::function<void(const QuorvelAds::URL& url, const QuorvelAds::HTTPResult& result)> impressionAnswered;
        // The page's click-through reached the click handler with `url`.
        std::function<void(const QuorvelAds::URL& url)> clicked;
        // What the click handler reported: "modalWillShow", "modalDidShow",
        // "modalWillHide", "modalDidHide" or "willLeaveApplication".
        std::function<void(std::string_view event)> clickEvent;
    };

    // Its reporter sends through `reportSender`.
    static std::shared_ptr<StandInInterstitial> create(std::string adUnitID,
                                                       std::shared_ptr<QuorvelAds::ReportSender> reportSender,
                                                       Callbacks callbacks);

    QuorvelAds::AdState state() const { return state_; }
    // Whether its reporter holds errors or metrics not yet sent.
    bool hasQueuedReports() const;

    // Asks the ad server for an ad; the answer comes as didLoad or
    // didFailToLoad. Only an idle unit requests.
    void requestAd();

    // Shows the loaded ad: its page fills the view of `presenter`, from which
    // a click presents the App Store sheet. Gives whether it did. Before the
    // ad is ready it shows nothing and reports
    // showInterstitialCalledBeforeReady.
    bool showAd(const std::shared_ptr<QuorvelAds::ViewController>& presenter);

    // HTMLViewDelegate: the page's first load, its click-through and its
    // tracking requests; errors of the page and of the click handler go to
    // the unit's reporter.
    void loadFinished() override;
    void clickThrough(const QuorvelAds::URL& url) override;
    void logError(const QuorvelAds::Tolvar_Error& error) override;
    void fireTrackingURL(const QuorvelAds::URL& url) override;

    // ClickHandlerDelegate: besides errors, what the host hears (clickEvent).
    void modalWillShow() override { tellHost("modalWillShow"); }
    void modalDidShow() override { tellHost("modalDidShow"); }
    void modalWillHide() override { tellHost("modalWillHide"); }
    void modalDidHide() override { tellHost("modalDidHide"); }
    void willLeaveApplication() override { tellHost("willLeaveApplication"); }

private:
    StandInInterstitial(std::string adUnitID, std::shared_ptr<QuorvelAds::Logger> logger, Callbacks callbacks);

    void handleAdResponse(std::optional<QuorvelAds::Ad> ad, std::optional<QuorvelAds::Tolvar_Error> error);
    void fail(const QuorvelAds::Tolvar_Error& error);
    // Once the ad is shown and its page has loaded: fetches the impression URLs.
    void trackImpressionWhenSeen();
    void tellHost(std::string_view clickEvent);

    const std::string adUnitID_;
    const std::shared_ptr<QuorvelAds::Logger> logger_;
    QuorvelAds::AdTimingLogger timingLogger_;
    const Callbacks callbacks_;
    QuorvelAds::HTTPClient httpClient_;
    QuorvelAds::AdState state_ = QuorvelAds::AdState::idle;
    std::optional<QuorvelAds::Ad> ad_;
    std::shared_ptr<QuorvelAds::ClickHandler> clickHandler_;
    std::shared_ptr<QuorvelAds::HTMLView> htmlView_;
    std::weak_ptr<QuorvelAds::ViewController> presenter_;
    bool shown_ = false;
    bool pageLoaded_ = false;
    bool impressionTracked_ = false;
};

}  // namespace QuorvelDemo
