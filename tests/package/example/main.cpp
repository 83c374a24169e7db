// The example game of the integration guide (docs/integrating.md). The guide
// quotes each region between "guide: <name>" and "end guide: <name>" word for
// word (IntegrationGuideTest checks that the two agree), and the package test
// builds this program against the installed SDK like any host and runs it:
//
//   example-game BID_PAYLOAD_FILE
//
// It starts the SDK, loads a rewarded interstitial from the bid payload in
// the file (a unified ad, whose page draws the whole ad: the package test's
// payload, or the fake ad server's for "demo-rewarded-unified"), shows it
// over its root view controller, plays the messages of its page once it is
// up, and ends when the ad is hidden (status 0) or when something went wrong
// (status 1). The banner, the native ad and the tap on a close button (for
// HTML and video interstitials) are built, not run: their ads would come
// from the ad server.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "InterstitialHost.h"

void say(const char* line) { std::printf("%s\n", line); }

// guide: start
// At start-up, on the main thread: the user's privacy signals, then the key.
void startAds() {
  QVPrivacySettings& privacy = QVPrivacySettings::shared();
  privacy.setHasUserConsent(true);
  privacy.setIsGDPRApplicable(true);
  privacy.setIsAgeRestrictedUser(false);
  Quorvel::initWithAPIKey("your-api-key");
}

// What the game's header-bidding auction sends to bidders. It carries the
// API key: hand it to the auction, never to a log.
std::string tokenForTheAuction() { return Quorvel::biddingToken(); }
// end guide: start

// guide: interstitial-load
// One unit per ad. `bidPayload`: the payload of the bid the auction won, or
// none to ask the ad server.
std::shared_ptr<QVInterstitial> loadInterstitial(const std::shared_ptr<InterstitialHost>& host,
                                                 std::optional<std::string> bidPayload) {
  try {
    std::shared_ptr<QVInterstitial> interstitial = Quorvel::initInterstitialAdUnitFor("your-interstitial-unit");
    interstitial->setDelegate(host);
    interstitial->requestAd(std::move(bidPayload));
    return interstitial;
  } catch (const std::bad_alloc&) {
    // Memory ran out before the load started: no unit was made, or
    // requestAd threw having changed nothing (the unit is still idle, and
    // requestAd may be called again later). No callback will come for this
    // load: this game gives the ad up.
    host->adGivenUp();
    return nullptr;
  }
}
// end guide: interstitial-load

// guide: banner
class BannerHost final : public QVBannerDelegate {
 public:
  // `slot`: the view of the game's layout that holds the banner.
  BannerHost(std::shared_ptr<View> slot, std::shared_ptr<ViewController> presenter)
      : slot_(std::move(slot)), presenter_(std::move(presenter)) {}

  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView> view) override { slot_->addSubview(std::move(view)); }
  void qvBannerDidFailToLoad(QVBanner&) override { say("banner: failed to load; the SDK's log has the reason"); }
  // Presents the App Store sheet of a click.
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override {
    return presenter_;
  }
  void qvBannerModalWillShow(QVBanner&) override {}
  void qvBannerModalDidShow(QVBanner&) override {}
  void qvBannerModalWillHide(QVBanner&) override {}
  void qvBannerModalDidHide(QVBanner&) override {}
  void qvBannerImpressionDidTrigger(QVBanner&) override { say("banner: seen"); }
  void qvBannerClickDidTrigger(QVBanner&) override { say("banner: clicked"); }

 private:
  const std::shared_ptr<View> slot_;
  const std::shared_ptr<ViewController> presenter_;
};

std::shared_ptr<QVBanner> loadBanner(const std::shared_ptr<BannerHost>& host) {
  // As wide as the slot, 50 points high.
  std::shared_ptr<QVBanner> banner =
      Quorvel::initBannerAdUnitFor("your-banner-unit", QVConstants::phoneBannerFlexWidth());
  banner->setDelegate(host);
  banner->requestAd(std::nullopt);
  return banner;
}
// end guide: banner

// guide: native
// The game's own views of a native ad, which the SDK fills: texts and images.
class NativeHost final : public QVNativeDelegate, public QVNativeViewAdapter {
 public:
  // `card`: the view of the game's layout that holds the ad.
  explicit NativeHost(View& card) {
    card.addSubview(title_);
    card.addSubview(callToAction_);
    card.addSubview(icon_);
  }

  void qvNativeDidLoad(QVNative& native) override { native.renderAd(); }
  void qvNativeDidFailToLoad(QVNative&) override { say("native: failed to load; the SDK's log has the reason"); }
  void qvNativeModalWillShow(QVNative&) override {}
  void qvNativeModalDidShow(QVNative&) override {}
  void qvNativeModalWillHide(QVNative&) override {}
  void qvNativeModalDidHide(QVNative&) override {}
  void qvNativeImpressionDidTrigger(QVNative&) override { say("native: seen"); }
  void qvNativeClickDidTrigger(QVNative&) override { say("native: clicked"); }

  std::shared_ptr<Label> getQVNativeTitleTextLabel() override { return title_; }
  std::shared_ptr<Label> getQVNativeCTATextLabel() override { return callToAction_; }
  std::shared_ptr<ImageView> getQVNativeIconImageView() override { return icon_; }

 private:
  const std::shared_ptr<Label> title_ = std::make_shared<Label>(Rect(64, 8, 240, 24));
  const std::shared_ptr<Label> callToAction_ = std::make_shared<Label>(Rect(64, 40, 120, 24));
  const std::shared_ptr<ImageView> icon_ = std::make_shared<ImageView>(Rect(8, 8, 48, 48));
};

