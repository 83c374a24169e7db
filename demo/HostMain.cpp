// The host app: the game code inside the stand-in engine, and the place to see
// the SDK work end to end. It starts the SDK as an app does, then plays one
// interstitial's life against the ad server named in the SDK's Info.plist
// (scripts/demo points it at the fake ad server), writing each step to its
// transcript:
//   1. the app's key window (PlatformPlayer), the privacy signals,
//      initWithAPIKey, a bidding token (public interface);
//   2. an interstitial: requested, shown too early (a mistake the SDK reports
//      to the ad server), loaded, shown: its page is drawn in the SDK's
//      HTMLView over the root view controller; seen once the page has loaded
//      (the impression GET); clicked: the platform's side taps the page and
//      the page asks to open its link on the ad's click host, which the view
//      hands on as the ad's click-through; the click shows the advertised
//      app's App Store sheet over the root view controller and pings the
//      click URL; the platform's side delivers the sheet's product while it
//      comes up, and the user closes it once it is up (modalWillShow,
//      modalDidShow, modalWillHide, modalDidHide);
//   3. the main run loop runs on until the sheet is gone and the unit's
//      reporter has delivered its errors ("ReportError") and timing metrics
//      ("ReportMetric") on its 5-second flush.
// The last line says whether the run went as expected. Step 2 goes through
// StandInInterstitial, and so through SDK internals, until the ad units
// exist; then the host requests, shows and clicks each ad type through the
// public interface here.
#include "demo/HostMain.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "demo/PlatformPlayer.h"
#include "demo/ReportWatch.h"
#include "demo/StandInInterstitial.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

