// A host program that sees only the installed public headers and links only
// the shared library: it must compile and link (every public symbol is
// exported), and the SDK must find its bundle next to the library.
#include <QuorvelAds/QuorvelAds.h>
// The platform's views, as a host imports them beside the SDK.
#include <QuorvelAds/platform/ui/ImageView.h>
#include <QuorvelAds/platform/ui/Label.h>
#include <QuorvelAds/platform/ui/ViewController.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

// A host's delegate of a native unit: the required callbacks, and the sheet's
// presenter.
class HostNativeDelegate final : public QuorvelAds::QVNativeDelegate {
 public:
  void qvNativeDidLoad(QuorvelAds::QVNative&) override {}
  void qvNativeDidFailToLoad(QuorvelAds::QVNative&) override {}
  void qvNativeModalWillShow(QuorvelAds::QVNative&) override {}
  void qvNativeModalDidShow(QuorvelAds::QVNative&) override {}
  void qvNativeModalWillHide(QuorvelAds::QVNative&) override {}
  void qvNativeModalDidHide(QuorvelAds::QVNative&) override {}
  void qvNativeImpressionDidTrigger(QuorvelAds::QVNative&) override {}
  void qvNativeClickDidTrigger(QuorvelAds::QVNative&) override {}
  std::shared_ptr<QuorvelAds::ViewController> qvNativeViewControllerForPresentingModalView(
      QuorvelAds::QVNative&) override {
    return presenter;
  }
  std::shared_ptr<QuorvelAds::ViewController> presenter = std::make_shared<QuorvelAds::ViewController>();
};

// A host's delegate of a banner unit: the required callbacks, each noted;
// the load's outcome stops the main run loop.
class HostBannerDelegate final : public QuorvelAds::QVBannerDelegate {
 public:
  void qvBannerDidLoad(QuorvelAds::QVBanner&, std::shared_ptr<QuorvelAds::BannerView>) override {
    heard += "load,";
    QuorvelAds::RunLoop::main().stop();
  }
  void qvBannerDidFailToLoad(QuorvelAds::QVBanner&) override {
    heard += "failToLoad,";
    QuorvelAds::RunLoop::main().stop();
  }
  std::shared_ptr<QuorvelAds::ViewController> qvBannerViewControllerForPresentingModalView(
      QuorvelAds::QVBanner&) override {
    return nullptr;
  }
  void qvBannerModalWillShow(QuorvelAds::QVBanner&) override {}
  void qvBannerModalDidShow(QuorvelAds::QVBanner&) override {}
  void qvBannerModalWillHide(QuorvelAds::QVBanner&) override {}
  void qvBannerModalDidHide(QuorvelAds::QVBanner&) override {}
  void qvBannerImpressionDidTrigger(QuorvelAds::QVBanner&) override {}
  void qvBannerClickDidTrigger(QuorvelAds::QVBanner&) override {}
  std::string heard;
};

