// What the interstitial tests share: HTML, VAST and unified interstitial
// responses, recording host delegates, and a fixture that loads a unit from a
// bid payload, shows it over the test window's root view controller and
// reaches its controller and page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/fullscreen/HTMLInterstitialViewController.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/units/InterstitialAdUnit.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"
#include "units/AdUnitTestSupport.h"

namespace QuorvelAds::testing {

inline constexpr const char* kImpressionURL = "https://tracking.example/impression/inter-1";
inline constexpr const char* kClickURL = "https://click.example/landing";
inline constexpr const char* kBundle = "3000000000";
inline constexpr const char* kVideoURL = "https://cdn.example/interstitial.mp4";

// The user taps the page of `ad`, an HTML interstitial on screen, and its
// link through to the App Store sheet, whose product is still loading.
inline void tapThroughToTheSheet(TestEnvironment& env, FullScreenAdViewController& ad) {
  env.tap(ad.contentView());
  static_cast<HeadlessWebView&>(*ad.contentView().webView())
      .postScriptMessage("qvMRAIDBridge", DynamicValue::Dictionary{{"command", "open"}, {"url", kClickURL}});
  env.runUntilIdle();
  ASSERT_NE(ad.presentedViewController(), nullptr);
}

// The same, and the sheet's product loads.
inline void clickThroughToTheSheet(TestEnvironment& env, FullScreenAdViewController& ad) {
  tapThroughToTheSheet(env, ad);
  ASSERT_NE(ad.presentedViewController(), nullptr);
  ASSERT_TRUE(HeadlessPlatform::completeProductLoad(*ad.presentedViewController()));
}

// A portrait HTML interstitial with an hour to live, no skip delay and no
// reward, for an advertised app above 32 bits.
inline Tolvar_AdResponse htmlResponse() {
  Tolvar_AdResponse response;
  response.setId("inter-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setLogicalSize(Rtb_LogicalSize::l320X480);
  response.setHtml("<html><body><a href=\"https://click.example/landing\">Play</a></body></html>");
  response.setImpressionURL(kImpressionURL);
  response.setValidClickHosts({kClickHost});
  response.setBundle(kBundle);
  response.setExpirationSeconds(3600);
  return response;
}

// The HTML interstitial's response with the shared VAST record
// (VASTFixtures.h) as its markup.
inline Tolvar_AdResponse vastResponse() { return withSampleVAST(htmlResponse(), kVideoURL); }

// The HTML interstitial's response with a unified page as its markup.
inline Tolvar_AdResponse unifiedResponse() {
  Tolvar_AdResponse response = htmlResponse();
  response.setUnifiedHtml("<html><body>unified <a href=\"https://click.example/landing\">Play</a></body></html>");
  return response;
}

inline Tolvar_AdResponse withSkipDelay(Tolvar_AdResponse response, double seconds) {
  DoubleValue delay;
  delay.setValue(seconds);
  response.setSkipDelaySeconds(delay);
  return response;
}

inline Tolvar_AdResponse_Reward rewardAfter(double seconds) {
  Tolvar_AdResponse_Reward reward;
  reward.setWarningTitle("Leave now?");
  reward.setWarningMessage("You will lose your reward.");
  reward.setWarningClose("Close ad");
  reward.setWarningContinue("Keep watching");
  reward.setDelaySeconds(seconds);
  return reward;
}

// A host delegate that notes each callback into a log that outlives it.
// The optional callbacks are implemented unless told otherwise. `onDidLoad`
// runs inside qvInterstitialDidLoad, `onEvent` after each callback is noted.
class RecordingHost : public QVInterstitialDelegate {
 public:
  explicit RecordingHost(Events& events) : events(events) {}
  void qvInterstitialDidLoad(QVInterstitial& interstitial) override {
    note("didLoad");
    if (onDidLoad) onDidLoad(interstitial);
  }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override { note("didFailToLoad"); }
  void qvInterstitialWillShow(QVInterstitial&) override { note("willShow"); }
  void qvInterstitialDidShow(QVInterstitial&) override { note("didShow"); }
  void qvInterstitialWillHide(QVInterstitial&) override { note("willHide"); }
  void qvInterstitialDidHide(QVInterstitial&) override { note("didHide"); }
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override { note("impression"); }
  void qvInterstitialClickDidTrigger(QVInterstitial&) override { note("didClick"); }
  void qvInterstitialWillRewardUser(QVInterstitial&) override { note("willReward"); }
  void qvInterstitialWillLeaveApplication(QVInterstitial&) override { note("willLeaveApplication"); }
  void qvInterstitialDidFailToDisplay(QVInterstitial&) override { note("didFailToDisplay"); }

  Events& events;
  std::function<void(QVInterstitial&)> onDidLoad;
  std::function<void(const std::string&)> onEvent;

 private:
  void note(const std::string& event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
  }
};

// A host delegate without the optional callbacks.
class RequiredOnlyHost final : public QVInterstitialDelegate {
 public:
  explicit RequiredOnlyHost(Events& events) : events(events) {}
  void qvInterstitialDidLoad(QVInterstitial&) override { events.push_back("didLoad"); }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override { events.push_back("didFailToLoad"); }
  void qvInterstitialWillShow(QVInterstitial&) override { events.push_back("willShow"); }
  void qvInterstitialDidShow(QVInterstitial&) override { events.push_back("didShow"); }
  void qvInterstitialWillHide(QVInterstitial&) override { events.push_back("willHide"); }
  void qvInterstitialDidHide(QVInterstitial&) override { events.push_back("didHide"); }
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override { events.push_back("impression"); }
  void qvInterstitialClickDidTrigger(QVInterstitial&) override { events.push_back("didClick"); }
  void qvInterstitialWillRewardUser(QVInterstitial&) override { events.push_back("willReward"); }

  Events& events;
};

class InterstitialFixture : public ::testing::Test {
 protected:
  std::shared_ptr<InterstitialAdUnit> makeUnit(std::string_view adUnitID = "interstitial-unit") {
    std::shared_ptr<InterstitialAdUnit> made =
        std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor(adUnitID));
    made->setDelegate(host);
    return made;
  }

  // Loads `response` from its payload; the page finishes loading too,
  // unless `holdPage` keeps its navigation for the test (`finishPage`).
  void load(const Tolvar_AdResponse& response = htmlResponse(), bool holdPage = false) {
    if (holdPage) {
      host->onDidLoad = [this](QVInterstitial&) { web().setHoldsNavigations(true); };
    }
    unit->requestAd(payloadOf(response));
    env.runUntilIdle();
    host->onDidLoad = nullptr;
    events.clear();
  }

  // Shows the loaded ad over the root view controller and lets the
  // presentation complete.
  void show() {
    unit->showAdWith(*env.rootViewController());
    env.runUntilIdle();
  }

  void loadAndShow(const Tolvar_AdResponse& response = htmlResponse()) {
    load(response);
    show();
    events.clear();
  }

  // The unit's controller, of the kind its ad needs.
  template <class Controller>
  Controller& controllerAs() {
    auto* shown = dynamic_cast<Controller*>(unit->controller().get());
    if (shown == nullptr) throw std::logic_error("the unit has no controller of that kind");
    return *shown;
  }
  HTMLInterstitialViewController& controller() { return controllerAs<HTMLInterstitialViewController>(); }

  // The web view of the controller's page (the HTML or unified page, the
  // VAST end screen).
  HeadlessWebView& web() {
    return static_cast<HeadlessWebView&>(*controllerAs<FullScreenAdViewController>().contentView().webView());
  }

  // The page's bridge message `message`.
  void pageSends(DynamicValue::Dictionary message) { web().postScriptMessage("qvMRAIDBridge", std::move(message)); }

  void finishPage() {
    ASSERT_TRUE(web().finishNavigation());
    env.runUntilIdle();
  }

  // The page's calls from the SDK (without the bridge's prefix), taken.
  std::vector<std::string> takePageCalls() {
    const std::vector<std::string> calls = pageCalls(web());
    const std::vector<std::string> taken(calls.begin() + static_cast<std::ptrdiff_t>(pageCallsSeen_), calls.end());
    pageCallsSeen_ = calls.size();
    return taken;
  }

  // The errors in the unit's reporter, taken out of it.
  std::vector<std::string> takeErrors() { return testing::takeErrors(*unit->logger()); }

  TestEnvironment env;
  Events events;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(events);
  std::shared_ptr<InterstitialAdUnit> unit = makeUnit();

 private:
  std::size_t pageCallsSeen_ = 0;
};

}  // namespace QuorvelAds::testing
