// Hosts of the three kinds of unit that note what they hear without
// allocating (room is made first, and what does not fit is left out), a
// click's callbacks and the modal callbacks of its App Store sheet among
// them, so
// that an allocation that fails in a test that fails allocations is never
// the host's own; one callback may be made to throw std::bad_alloc as a
// host's would. And a unit of each kind with its host, for tests that run
// the same steps over every kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/core/Logger.h"
#include "QuorvelAds/services/AdState.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/NativeAdUnit.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/Quorvel.h"

namespace QuorvelAds::testing {

// What a host heard, in order; and the callback that throws, if any.
struct Heard {
  Heard() { callbacks.reserve(64); }

  void note(const char* callback) {
    if (callbacks.size() < callbacks.capacity()) callbacks.push_back(callback);
    if (throwsIn == callback) throw std::bad_alloc();
  }
  std::ptrdiff_t count(std::string_view callback) const {
    return std::count(callbacks.begin(), callbacks.end(), callback);
  }
  // Whether `later` was heard after the first `first`.
  bool heardAfter(std::string_view first, std::string_view later) const {
    const auto at = std::find(callbacks.begin(), callbacks.end(), first);
    return at != callbacks.end() && std::find(at + 1, callbacks.end(), later) != callbacks.end();
  }
  std::string text() const { return ::testing::PrintToString(callbacks); }

  std::vector<std::string_view> callbacks;
  std::string_view throwsIn;
};

class InterstitialHost final : public QVInterstitialDelegate {
 public:
  explicit InterstitialHost(Heard& heard) : heard_(heard) {}
  void qvInterstitialDidLoad(QVInterstitial& interstitial) override {
    heard_.note("didLoad");
    if (onDidLoad) onDidLoad(interstitial);
    if (presenter) call("showThrew", [&] { interstitial.showAdWith(*presenter); });
    requestNext();
  }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override {
    heard_.note("didFailToLoad");
    requestNext();
  }
  void qvInterstitialWillShow(QVInterstitial&) override { heard_.note("willShow"); }
  void qvInterstitialDidShow(QVInterstitial&) override { heard_.note("didShow"); }
  void qvInterstitialWillHide(QVInterstitial&) override { heard_.note("willHide"); }
  void qvInterstitialDidHide(QVInterstitial&) override { heard_.note("didHide"); }
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override { heard_.note("impression"); }
  void qvInterstitialClickDidTrigger(QVInterstitial&) override { heard_.note("didClick"); }
  void qvInterstitialWillLeaveApplication(QVInterstitial&) override { heard_.note("willLeave"); }
  void qvInterstitialWillRewardUser(QVInterstitial&) override { heard_.note("willReward"); }
  void qvInterstitialDidFailToDisplay(QVInterstitial&) override { heard_.note("didFailToDisplay"); }

  // Runs first in did-load when set: a step the test plays before the
  // loop goes on (the page's load held, say).
  std::function<void(QVInterstitial&)> onDidLoad;
  // Shows the ad from did-load when set.
  std::shared_ptr<ViewController> presenter;
  // Asks for `next`'s ad (with `nextPayload`) from did-load and from
  // did-fail-to-load when set, as a game that keeps an ad coming.
  std::shared_ptr<QVInterstitial> next;
  std::string nextPayload;
  // Whether the host catches std::bad_alloc from its own calls of the SDK
  // (noting "showThrew" or "requestThrew"), as the guide asks of a game,
  // instead of letting it leave the callback.
  bool catchesItsCalls = false;

 private:
  template <class Call>
  void call(const char* threw, Call&& sdkCall) {
    if (!catchesItsCalls) {
      sdkCall();
      return;
    }
    try {
      sdkCall();
    } catch (const std::bad_alloc&) {
      heard_.note(threw);
    }
  }
  void requestNext() {
    if (next) call("requestThrew", [&] { next->requestAd(nextPayload); });
  }

