// The host app: the game code inside the stand-in engine, and the place to see
// the SDK work end to end. It starts the SDK as an app does, then plays one
// interstitial's life against the ad server named in the SDK's Info.plist
// (scripts/demo points it at the fake ad server) through the SDK's public
// interface alone, writing each step and each callback to its transcript:
//   1. the app's key window (PlatformPlayer), the privacy signals,
//      initWithAPIKey, a bidding token;
//   2. an HTML interstitial (QVInterstitial, this app its delegate):
//      requested, shown too early (a mistake the SDK reports to the ad
//      server), loaded, shown over the root view controller: its page has
//      loaded by then, so it is seen at once (the impression); the platform's
//      side taps the page, whose link on the ad's click host becomes the click;
//      the App Store sheet of the advertised app comes up over the ad, which
//      stands still under it, its product loads and the user closes it; once
//      the ad's skip countdown has run out, the user taps its close button;
//   3. the host lets its unit go once it is hidden, so that the unit's
//      reporter sends what it still holds (it has sent its errors and timing
//      metrics on its 5-second flush while the ad was up);
//   4. the host's home screen shows an HTML and a VAST banner
//      (HomeScreenBanners.h) and a native ad in the host's own views
//      (HomeScreenNativeAd.h), each seen and clicked;
//   5. the host takes them off the screen and lets their units go, so that
//      their reporters send what they hold, and ends a moment later.
// The last line says whether the run went as expected.
#include "demo/HostMain.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "demo/HomeScreenBanners.h"
#include "demo/HomeScreenNativeAd.h"
#include "demo/Later.h"
#include "demo/PlatformPlayer.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

namespace {

using QuorvelAds::QVInterstitial;
using QuorvelAds::RunLoop;
using QuorvelAds::URL;

// The app's account on the ad server: scripts/demo starts the fake ad server
// requiring this key, with sample ads made for this ad unit.
constexpr std::string_view kAPIKey = "demo-api-key";
constexpr const char* kInterstitialAdUnitID = "demo-interstitial";

// How long the run may take in all before the host gives up: far beyond the
// ad's skip countdown (5 s) and the loopback calls around it.
constexpr auto kRunLimit = std::chrono::seconds(30);
// How long the user looks at the ad before tapping it, and at the App Store
// sheet before closing it; how often the user looks for the ad's close button.
constexpr auto kLookAtTheAd = std::chrono::milliseconds(500);
constexpr auto kLookAtTheSheet = std::chrono::milliseconds(1000);
constexpr auto kLookForTheCloseButton = std::chrono::milliseconds(250);
// How long the host waits, once it let its units go, for their reporters' last
// batches to reach the ad server over loopback.
constexpr auto kReportGrace = std::chrono::seconds(2);

class HostApp final : public QuorvelAds::QVInterstitialDelegate, public std::enable_shared_from_this<HostApp> {
public:
    void start();
    bool succeeded() const { return succeeded_; }

    // QVInterstitialDelegate: each callback goes to the transcript first.
    void qvInterstitialDidLoad(QVInterstitial& interstitial) override;
    void qvInterstitialDidFailToLoad(QVInterstitial& interstitial) override;
    void qvInterstitialWillShow(QVInterstitial& interstitial) override;
    void qvInterstitialDidShow(QVInterstitial& interstitial) override;
    void qvInterstitialWillHide(QVInterstitial& interstitial) override;
    void qvInterstitialDidHide(QVInterstitial& interstitial) override;
    void qvInterstitialImpressionDidTrigger(QVInterstitial& interstitial) override;
    void qvInterstitialClickDidTrigger(QVInterstitial& interstitial) override;
    void qvInterstitialWillRewardUser(QVInterstitial& interstitial) override;
    void qvInterstitialWillLeaveApplication(QVInterstitial& interstitial) override;
    void qvInterstitialDidFailToDisplay(QVInterstitial& interstitial) override;

private:
    static void heard(const char* callback);
    // Runs `step` after `delay` on the main run loop while the host lives.
    void later(std::chrono::milliseconds delay, void (HostApp::*step)());
    void clickTheAd();
    void closeTheSheet();
    void closeTheAdOnceItCanBe();
    void openHomeScreen();
    void homeScreenPartEnded(bool succeeded, const std::string& outcome);
    void closeHomeScreen();
    void end(bool succeeded, const std::string& outcome);

    PlatformPlayer platform_;
    std::shared_ptr<QVInterstitial> interstitial_;
    std::vector<std::shared_ptr<HomeScreenPart>> homeScreen_;
    std::size_t homeScreenPartsLeft_ = 0;
    bool clicked_ = false;
    bool sheetClosed_ = false;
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

    RunLoop::main().postDelayed(kRunLimit, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->end(false, "timed out after " + std::to_string(kRunLimit.count()) + " s");
        }
    });

    interstitial_ = QuorvelAds::Quorvel::initInterstitialAdUnitFor(kInterstitialAdUnitID);
    interstitial_->setDelegate(weak_from_this());
    say("interstitial %s: requestAd", kInterstitialAdUnitID);
    interstitial_->requestAd(std::nullopt);
    // Too early: the ad is still loading. The unit shows nothing and reports
    // the mistake (showInterstitialCalledBeforeReady) to the ad server.
    interstitial_->showAdWith(*platform_.rootViewController());
    say("interstitial %s: showAdWith before the ad is ready: nothing shown, the SDK reports the mistake",
        kInterstitialAdUnitID);
}

void HostApp::heard(const char* callback)
{
    say("interstitial %s: %s", kInterstitialAdUnitID, callback);
}

void HostApp::later(std::chrono::milliseconds delay, void (HostApp::*step)())
{
    QuorvelDemo::later(shared_from_this(), delay, step);
}

