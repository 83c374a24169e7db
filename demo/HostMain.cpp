// The host app: the game code inside the stand-in engine, and the place to see
// the SDK work end to end. It starts the SDK as an app does, then plays three
// interstitials, one after the other, and its home screen with two banners and
// a native ad, against the ad server named in the SDK's Info.plist
// (scripts/demo points it at the fake ad server), through the SDK's public
// interface alone (this app the delegate of each unit), writing each step and
// each callback to its transcript:
//   1. the app's key window (PlatformPlayer), the privacy signals,
//      initWithAPIKey, a bidding token;
//   2. an HTML interstitial from the server (InterstitialScenes.h): requested,
//      shown too early (a mistake the SDK reports to the ad server), loaded,
//      shown over the root view controller: its page has loaded by then, so
//      it is seen at once (the impression); the platform's side taps the
//      page, whose link on the ad's click host becomes the click; the App
//      Store sheet of the advertised app comes up over the ad, which stands
//      still under it, its product loads and the user closes it; once the
//      ad's skip countdown has run out, the user taps its close button;
//   3. a VAST video interstitial from the server: shown once loaded; the
//      media framework loads the video, which plays to its end (the
//      impression, the video's tracking), the end screen's page is tapped and
//      its link clicked through (the App Store sheet again), and the user
//      taps the close button;
//   4. a rewarded unified interstitial from a bid payload (the file named by
//      --bid-payload, which scripts/demo has the fake ad server write): shown
//      once loaded; its page reports that it has loaded and was seen, asks to
//      close before it has rewarded the user (the SDK's warning: the user
//      keeps playing), grants the reward, is tapped and clicked through (the
//      App Store sheet), and asks to close;
//   5. the host lets each interstitial's unit go once it is hidden, so that
//      the unit's reporter sends what it still holds (the HTML unit's reporter
//      has sent its errors and timing metrics on its 5-second flush while its
//      ad was up);
//   6. the host's home screen shows an HTML and a VAST banner
//      (HomeScreenBanners.h) and a native ad in the host's own views
//      (HomeScreenNativeAd.h), each seen and clicked;
//   7. the host takes them off the screen and lets their units go, so that
//      their reporters send what they hold, and ends a moment later.
// The last line says whether the run went as expected.
//
// Memory that runs out: the SDK's calls that may throw std::bad_alloc having
// changed nothing (the start-up's, the units' initialisers, requestAd,
// showAdWith, renderAd) are caught where they are made, said in the
// transcript and handled as the integration guide says
// (InterstitialScenes.h, HomeScreenBanners.h, HomeScreenNativeAd.h). What the
// host's own code throws leaves the main run loop's run(), where the host
// catches it, says so and runs the loop on, as the guide's example does; a
// step of the story lost that way leaves the run to its time limit. The run's
// end takes no memory, so the app always ends by itself with its verdict.
#include "demo/HostMain.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/RunLoop.h"
#include "demo/HomeScreenBanners.h"
#include "demo/HomeScreenNativeAd.h"
#include "demo/InterstitialScenes.h"
#include "demo/PlatformPlayer.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

namespace {

using QuorvelAds::RunLoop;

// The app's account on the ad server: scripts/demo starts the fake ad server
// requiring this key, with sample ads made for these ad units.
constexpr std::string_view kAPIKey = "demo-api-key";
constexpr const char* kInterstitialAdUnitID = "demo-interstitial";
constexpr const char* kVideoInterstitialAdUnitID = "demo-vast-interstitial";
constexpr const char* kRewardedUnifiedAdUnitID = "demo-rewarded-unified";

// How long the run may take in all before the host gives up: far beyond the
// three interstitials' countdowns and video, the home screen's ads and the
// loopback calls around them.
constexpr auto kRunLimit = std::chrono::seconds(60);
// How long the host waits, once it let its last units go, for their
// reporters' last batches to reach the ad server over loopback.
constexpr auto kReportGrace = std::chrono::seconds(2);

// The app: the SDK's start, the interstitials in turn, then the home screen.
class HostApp final : public std::enable_shared_from_this<HostApp> {
 public:
  explicit HostApp(std::optional<std::string> bidPayload) : bidPayload_(std::move(bidPayload)) {}

  void start();
  bool ended() const { return ended_; }
  bool succeeded() const { return succeeded_; }

