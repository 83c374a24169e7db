// A host of the installed SDK: prints the version it was linked with, then
// runs the SDK's main run loop as an app does. Tasks posted before run() and
// from another thread run in order until one stops the loop; a task posted
// afterwards runs in the next run(), a delayed one after it. Then it makes a
// native, a banner and an interstitial ad unit.
#include <QuorvelAds/QuorvelAds.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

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

  return QuorvelAdsVersionNumber > 0 ? 0 : 1;
}