// A host's delegate of an interstitial unit: the required callbacks.
class HostInterstitialDelegate final : public QuorvelAds::QVInterstitialDelegate {
 public:
  void qvInterstitialDidLoad(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialDidFailToLoad(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialWillShow(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialDidShow(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialWillHide(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialDidHide(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialImpressionDidTrigger(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialClickDidTrigger(QuorvelAds::QVInterstitial&) override {}
  void qvInterstitialWillRewardUser(QuorvelAds::QVInterstitial&) override {}
};

// A host's native views: a title and an icon.
class HostNativeViews final : public QuorvelAds::QVNativeViewAdapter {
 public:
  std::shared_ptr<QuorvelAds::Label> getQVNativeTitleTextLabel() override { return title; }
  std::shared_ptr<QuorvelAds::ImageView> getQVNativeIconImageView() override { return icon; }
  std::shared_ptr<QuorvelAds::Label> title = std::make_shared<QuorvelAds::Label>();
  std::shared_ptr<QuorvelAds::ImageView> icon = std::make_shared<QuorvelAds::ImageView>();
};

}  // namespace

int main() {
  using namespace QuorvelAds;
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };

  check(QuorvelAdsVersionNumber == QUORVEL_TEST_VERSION_NUMBER, "QuorvelAdsVersionNumber");
  const std::string_view versionString(reinterpret_cast<const char*>(QuorvelAdsVersionString));
  check(versionString.find(QUORVEL_TEST_PROJECT_VERSION) != std::string_view::npos, "QuorvelAdsVersionString");

  QVPrivacySettings::shared().setHasUserConsent(false);
  QVPrivacySettings::shared().setIsGDPRApplicable(true);
  QVPrivacySettings::shared().setIsAgeRestrictedUser(false);
  Quorvel::initWithAPIKey("public-interface-key");
  Quorvel::setLogLevel(QVLoggingLevel::info);
  check(Quorvel::logLevel() == QVLoggingLevel::info, "logLevel");
  check(Quorvel::sdkVersion() == QUORVEL_TEST_PROJECT_VERSION, "sdkVersion from the bundle next to the library");
  [[maybe_unused]] Quorvel instance;

  // A native unit, its delegate and views, held as a host holds them. (No
  // ad is loaded: the program sends nothing.)
  const std::shared_ptr<QVNative> native = Quorvel::initNativeAdUnitFor("public-native-unit");
  check(native != nullptr && !native->ready(), "initNativeAdUnitFor");
  auto nativeDelegate = std::make_shared<HostNativeDelegate>();
  native->setDelegate(nativeDelegate);
  check(native->delegate() == nativeDelegate, "QVNative delegate");
  auto nativeViews = std::make_shared<HostNativeViews>();
  native->setViewAdapter(nativeViews);
  native->prepareWithViewAdapter(*nativeViews);
  check(nativeViews->title->gestureRecognizers().size() == 1 && nativeViews->icon->isUserInteractionEnabled(),
        "prepareWithViewAdapter makes the views tappable");
  std::weak_ptr<HostNativeViews> released = nativeViews;
  nativeViews.reset();
  check(released.expired() && native->viewAdapter() == nullptr, "the unit holds its view adapter weakly");

  // A banner unit of a standard size; a bid payload that does not read fails
  // the load on the main run loop, without the network.
  const std::shared_ptr<QVBanner> banner =
      Quorvel::initBannerAdUnitFor("public-banner-unit", QVConstants::phoneBanner());
  check(banner != nullptr && !banner->ready() && banner->bannerView() == nullptr, "initBannerAdUnitFor");
  auto bannerDelegate = std::make_shared<HostBannerDelegate>();
  banner->setDelegate(bannerDelegate);
  banner->requestAd("not a payload");
  check(bannerDelegate->heard.empty(), "the load result comes later");
  // Run as a host does until the outcome arrives (or, failing that, a time-out).
  RunLoop::main().postDelayed(std::chrono::seconds(10), [] { RunLoop::main().stop(); });
  RunLoop::main().run();
  check(bannerDelegate->heard == "failToLoad,", "a payload that does not read fails the banner's load");

  // An interstitial unit and its delegate, held as a host holds them. (No ad
  // is requested: the program sends nothing.)
  const std::shared_ptr<QVInterstitial> interstitial = Quorvel::initInterstitialAdUnitFor("public-interstitial-unit");
  check(interstitial != nullptr && !interstitial->ready(), "initInterstitialAdUnitFor");
  auto interstitialDelegate = std::make_shared<HostInterstitialDelegate>();
  interstitial->setDelegate(interstitialDelegate);
  check(interstitial->delegate() == interstitialDelegate, "QVInterstitial delegate");
  std::weak_ptr<HostInterstitialDelegate> releasedDelegate = interstitialDelegate;
  interstitialDelegate.reset();
  check(releasedDelegate.expired() && interstitial->delegate() == nullptr, "the unit holds its delegate weakly");
  return failures == 0 ? 0 : 1;
}
