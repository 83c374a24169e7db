// A host of the installed SDK: prints the version it was linked with, then
// runs the SDK's main run loop as an app does. Tasks posted before run() and
// from another thread run in order until one stops the loop; a task posted
// afterwards runs in the next run(), a delayed one after it. Then it makes a
// native, a banner and an interstitial ad unit, and plays the system's part
// as a Linux host does: the user's tap on a button in a window, and the URLs
// the app asked the system to open. Last, an interstitial from a bid payload
// is shown in a portrait-only app and played as its page and its user would:
// what the SDK told the page, a page message of booleans, a list and an
// object, and a tap on the close button once it shows.
#include <QuorvelAds/HeadlessPlatform.h>
#include <QuorvelAds/QuorvelAds.h>
#include <QuorvelAds/platform/DynamicValue.h>
#include <QuorvelAds/platform/ui/Application.h>
#include <QuorvelAds/platform/ui/Button.h>
#include <QuorvelAds/platform/ui/ViewController.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct PressCounter {
  int presses = 0;
  void pressed(QuorvelAds::Button&) { ++presses; }
};

// The bid payload of one portrait HTML interstitial (a one-line page, an hour
// to live, no skip delay, an impression URL on the reserved ".example"
// domain), as a header-bidding auction hands it to the app.
constexpr const char* kInterstitialPayload =
    "3BnMH8DKx+C+bjcASkYIbKYTfEpadd/T2jkYVz1XLFrHTpb/aAdMuFb5qJbK7wswu3kajwkV1CChXEm4iRjyauGsm3x8ppt9325/IrqKY5Zi"
    "uYHSp9Y7kCAgl4dgHxiZmZQixEALVNGL5ec4";

// The handler the SDK's pages post their bridge's commands to.
constexpr std::string_view kBridgeHandler = "qvMRAIDBridge";

// Notes the interstitial's callbacks in order.
class InterstitialHost final : public QuorvelAds::QVInterstitialDelegate {
 public:
  void qvInterstitialDidLoad(QuorvelAds::QVInterstitial&) override { heard.push_back("didLoad"); }
  void qvInterstitialDidFailToLoad(QuorvelAds::QVInterstitial&) override { heard.push_back("didFailToLoad"); }
  void qvInterstitialWillShow(QuorvelAds::QVInterstitial&) override { heard.push_back("willShow"); }
  void qvInterstitialDidShow(QuorvelAds::QVInterstitial&) override { heard.push_back("didShow"); }
  void qvInterstitialWillHide(QuorvelAds::QVInterstitial&) override { heard.push_back("willHide"); }
  void qvInterstitialDidHide(QuorvelAds::QVInterstitial&) override { heard.push_back("didHide"); }
  void qvInterstitialImpressionDidTrigger(QuorvelAds::QVInterstitial&) override { heard.push_back("impression"); }
  void qvInterstitialClickDidTrigger(QuorvelAds::QVInterstitial&) override { heard.push_back("click"); }
  void qvInterstitialWillRewardUser(QuorvelAds::QVInterstitial&) override { heard.push_back("willReward"); }

  bool has(std::string_view callback) const { return std::find(heard.begin(), heard.end(), callback) != heard.end(); }

  std::vector<std::string> heard;
};

