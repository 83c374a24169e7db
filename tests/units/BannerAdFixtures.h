// What the banner tests share: an HTML and a VAST banner ad, a host delegate
// that notes every callback, and the fixture that loads a banner unit from
// a bid payload and places its view in the host's layout.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"
#include "QuorvelAds/presentation/banner/BannerVASTView.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/QVConstants.h"
#include "QuorvelAds/units/Quorvel.h"
#include "support/TestEnvironment.h"
#include "support/VASTFixtures.h"
#include "units/AdUnitTestSupport.h"

namespace QuorvelAds::testing {

inline constexpr const char* kBannerImpressionURL = "https://tracking.example/impression/banner-1";
inline constexpr const char* kVideoURL = "https://cdn.example/banner.mp4";

// An HTML banner with an hour to live, no App Store item and no attribution
// data.
inline Tolvar_AdResponse htmlBanner() {
  Tolvar_AdResponse response;
  response.setId("banner-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setHtml("<html><body>banner</body></html>");
  response.setImpressionURL(kBannerImpressionURL);
  response.setValidClickHosts({kClickHost});
  response.setExpirationSeconds(3600);
  return response;
}

// A VAST banner: the shared VAST record (VASTFixtures.h) on the HTML
// banner's response.
inline Tolvar_AdResponse vastBanner() { return withSampleVAST(htmlBanner(), kVideoURL); }

// A host delegate that notes each callback into a log that outlives it. The
// optional callbacks are noted only by `FullBannerDelegate`.
class RequiredOnlyBannerDelegate : public QVBannerDelegate {
 public:
  explicit RequiredOnlyBannerDelegate(Events& events) : events(events) {}

  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView> view) override {
    events.push_back("didLoad");
    if (onDidLoad) onDidLoad(view);
  }
  void qvBannerDidFailToLoad(QVBanner&) override { events.push_back("didFailToLoad"); }
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override {
    events.push_back("presenter asked");
    return presenter;
  }
  void qvBannerModalWillShow(QVBanner&) override { note("modalWillShow"); }
  void qvBannerModalDidShow(QVBanner&) override { note("modalDidShow"); }
  void qvBannerModalWillHide(QVBanner&) override { note("modalWillHide"); }
  void qvBannerModalDidHide(QVBanner&) override { note("modalDidHide"); }
  void qvBannerImpressionDidTrigger(QVBanner&) override { events.push_back("impression"); }
  void qvBannerClickDidTrigger(QVBanner&) override { events.push_back("didClick"); }

  Events& events;
  // What the host does with the view it is handed; nothing by default.
  std::function<void(const std::shared_ptr<BannerView>&)> onDidLoad;
  // The controller that presents the App Store sheet; none by default.
  std::shared_ptr<ViewController> presenter;
  // A note added to the modal callbacks, such as what the banner's page
  // last heard.
  std::function<std::string()> modalNote;

 private:
  void note(std::string event) { events.push_back(modalNote ? event + " (" + modalNote() + ")" : event); }
};

class FullBannerDelegate final : public RequiredOnlyBannerDelegate {
 public:
  using RequiredOnlyBannerDelegate::RequiredOnlyBannerDelegate;
  void qvBannerWillLeaveApplication(QVBanner&) override { events.push_back("willLeaveApplication"); }
  void qvBannerDidFailToDisplay(QVBanner&) override { events.push_back("didFailToDisplay"); }
};

// The web view the headless platform made for an HTML view.
inline HeadlessWebView& webOf(const HTMLView& view) { return static_cast<HeadlessWebView&>(*view.webView()); }

// What the page of `view` has heard of its viewability, in order
// ("viewable", "not viewable", ...).
inline std::vector<std::string> viewabilityHeard(const HTMLView& view) {
  std::vector<std::string> heard;
  for (const std::string& call : pageCalls(webOf(view))) {
    if (std::optional<std::string> viewability = viewabilityOf(call)) heard.push_back(std::move(*viewability));
  }
  return heard;
}

// A host with a 375-point-wide container in its window and a banner unit of
// `QVConstants::phoneBannerFlexWidth`, whose delegate notes every callback.
class BannerFixture : public ::testing::Test {
 protected:
  BannerFixture() {
    env.rootViewController()->view()->addSubview(container);
    delegate->presenter = env.rootViewController();
  }

  std::shared_ptr<BannerAdUnit> makeUnit(Size size = QVConstants::phoneBannerFlexWidth(),
                                         std::string_view adUnitID = "banner-unit") {
    auto made = std::dynamic_pointer_cast<BannerAdUnit>(Quorvel::initBannerAdUnitFor(adUnitID, size));
    made->setDelegate(delegate);
    return made;
  }

  // Loads `response` from its bid payload; the host does with the view what
  // `delegate->onDidLoad` says.
  void load(const Tolvar_AdResponse& response) {
    unit->requestAd(payloadOf(response));
    env.runUntilIdle();
  }

  // Loads `response`, and the host adds the view to its container as soon
  // as it has it.
  void loadAndShow(const Tolvar_AdResponse& response) {
    delegate->onDidLoad = [this](const std::shared_ptr<BannerView>& view) { container->addSubview(view); };
    load(response);
  }

  std::shared_ptr<BannerHTMLView> htmlBannerView() const {
    return std::dynamic_pointer_cast<BannerHTMLView>(unit->bannerView());
  }
  std::shared_ptr<BannerVASTView> vastBannerView() const {
    return std::dynamic_pointer_cast<BannerVASTView>(unit->bannerView());
  }

  // One turn of every banner view's visibility poll.
  void tick(int ticks = 1) { env.advance(ticks * VisibilityTracker::kInterval); }

  // The errors in the unit's reporter, taken out of it.
  std::vector<std::string> takeErrors() { return testing::takeErrors(*unit->logger()); }

  // The URLs fetched so far, in order.
  std::vector<std::string> fetched() { return env.requestedURLs(); }

  TestEnvironment env;
  Events events;
  std::shared_ptr<RequiredOnlyBannerDelegate> delegate = std::make_shared<FullBannerDelegate>(events);
  std::shared_ptr<View> container = std::make_shared<View>(Rect(0, 100, 375, 600));
  std::shared_ptr<BannerAdUnit> unit = makeUnit();
};

}  // namespace QuorvelAds::testing