 private:
  // Runs `scene`; once its ad has been hidden as expected, `next`.
  void play(std::shared_ptr<InterstitialScene> scene, void (HostApp::*next)());
  void playVideoInterstitial();
  void playRewardedUnifiedInterstitial();
  // The banners and the native ad go their ways side by side; the home
  // screen closes once all have been seen and clicked.
  void openHomeScreen();
  void homeScreenPartEnded(bool succeeded, std::string_view outcome);
  void closeHomeScreen();
  // Says the verdict and stops the main loop; takes no memory.
  void end(bool succeeded, std::string_view outcome);

  PlatformPlayer platform_;
  const std::optional<std::string> bidPayload_;
  std::shared_ptr<InterstitialScene> scene_;
  std::vector<std::shared_ptr<HomeScreenPart>> homeScreen_;
  std::size_t homeScreenPartsLeft_ = 0;
  bool ended_ = false;
  bool succeeded_ = false;
};

void HostApp::start() {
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
      char outcome[32];
      std::snprintf(outcome, sizeof outcome, "timed out after %lld s", static_cast<long long>(kRunLimit.count()));
      self->end(false, outcome);
    }
  });

  play(makeHTMLInterstitialScene(platform_, kInterstitialAdUnitID), &HostApp::playVideoInterstitial);
}

void HostApp::play(std::shared_ptr<InterstitialScene> scene, void (HostApp::*next)()) {
  scene_ = std::move(scene);
  scene_->run([weakSelf = weak_from_this(), next](std::optional<std::string_view> failure) {
    auto self = weakSelf.lock();
    if (!self) {
      return;
    }
    if (failure) {
      self->end(false, *failure);
      return;
    }
    // The scene ends inside the unit's callback: the next one starts on
    // a later turn.
    RunLoop::main().post([weakSelf, next] {
      if (auto app = weakSelf.lock()) {
        ((*app).*next)();
      }
    });
  });
}

void HostApp::playVideoInterstitial() {
  play(makeVideoInterstitialScene(platform_, kVideoInterstitialAdUnitID), &HostApp::playRewardedUnifiedInterstitial);
}

void HostApp::playRewardedUnifiedInterstitial() {
  if (!bidPayload_) {
    end(false, "no bid payload was handed to the app (--bid-payload FILE)");
    return;
  }
  say("the auction won a bid for %s; its payload has %zu characters", kRewardedUnifiedAdUnitID, bidPayload_->size());
  play(makeRewardedUnifiedScene(platform_, kRewardedUnifiedAdUnitID, *bidPayload_), &HostApp::openHomeScreen);
}

void HostApp::openHomeScreen() {
  say("home screen: two banners and a native ad in the host's own views");
  auto partEnded = [weakSelf = weak_from_this()](bool succeeded, std::string_view outcome) {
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

void HostApp::homeScreenPartEnded(bool succeeded, std::string_view outcome) {
  if (!succeeded) {
    end(false, outcome);
  } else if (--homeScreenPartsLeft_ == 0) {
    closeHomeScreen();
  }
}

void HostApp::closeHomeScreen() {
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

void HostApp::end(bool succeeded, std::string_view outcome) {
  if (ended_) {
    return;
  }
  ended_ = true;
  succeeded_ = succeeded;
  if (succeeded) {
    say("the run went as expected");
  } else {
    say("the run failed: %.*s", static_cast<int>(outcome.size()), outcome.data());
  }
  RunLoop::main().stop();
}

// The bid payload in the file that follows --bid-payload; none without one.
std::optional<std::string> bidPayloadFromArguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--bid-payload") {
      std::ifstream file(argv[i + 1], std::ios::binary);
      if (!file) {
        return std::nullopt;
      }
      return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
  }
  return std::nullopt;
}

}  // namespace

int hostMain(int argc, char** argv) {
  std::shared_ptr<HostApp> app;
  try {
    app = std::make_shared<HostApp>(bidPayloadFromArguments(argc, argv));
    app->start();
  } catch (const std::bad_alloc&) {
    say("the run failed: memory ran out as the host app started");
    return 1;
  }
  for (;;) {
    try {
      RunLoop::main().run();
      break;
    } catch (const std::bad_alloc&) {
      say("memory ran out in the host's own code: the step it was taking is lost, and the loop runs on");
      if (app->ended()) {
        break;
      }
    }
  }
  return app->succeeded() ? 0 : 1;
}

}  // namespace QuorvelDemo
