#include "demo/HomeScreenBanners.h"

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "demo/Later.h"
#include "demo/PageClick.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

namespace {

using QuorvelAds::BannerView;
using QuorvelAds::QVBanner;
using QuorvelAds::QVConstants;
using QuorvelAds::View;

// The ad units of the home screen's banners: scripts/demo's sample ads have
// an HTML banner for the first and a VAST banner for the second.
constexpr const char* kHTMLBannerAdUnitID = "demo-banner-html";
constexpr const char* kVASTBannerAdUnitID = "demo-banner-vast";

// How long the HTML banner's page takes to load; how long the VAST banner's
// video lasts (as the platform finds when it loads it).
constexpr auto kPageLoadTime = std::chrono::milliseconds(300);
constexpr auto kVideoLength = std::chrono::milliseconds(1000);
// How long the user looks at a banner before tapping it, and at the App Store
// sheet before closing it; how often the user looks at the VAST banner while
// its video plays.
constexpr auto kLookAtTheBanner = std::chrono::milliseconds(300);
constexpr auto kLookAtTheSheet = std::chrono::milliseconds(400);
constexpr auto kWatchTheVideo = std::chrono::milliseconds(100);
// Where the VAST banner stands: this far below the top of the window.
constexpr double kTopMargin = 60;

}  // namespace

HomeScreenBanners::HomeScreenBanners(PlatformPlayer& platform, Ended ended)
    : HomeScreenPart(platform, std::move(ended)),
      html_{kHTMLBannerAdUnitID, {}, {}},
      vast_{kVASTBannerAdUnitID, {}, {}} {}

void HomeScreenBanners::open() {
  try {
    html_.unit = QuorvelAds::Quorvel::initBannerAdUnitFor(html_.adUnitID, QVConstants::phoneBannerFlexWidth());
    vast_.unit = QuorvelAds::Quorvel::initBannerAdUnitFor(vast_.adUnitID, QVConstants::mediumRectangle());
  } catch (const std::bad_alloc&) {
    say("banners: memory ran out making their units: the host takes it as a failed load");
    end(false, "no banner was loaded");
    return;
  }
  for (Slot* slot : {&html_, &vast_}) {
    slot->unit->setDelegate(weak_from_this());
    say("banner %s: requestAd", slot->adUnitID);
    try {
      slot->unit->requestAd(std::nullopt);
    } catch (const std::bad_alloc&) {
      say("banner %s: requestAd ran out of memory before the load started: the host takes it as a failed load",
          slot->adUnitID);
      end(false, "no banner was loaded");
      return;
    }
  }
}

HomeScreenBanners::Slot& HomeScreenBanners::slotOf(const QVBanner& banner) {
  return &banner == html_.unit.get() ? html_ : vast_;
}

void HomeScreenBanners::heard(const QVBanner& banner, const char* callback) {
  say("banner %s: %s", slotOf(banner).adUnitID, callback);
}

void HomeScreenBanners::qvBannerDidLoad(QVBanner& banner, std::shared_ptr<BannerView> view) {
  heard(banner, "qvBannerDidLoad");
  Slot& slot = slotOf(banner);
  slot.view = std::move(view);
  if (&slot == &html_) {
    placeHTMLBanner();
  } else {
    placeVASTBanner();
  }
}

// The page is held before the view is added, so the view is seen while its
// page still loads.
void HomeScreenBanners::placeHTMLBanner() {
  if (!platform_.holdPageLoad(*html_.view)) {
    end(false, "the HTML banner has no page");
    return;
  }
  say("platform: the HTML banner's page is slow to load");
  const std::shared_ptr<View>& root = platform_.rootViewController()->view();
  root->addSubview(html_.view);
  // Its flexible width has just become the window's.
  const QuorvelAds::Rect bounds = html_.view->bounds();
  html_.view->setCenter({root->bounds().midX(), root->bounds().maxY() - bounds.height() / 2});
  say("banner %s: added at the bottom of the window, %g x %g", html_.adUnitID, bounds.width(), bounds.height());
  later(shared_from_this(), kPageLoadTime, &HomeScreenBanners::finishThePageLoad);
}

// The video has loaded before the view is first seen.
void HomeScreenBanners::placeVASTBanner() {
  if (!platform_.videoLoads(*vast_.view, kVideoLength)) {
    end(false, "the VAST banner has no video");
    return;
  }
  say("platform: the VAST banner's video has loaded (%lld ms) and is ready for display",
      static_cast<long long>(kVideoLength.count()));
  const std::shared_ptr<View>& root = platform_.rootViewController()->view();
  root->addSubview(vast_.view);
  const QuorvelAds::Rect bounds = vast_.view->bounds();
  vast_.view->setCenter({root->bounds().midX(), kTopMargin + bounds.height() / 2});
  say("banner %s: added at the top of the window, %g x %g", vast_.adUnitID, bounds.width(), bounds.height());
}