void HostApp::qvInterstitialDidLoad(QVInterstitial& interstitial)
{
    heard("qvInterstitialDidLoad");
    if (!interstitial.ready()) {
        end(false, "the loaded ad is not ready");
        return;
    }
    say("interstitial %s: showAdWith the root view controller", kInterstitialAdUnitID);
    interstitial.showAdWith(*platform_.rootViewController());
}

void HostApp::qvInterstitialDidFailToLoad(QVInterstitial&)
{
    heard("qvInterstitialDidFailToLoad");
    end(false, "no ad was loaded");
}

void HostApp::qvInterstitialWillShow(QVInterstitial&)
{
    heard("qvInterstitialWillShow");
}

void HostApp::qvInterstitialDidShow(QVInterstitial&)
{
    heard("qvInterstitialDidShow");
    later(kLookAtTheAd, &HostApp::clickTheAd);
}

void HostApp::qvInterstitialImpressionDidTrigger(QVInterstitial&)
{
    heard("qvInterstitialImpressionDidTrigger");
}

// The platform's side: the user taps the page, and the page's script asks to
// open its link, which lies on the ad's click host.
void HostApp::clickTheAd()
{
    if (!platform_.tapPage()) {
        end(false, "the ad's page could not be tapped");
        return;
    }
    say("platform: the user taps the ad's page");
    std::optional<URL> link = platform_.pageLink();
    if (!link) {
        end(false, "the ad's page has no link to open");
        return;
    }
    say("platform: the page asks to open %s", link->absoluteString().c_str());
    if (!platform_.pageOpens(*link) || !clicked_) {
        end(false, "the page's link did not become the ad's click");
    }
}

// The App Store sheet comes up over the ad: the App Store delivers its
// product at once, and the user closes it a moment later.
void HostApp::qvInterstitialClickDidTrigger(QVInterstitial&)
{
    heard("qvInterstitialClickDidTrigger");
    clicked_ = true;
    if (!platform_.completeProductLoad()) {
        end(false, "no App Store sheet was loading");
        return;
    }
    say("platform: the App Store delivered the sheet's product");
    later(kLookAtTheSheet, &HostApp::closeTheSheet);
}

void HostApp::closeTheSheet()
{
    if (!platform_.closeProductSheet()) {
        end(false, "the App Store sheet's close control could not be tapped");
        return;
    }
    sheetClosed_ = true;
    say("platform: the user closes the App Store sheet; the ad's countdown goes on");
    later(kLookForTheCloseButton, &HostApp::closeTheAdOnceItCanBe);
}

// The close button shows once the skip countdown has run out (it stood still
// while the sheet was up); until then the user keeps looking.
void HostApp::closeTheAdOnceItCanBe()
{
    if (!platform_.closeButtonShown()) {
        later(kLookForTheCloseButton, &HostApp::closeTheAdOnceItCanBe);
        return;
    }
    say("platform: the user taps the ad's close button");
    if (!platform_.tapCloseButton()) {
        end(false, "the ad's close button could not be tapped");
    }
}

void HostApp::qvInterstitialWillHide(QVInterstitial&)
{
    heard("qvInterstitialWillHide");
}

void HostApp::qvInterstitialDidHide(QVInterstitial& interstitial)
{
    heard("qvInterstitialDidHide");
    if (!clicked_ || !sheetClosed_ || interstitial.ready()) {
        end(false, "the ad was hidden before it was clicked and closed");
        return;
    }
    say("the host lets its interstitial go; its reporter sends what it still holds");
    interstitial_.reset();
    openHomeScreen();
}

void HostApp::qvInterstitialWillRewardUser(QVInterstitial&)
{
    heard("qvInterstitialWillRewardUser");
    end(false, "an ad without a reward rewarded the user");
}

void HostApp::qvInterstitialWillLeaveApplication(QVInterstitial&)
{
    heard("qvInterstitialWillLeaveApplication");
    end(false, "the click left the app instead of showing the App Store sheet");
}

void HostApp::qvInterstitialDidFailToDisplay(QVInterstitial&)
{
    heard("qvInterstitialDidFailToDisplay");
    end(false, "the ad could not be shown");
}

// The banners and the native ad go their ways side by side; the home screen
// closes once both have been seen and clicked.
void HostApp::openHomeScreen()
{
    say("home screen: two banners and a native ad in the host's own views");
    auto partEnded = [weakSelf = weak_from_this()](bool succeeded, const std::string& outcome) {
        if (auto self = weakSelf.lock()) {
            self->homeScreenPartEnded(succeeded, outcome);
        }
    };
    homeScreen_ = {std::make_shared<HomeScreenBanners>(platform_, partEnded),
                   std::make_shared<HomeScreenNativeAd>(platform_, partEnded)};
    homeScreenPartsLeft_ = homeScreen_.size();
    for (const std::shared_ptr<HomeScreenPart>& part : homeScreen_) {
        part->open();
    }
}

void HostApp::homeScreenPartEnded(bool succeeded, const std::string& outcome)
{
    if (!succeeded) {
        end(false, outcome);
    } else if (--homeScreenPartsLeft_ == 0) {
        closeHomeScreen();
    }
}

void HostApp::closeHomeScreen()
{
    say("the host closes its home screen: it takes the ads off the screen and lets their units go; their reporters "
        "send what they still hold");
    for (const std::shared_ptr<HomeScreenPart>& part : homeScreen_) {
        part->close();
    }
    RunLoop::main().postDelayed(kReportGrace, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->end(true, "");
        }
    });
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
    auto app = std::make_shared<HostApp>();
    app->start();
    RunLoop::main().run();
    return app->succeeded() ? 0 : 1;
}

}  // namespace QuorvelDemo
