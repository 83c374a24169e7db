// A host of the installed SDK: prints the version it was linked with, then
// runs the SDK's main run loop as an app does. Tasks posted before run() and
// from another thread run in order until one stops the loop; a task posted
// afterwards runs in the next run(), a delayed one after it. Then it makes a
// native, a banner and an interstitial ad unit, and plays the system's part
// as a Linux host does: the user's tap on a button in a window, and the URLs
// the app asked the system to open.
#include <QuorvelAds/HeadlessPlatform.h>
#include <QuorvelAds/QuorvelAds.h>
#include <QuorvelAds/platform/ui/Application.h>
#include <QuorvelAds/platform/ui/Button.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PressCounter {
  int presses = 0;
  void pressed(QuorvelAds::Button&) { ++presses; }
};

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

  return QuorvelAdsVersionNumber > 0 ? 0 : 1;
}