std::shared_ptr<QVNative> loadNative(const std::shared_ptr<NativeHost>& host) {
  std::shared_ptr<QVNative> native = Quorvel::initNativeAdUnitFor("your-native-unit");
  native->setDelegate(host);
  native->setViewAdapter(host);
  native->requestAd(std::nullopt);
  return native;
}
// end guide: native

// guide: close-button
// The user closes the full-screen ad that `presenter` presents, as soon as
// its close button shows (after the ad's skip countdown).
void closeTheAdOnceItCanBe(std::shared_ptr<ViewController> presenter) {
  const std::shared_ptr<ViewController> ad = presenter->presentedViewController();
  if (ad && HeadlessPlatform::closeButtonShown(*ad)) {
    say("the user taps the ad's close button");
    if (HeadlessPlatform::tapCloseButton(*ad)) return;
  }
  RunLoop::main().postDelayed(std::chrono::milliseconds(100),
                              [presenter = std::move(presenter)]() mutable { closeTheAdOnceItCanBe(presenter); });
}
// end guide: close-button

// guide: page
// The page of a unified ad speaks to the SDK through its bridge: each
// message an object, posted to the script message handler "qvMRAIDBridge".
bool pagePosts(ViewController& ad, const DynamicValue::Dictionary& message) {
  return HeadlessPlatform::postScriptMessage(*ad.view(), "qvMRAIDBridge", message);
}

// The page of the rewarded ad that `presenter` presents, as its script would
// drive it once the ad is up: one message every 100 ms.
void playTheRewardedPage(std::shared_ptr<ViewController> presenter, std::size_t step = 0) {
  const auto event = [](const char* name) {
    return DynamicValue::Dictionary{{"command", "quorvelTrackWrapperEvent"}, {"event", name}};
  };
  const std::pair<const char*, DynamicValue::Dictionary> script[] = {
      {"the page has loaded", event("loaded")},
      {"the page was seen", event("impression")},
      {"the page grants the reward", event("reward")},
      {"the page asks to close", {{"command", "close"}}},
  };
  const std::shared_ptr<ViewController> ad = presenter->presentedViewController();
  if (ad && !ad->isBeingPresented()) {
    say(script[step].first);
    pagePosts(*ad, script[step].second);
    if (++step == std::size(script)) return;
  }
  RunLoop::main().postDelayed(std::chrono::milliseconds(100), [presenter = std::move(presenter), step]() mutable {
    playTheRewardedPage(presenter, step);
  });
}
// end guide: page

namespace {

// How long the run may take before the game gives up: far beyond a load
// from a payload, a showing and the page's messages.
constexpr auto kRunLimit = std::chrono::seconds(30);

std::optional<std::string> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> bidPayload;
  try {
    if (argc == 2) bidPayload = readFile(argv[1]);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "example-game: memory ran out reading the bid payload\n");
    return 1;
  }
  if (!bidPayload) {
    std::fprintf(stderr, "usage: example-game BID_PAYLOAD_FILE\n");
    return 2;
  }
  bool shown = false;
  // guide: main
  // The game holds its window, its host and its unit for as long as it
  // wants the ad.
  std::shared_ptr<Window> window;
  std::shared_ptr<InterstitialHost> host;
  std::shared_ptr<QVInterstitial> interstitial;
  try {
    // No system makes the game's window on Linux: the game makes its key
    // window, whose root view controller presents the full-screen ads.
    window = Window::create(Application::shared());
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyWindow();

    startAds();
    std::printf("QuorvelAds %s; a bidding token of %zu characters\n", Quorvel::sdkVersion().c_str(),
                tokenForTheAuction().size());
    host = std::make_shared<InterstitialHost>(window->rootViewController(), [&](bool adShown) {
      shown = adShown;
      RunLoop::main().stop();
    });
    interstitial = loadInterstitial(host, bidPayload);
    playTheRewardedPage(window->rootViewController());
    // The game gives up on an ad that is not over in time.
    RunLoop::main().postDelayed(kRunLimit, [] {
      say("the ad was not over in time");
      RunLoop::main().stop();
    });
  } catch (const std::bad_alloc&) {
    // Memory ran out before the game could start. The call that threw
    // changed nothing (section 9 of the guide), so a game could try again
    // later; this one has nothing to show without it: it says so and ends.
    say("memory ran out as the game started: it ends");
    return 1;
  } catch (const std::system_error& error) {
    // The system would not give the SDK an Info.plist (the game holds every
    // file descriptor it may open, say): what() names the call and the
    // file. Nothing was kept, and the next call reads the file again, once
    // the game has closed what it can; this one says why and ends.
    say((std::string("the SDK could not read its files: ") + error.what()).c_str());
    return 1;
  }
  // end guide: main
  // guide: run
  // The SDK delivers every callback on the main run loop, which the game runs
  // on its main thread. What the game's own code throws there (its
  // callbacks, its tasks) leaves run(); the SDK's own work never does, nor
  // does the loop itself, which takes no memory. Memory that ran out in the
  // game's code is the game's to handle, and the loop runs on.
  for (;;) {
    try {
      RunLoop::main().run();
      break;
    } catch (const std::bad_alloc&) {
      say("memory ran out in the game's own code: it frees what it can, and the loop runs on");
    }
  }
  // end guide: run
  return shown ? 0 : 1;
}