namespace {

using QuorvelAds::Ad;
using QuorvelAds::HTTPResult;
using QuorvelAds::RunLoop;
using QuorvelAds::Tolvar_Error;
using QuorvelAds::URL;
using QuorvelAds::protobuf::enumDisplayText;

// The app's account on the ad server: scripts/demo starts the fake ad server
// requiring this key, with sample ads made for this ad unit.
constexpr std::string_view kAPIKey = "demo-api-key";
constexpr const char* kInterstitialAdUnitID = "demo-interstitial";

// How long the run may take in all before the host gives up: far beyond the
// reporter's first flush (5 s) and the loopback calls around it.
constexpr auto kRunLimit = std::chrono::seconds(30);

std::string describe(const Tolvar_Error& error)
{
    using Case = Tolvar_Error::OneOf_Error::Case;
    switch (error.error().currentCase()) {
    case Case::sdkError:
        return enumDisplayText(error.sdkError().reason()) + " \"" + error.sdkError().message() + "\"";
    case Case::twirpError:
        return error.twirpError().method() + ": " + enumDisplayText(error.twirpError().reason()) + " \"" +
               error.twirpError().message() + "\"";
    case Case::none:
        break;
    }
    return "an error without details";
}

// "1 metric", "4 metrics".
std::string counted(std::size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

class HostApp {
public:
    void start();
    bool succeeded() const { return succeeded_; }

private:
    void didLoad(const Ad& ad);
    void didFailToLoad(const Tolvar_Error& error);
    void pageLoaded();
    void impressionAnswered(const URL& url, const HTTPResult& result);
    void clicked(const URL& url);
    void clickEvent(std::string_view event);
    void reportSent(std::string_view method, std::size_t entries);
    void reportAnswered(std::string_view method, std::size_t entries, bool succeeded);
    void endWhenReportsAreThrough();
    void end(bool succeeded, const std::string& outcome);

    PlatformPlayer platform_;
    std::shared_ptr<StandInInterstitial> interstitial_;
    bool adSeenAndClicked_ = false;
    bool storeSheetClosed_ = false;
    int reportsInFlight_ = 0;
    bool errorsDelivered_ = false;
    bool metricsDelivered_ = false;
    bool ended_ = false;
    bool succeeded_ = false;
};

void HostApp::start()
{
    say("QuorvelAds %s", QuorvelAds::Quorvel::sdkVersion().c_str());
    say("platform: the app's key window is up, with its root view controller");

    QuorvelAds::QVPrivacySettings& privacy = QuorvelAds::QVPrivacySettings::shared();
    privacy.setHasUserConsent(true);
    privacy.setIsGDPRApplicable(true);
    privacy.setIsAgeRestrictedUser(false);
    say("privacy: user consent given, GDPR applicable, not age-restricted");

    QuorvelAds::Quorvel::initWithAPIKey(kAPIKey);
    say("initWithAPIKey: the key is stored");

    // The token carries the API key among the parameters: the host passes it
    // to its auction and never prints it.
    std::string token = QuorvelAds::Quorvel::biddingToken();
    say("biddingToken: %zu characters of base64", token.size());

    ReportWatch::Observer reports;
    reports.sent = [this](std::string_view method, std::size_t entries) { reportSent(method, entries); };
    reports.answered = [this](std::string_view method, std::size_t entries, bool succeeded) {
        reportAnswered(method, entries, succeeded);
    };
    StandInInterstitial::Callbacks callbacks;
    callbacks.didLoad = [this](const Ad& ad) { didLoad(ad); };
    callbacks.didFailToLoad = [this](const Tolvar_Error& error) { didFailToLoad(error); };
    callbacks.pageLoaded = [this] { pageLoaded(); };
    callbacks.impressionAnswered = [this](const URL& url, const HTTPResult& result) { impressionAnswered(url, result); };
    callbacks.clicked = [this](const URL& url) { clicked(url); };
    callbacks.clickEvent = [this](std::string_view event) { clickEvent(event); };
    interstitial_ = StandInInterstitial::create(kInterstitialAdUnitID, std::make_shared<ReportWatch>(std::move(reports)),
                                                std::move(callbacks));

    RunLoop::main().postDelayed(kRunLimit, [this] {
        end(false, "timed out after " + std::to_string(kRunLimit.count()) + " s");
    });

    say("interstitial %s: requestAd", kInterstitialAdUnitID);
    interstitial_->requestAd();
    // Too early: the ad is still loading. The unit shows nothing and reports
    // the mistake (showInterstitialCalledBeforeReady) to the ad server.
    std::string state(rawValue(interstitial_->state()));
    if (interstitial_->showAd(platform_.rootViewController())) {
        end(false, "an ad was shown while it was still " + state);
        return;
    }
    say("interstitial %s: showAd while %s: nothing shown, the SDK reports the mistake", kInterstitialAdUnitID,
        state.c_str());
}

void HostApp::didLoad(const Ad& ad)
{
    say("interstitial %s: loaded ad %s (%s, %s, expires in %lld s, %s)", kInterstitialAdUnitID, ad.id.c_str(),
        enumDisplayText(ad.creativeType).c_str(), enumDisplayText(ad.logicalSize).c_str(),
        static_cast<long long>(ad.expirationSeconds), counted(ad.impressionURLs.size(), "impression URL").c_str());
    if (ad.impressionURLs.empty()) {
        end(false, "the ad has no impression URL");
        return;
    }
    if (!interstitial_->showAd(platform_.rootViewController())) {
        end(false, "the loaded ad could not be shown");
        return;
    }
    say("interstitial %s: showAd: its page is drawn in an HTMLView over the root view controller",
        kInterstitialAdUnitID);
}

void HostApp::pageLoaded()
{
    say("interstitial %s: the ad's page has loaded while shown: impression", kInterstitialAdUnitID);
}

void HostApp::didFailToLoad(const Tolvar_Error& error)
{
    say("interstitial %s: failed to load: %s", kInterstitialAdUnitID, describe(error).c_str());
    end(false, "no ad was loaded");
}

void HostApp::impressionAnswered(const URL& url, const HTTPResult& result)
{
    if (!result.response) {
        say("impression GET %s: no answer", url.absoluteString().c_str());
        end(false, "the impression did not reach the ad server");
        return;
    }
    if (result.response->statusCode != 200) {
        say("impression GET %s: answered %d", url.absoluteString().c_str(), result.response->statusCode);
        end(false, "the impression was refused");
        return;
    }
    say("impression GET %s: answered 200", url.absoluteString().c_str());
    if (adSeenAndClicked_) {
        return;
    }
    adSeenAndClicked_ = true;
    if (!platform_.tapPage()) {
        end(false, "the ad's page could not be tapped");
        return;
    }
    say("platform: the user taps the ad's page");
    std::optional<URL> link = platform_.pageOpensItsLink();
    if (!link) {
        end(false, "the ad's page has no link to open");
        return;
    }
    say("platform: the page asks to open %s", link->absoluteString().c_str());
}

void HostApp::clicked(const URL& url)
{
    say("interstitial %s: the user clicks the ad (click-through %s)", kInterstitialAdUnitID,
        url.absoluteString().c_str());
}

// The App Store sheet's round trip, as the click handler reports it: the
// platform's side delivers the product while the sheet comes up, and the user
// closes the sheet once it is up.
void HostApp::clickEvent(std::string_view event)
{
    say("interstitial %s: %.*s", kInterstitialAdUnitID, static_cast<int>(event.size()), event.data());
    if (event == "modalWillShow") {
        if (!platform_.completeProductLoad()) {
            end(false, "no App Store sheet was loading");
            return;
        }
        say("platform: the App Store delivered the sheet's product");
    } else if (event == "modalDidShow") {
        if (!platform_.closeProductSheet()) {
            end(false, "the App Store sheet's close control could not be tapped");
            return;
        }
        say("platform: the user closes the App Store sheet");
    } else if (event == "modalDidHide") {
        storeSheetClosed_ = true;
        say("waiting for the reporter's flush (every 5 s) to send the unit's errors and timing metrics");
        endWhenReportsAreThrough();
    } else if (event == "willLeaveApplication") {
        end(false, "the click left the app instead of showing the App Store sheet");
    }
}

void HostApp::reportSent(std::string_view method, std::size_t entries)
{
    ++reportsInFlight_;
    say("reporter: %.*s sends %s", static_cast<int>(method.size()), method.data(),
        counted(entries, method == "ReportError" ? "error" : "metric").c_str());
}

void HostApp::reportAnswered(std::string_view method, std::size_t entries, bool succeeded)
{
    --reportsInFlight_;
    say("reporter: %.*s with %s %s", static_cast<int>(method.size()), method.data(),
        counted(entries, method == "ReportError" ? "error" : "metric").c_str(),
        succeeded ? "delivered" : "failed (queued again for the next flush)");
    if (!succeeded) {
        end(false, std::string(method) + " failed");
        return;
    }
    (method == "ReportError" ? errorsDelivered_ : metricsDelivered_) = true;
    endWhenReportsAreThrough();
}

// Done once the ad has been seen and clicked, the App Store sheet has come and
// gone, and the reporter has nothing left: both kinds of report delivered,
// none under way, nothing queued.
void HostApp::endWhenReportsAreThrough()
{
    if (!adSeenAndClicked_ || !storeSheetClosed_ || !errorsDelivered_ || !metricsDelivered_ ||
        reportsInFlight_ > 0) {
        return;
    }
    if (interstitial_->hasQueuedReports()) {
        return;
    }
    end(true, "");
}

void HostApp::end(bool succeeded, const std::string& outcome)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    succeeded_ = succeeded;
    if (succeeded) {
        say("the run went as expected");
    } else {
        say("the run failed: %s", outcome.c_str());
    }
    RunLoop::main().stop();
}

}  // namespace

int hostMain(int, char**)
{
    HostApp app;
    app.start();
    RunLoop::main().run();
    return app.succeeded() ? 0 : 1;
}

}  // namespace QuorvelDemo