  Heard& heard_;
};

class BannerHost final : public QVBannerDelegate {
 public:
  explicit BannerHost(Heard& heard) : heard_(heard) {}
  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView> view) override {
    heard_.note("didLoad");
    loaded = std::move(view);
  }
  void qvBannerDidFailToLoad(QVBanner&) override { heard_.note("didFailToLoad"); }
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override { return presenter; }
  void qvBannerModalWillShow(QVBanner&) override { heard_.note("modalWillShow"); }
  void qvBannerModalDidShow(QVBanner&) override { heard_.note("modalDidShow"); }
  void qvBannerModalWillHide(QVBanner&) override { heard_.note("modalWillHide"); }
  void qvBannerModalDidHide(QVBanner&) override { heard_.note("modalDidHide"); }
  void qvBannerImpressionDidTrigger(QVBanner&) override { heard_.note("impression"); }
  void qvBannerClickDidTrigger(QVBanner&) override { heard_.note("didClick"); }
  void qvBannerWillLeaveApplication(QVBanner&) override { heard_.note("willLeave"); }
  void qvBannerDidFailToDisplay(QVBanner&) override { heard_.note("didFailToDisplay"); }

  // The view that did-load gave.
  std::shared_ptr<BannerView> loaded;
  // What presents a click's App Store sheet; none by default.
  std::shared_ptr<ViewController> presenter;

 private:
  Heard& heard_;
};

class NativeHost final : public QVNativeDelegate {
 public:
  explicit NativeHost(Heard& heard) : heard_(heard) {}
  void qvNativeDidLoad(QVNative&) override { heard_.note("didLoad"); }
  void qvNativeDidFailToLoad(QVNative&) override { heard_.note("didFailToLoad"); }
  void qvNativeModalWillShow(QVNative&) override { heard_.note("modalWillShow"); }
  void qvNativeModalDidShow(QVNative&) override { heard_.note("modalDidShow"); }
  void qvNativeModalWillHide(QVNative&) override { heard_.note("modalWillHide"); }
  void qvNativeModalDidHide(QVNative&) override { heard_.note("modalDidHide"); }
  void qvNativeImpressionDidTrigger(QVNative&) override { heard_.note("impression"); }
  void qvNativeClickDidTrigger(QVNative&) override { heard_.note("didClick"); }
  void qvNativeWillLeaveApplication(QVNative&) override { heard_.note("willLeave"); }
  void qvNativeDidFailToDisplay(QVNative&) override { heard_.note("didFailToDisplay"); }
  std::shared_ptr<ViewController> qvNativeViewControllerForPresentingModalView(QVNative&) override { return presenter; }

  // What presents a click's App Store sheet; none by default.
  std::shared_ptr<ViewController> presenter;

 private:
  Heard& heard_;
};

enum class UnitKind { interstitial, banner, native };

inline const char* unitKindName(UnitKind kind) {
  constexpr const char* kNames[] = {"interstitial", "banner", "native"};
  return kNames[static_cast<int>(kind)];
}

// A unit of `kind` (a phone banner for a banner) for `adUnitID`, with its
// host noting into `heard`.
struct HostedUnit {
  HostedUnit(UnitKind kind, const std::string& adUnitID, Heard& heard) {
    switch (kind) {
      case UnitKind::interstitial:
        interstitialHost = std::make_shared<InterstitialHost>(heard);
        hold(std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor(adUnitID)),
             interstitialHost);
        break;
      case UnitKind::banner:
        bannerHost = std::make_shared<BannerHost>(heard);
        hold(std::dynamic_pointer_cast<BannerAdUnit>(
                 Quorvel::initBannerAdUnitFor(adUnitID, QVConstants::phoneBanner())),
             bannerHost);
        break;
      case UnitKind::native:
        nativeHost = std::make_shared<NativeHost>(heard);
        hold(std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor(adUnitID)), nativeHost);
        break;
    }
  }

  std::shared_ptr<void> unit;
  std::shared_ptr<InterstitialHost> interstitialHost;
  std::shared_ptr<BannerHost> bannerHost;
  std::shared_ptr<NativeHost> nativeHost;
  std::function<void(std::optional<std::string>)> request;
  std::function<AdState()> state;
  std::shared_ptr<Logger> logger;

 private:
  template <class Unit, class Host>
  void hold(std::shared_ptr<Unit> made, const std::shared_ptr<Host>& host) {
    made->setDelegate(host);
    request = [made](std::optional<std::string> payload) { made->requestAd(std::move(payload)); };
    state = [made] { return made->state(); };
    logger = made->logger();
    unit = std::move(made);
  }
};

}  // namespace QuorvelAds::testing