void HomeScreenBanners::finishThePageLoad() {
  say("platform: the HTML banner's page finishes loading");
  if (!platform_.finishPageLoad(*html_.view)) {
    end(false, "the HTML banner's page was not loading");
  }
}

void HomeScreenBanners::qvBannerDidFailToLoad(QVBanner& banner) {
  heard(banner, "qvBannerDidFailToLoad");
  end(false, "no banner was loaded");
}

std::shared_ptr<QuorvelAds::ViewController> HomeScreenBanners::qvBannerViewControllerForPresentingModalView(QVBanner&) {
  return platform_.rootViewController();
}

void HomeScreenBanners::qvBannerImpressionDidTrigger(QVBanner& banner) {
  heard(banner, "qvBannerImpressionDidTrigger");
  if (&slotOf(banner) == &html_) {
    later(shared_from_this(), kLookAtTheBanner, &HomeScreenBanners::clickTheHTMLBanner);
  } else {
    later(shared_from_this(), kWatchTheVideo, &HomeScreenBanners::clickTheVASTBannerOnceItsEndScreenShows);
  }
}

// The user taps the page, and the page's script asks to open its link, which
// lies on the ad's click host.
void HomeScreenBanners::clickTheHTMLBanner() {
  if (std::optional<std::string> failure = clickThroughThePage(platform_, html_.view.get(), "the HTML banner's page")) {
    end(false, *failure);
  } else if (!html_.clicked) {
    end(false, "the HTML banner's link did not become its click");
  }
}

// The end screen takes the video's place when the video has played to its
// end; the user taps it once no other sheet is up.
void HomeScreenBanners::clickTheVASTBannerOnceItsEndScreenShows() {
  if (!platform_.pageShown(*vast_.view) || sheetUp_ || !html_.sheetClosed) {
    later(shared_from_this(), kWatchTheVideo, &HomeScreenBanners::clickTheVASTBannerOnceItsEndScreenShows);
    return;
  }
  say("platform: the VAST banner's video has ended; the user taps its end screen");
  if (!platform_.tapPage(*vast_.view) || !vast_.clicked) {
    end(false, "the VAST banner's end screen did not become its click");
  }
}

void HomeScreenBanners::qvBannerModalWillShow(QVBanner& banner) {
  heard(banner, "qvBannerModalWillShow");
  sheetUp_ = true;
}

void HomeScreenBanners::qvBannerModalDidShow(QVBanner& banner) { heard(banner, "qvBannerModalDidShow"); }

// The App Store sheet has come up over the root view controller: the App
// Store delivers its product at once, and the user closes it a moment later.
void HomeScreenBanners::qvBannerClickDidTrigger(QVBanner& banner) {
  heard(banner, "qvBannerClickDidTrigger");
  slotOf(banner).clicked = true;
  if (!platform_.completeProductLoad()) {
    end(false, "no App Store sheet was loading");
    return;
  }
  say("platform: the App Store delivered the sheet's product");
  later(shared_from_this(), kLookAtTheSheet, &HomeScreenBanners::closeTheSheet);
}

void HomeScreenBanners::closeTheSheet() {
  say("platform: the user closes the App Store sheet");
  if (!platform_.closeProductSheet()) {
    end(false, "the App Store sheet's close control could not be tapped");
  }
}

void HomeScreenBanners::qvBannerModalWillHide(QVBanner& banner) { heard(banner, "qvBannerModalWillHide"); }

void HomeScreenBanners::qvBannerModalDidHide(QVBanner& banner) {
  heard(banner, "qvBannerModalDidHide");
  sheetUp_ = false;
  slotOf(banner).sheetClosed = true;
  if (html_.sheetClosed && vast_.sheetClosed) {
    end(true, "");
  }
}

void HomeScreenBanners::qvBannerWillLeaveApplication(QVBanner& banner) {
  heard(banner, "qvBannerWillLeaveApplication");
  end(false, "a banner's click left the app instead of showing the App Store sheet");
}

void HomeScreenBanners::qvBannerDidFailToDisplay(QVBanner& banner) {
  heard(banner, "qvBannerDidFailToDisplay");
  end(false, "a banner could not be shown");
}

void HomeScreenBanners::close() {
  for (Slot* slot : {&html_, &vast_}) {
    if (slot->view) {
      slot->view->removeFromSuperview();
    }
    slot->view.reset();
    slot->unit.reset();
  }
}

}  // namespace QuorvelDemo