// Runs the main run loop until `done` holds, for two seconds at most.
void runUntil(QuorvelAds::RunLoop& loop, const std::function<bool()>& done) {
  for (int slice = 0; slice < 200 && !done(); ++slice) {
    loop.postDelayed(std::chrono::milliseconds(10), [&loop] { loop.stop(); });
    loop.run();
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Whether the last script the SDK ran in the page calls `call`.
bool lastScriptCalls(QuorvelAds::View& container, std::string_view call) {
  const std::vector<std::string> scripts = QuorvelAds::HeadlessPlatform::pageScripts(container);
  return !scripts.empty() && scripts.back().ends_with(call);
}

}  // namespace

int main() {
  std::printf("%.1f\n", QuorvelAdsVersionNumber);

  QuorvelAds::RunLoop& loop = QuorvelAds::RunLoop::main();
  std::string order;
  loop.post([&] { order += "posted,"; });
  std::thread worker([&] {
    loop.post([&] {
      order += "posted from a thread,";
      loop.stop();
    });
  });
  loop.run();
  worker.join();
  loop.postDelayed(std::chrono::milliseconds(1), [&] {
    order += "delayed";
    loop.stop();
  });
  loop.post([&] { order += "posted after stop,"; });
  loop.run();
  std::printf("main run loop: %s\n", order.c_str());

  const std::shared_ptr<QuorvelAds::QVNative> native = QuorvelAds::Quorvel::initNativeAdUnitFor("host-native-unit");
  std::printf("native unit: %s\n", native && !native->ready() ? "made, not ready" : "missing");
  const QuorvelAds::Size size = QuorvelAds::QVConstants::mediumRectangleFlexWidth();
  const std::shared_ptr<QuorvelAds::QVBanner> banner =
      QuorvelAds::Quorvel::initBannerAdUnitFor("host-banner-unit", size);
  std::printf("banner unit: %s, %gx%g\n", banner && !banner->ready() ? "made, not ready" : "missing", size.width,
              size.height);
  const std::shared_ptr<QuorvelAds::QVInterstitial> interstitial =
      QuorvelAds::Quorvel::initInterstitialAdUnitFor("host-interstitial-unit");
  std::printf("interstitial unit: %s\n", interstitial && !interstitial->ready() ? "made, not ready" : "missing");

  QuorvelAds::Application& application = QuorvelAds::Application::shared();
  const std::shared_ptr<QuorvelAds::Window> window = QuorvelAds::Window::create(application);
  const auto button = std::make_shared<QuorvelAds::Button>(QuorvelAds::Rect(10, 10, 100, 40));
  const auto counter = std::make_shared<PressCounter>();
  button->addTouchUpInsideAction(counter, &PressCounter::pressed);
  window->addSubview(button);
  const bool landed = QuorvelAds::HeadlessPlatform::tap(*window, QuorvelAds::Point{20, 20}) == button;
  application.open(*QuorvelAds::URL::parse("https://advertiser.example/landing"));
  const std::vector<QuorvelAds::URL>& opened = QuorvelAds::HeadlessPlatform::openedURLs();
  std::printf("platform: tap %s, %d press, opened %s\n", landed ? "landed" : "missed", counter->presses,
              opened.empty() ? "nothing" : opened.back().absoluteString().c_str());

  window->setRootViewController(std::make_shared<QuorvelAds::ViewController>());
  window->makeKeyWindow();
  QuorvelAds::HeadlessPlatform::setSupportedInterfaceOrientations(QuorvelAds::kOrientationPortrait);
  const auto host = std::make_shared<InterstitialHost>();
  interstitial->setDelegate(host);
  interstitial->requestAd(kInterstitialPayload);
  runUntil(loop, [&] { return host->has("didLoad") || host->has("didFailToLoad"); });
  interstitial->showAdWith(*window->rootViewController());
  runUntil(loop, [&] { return host->has("didShow"); });
  const std::shared_ptr<QuorvelAds::ViewController> ad = window->rootViewController()->presentedViewController();
  if (!ad) {
    std::printf("interstitial: not shown (%s)\n", joined(host->heard).c_str());
    return 1;
  }
  const bool viewable = lastScriptCalls(*ad->view(), "setViewable(true)");
  const QuorvelAds::DynamicValue::Dictionary prepareOverlay{
      {"command", "prepareStoreOverlayView"},
      {"dismissible", true},
      {"position", "bottom"},
      {"eventTrackers", QuorvelAds::DynamicValue::List{}},
      {"skParams", QuorvelAds::DynamicValue::Dictionary{}}};
  QuorvelAds::HeadlessPlatform::postScriptMessage(*ad->view(), kBridgeHandler, prepareOverlay);
  const bool overlayPrepared = lastScriptCalls(*ad->view(), "notifyPrepareStoreOverlayViewSuccess()");
  const bool closeShown = QuorvelAds::HeadlessPlatform::closeButtonShown(*ad);
  const bool closeTapped = QuorvelAds::HeadlessPlatform::tapCloseButton(*ad);
  runUntil(loop, [&] { return host->has("didHide"); });
  std::printf("interstitial: %s; page %s, overlay %s; close button %s, %s\n", joined(host->heard).c_str(),
              viewable ? "viewable" : "not viewable", overlayPrepared ? "prepared" : "not prepared",
              closeShown ? "shown" : "not shown", closeTapped ? "tapped" : "missed");

  return QuorvelAdsVersionNumber > 0 ? 0 : 1;
}
