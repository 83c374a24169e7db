// The banners of the host app's home screen, through the SDK's public
// interface (QVBanner, this object the delegate of both units), each step and
// callback written to the transcript:
// - an HTML banner of flexible width (QVConstants::phoneBannerFlexWidth) at
//   the bottom of the window: its page is slow to load (the platform holds
//   it), so the view is seen first and the impression comes when the page
//   has loaded; a moment later the user taps the page, whose link on the
//   ad's click host becomes the click;
// - a VAST banner (QVConstants::mediumRectangle) at the top: its video has
//   loaded by the time the view is first seen, so the impression comes at
//   once and the video plays to its end; the user then taps its end screen,
//   a static companion, which becomes the click.
// Each click brings up the App Store sheet of the advertised app over the
// root view controller (the banner pauses under it); the App Store delivers
// its product and the user closes it a moment later. The HTML banner's sheet
// is closed before the VAST banner is tapped: one sheet at a time.
// A requestAd that memory did not suffice for (std::bad_alloc: the load did
// not start) is taken as a failed load, as the integration guide has it.
//
// Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/QuorvelAds.h"
#include "demo/HomeScreenPart.h"

namespace QuorvelDemo {

class HomeScreenBanners final : public HomeScreenPart,
                                public QuorvelAds::QVBannerDelegate,
                                public std::enable_shared_from_this<HomeScreenBanners> {
 public:
  // The story goes as expected once both banners have been clicked and
  // their sheets closed.
  HomeScreenBanners(PlatformPlayer& platform, Ended ended);

  // Asks for both banners.
  void open() override;
  // Takes the banners off the screen and lets their units go.
  void close() override;

  // QVBannerDelegate: each callback goes to the transcript first.
  void qvBannerDidLoad(QuorvelAds::QVBanner& banner, std::shared_ptr<QuorvelAds::BannerView> view) override;
  void qvBannerDidFailToLoad(QuorvelAds::QVBanner& banner) override;
  std::shared_ptr<QuorvelAds::ViewController> qvBannerViewControllerForPresentingModalView(
      QuorvelAds::QVBanner& banner) override;
  void qvBannerModalWillShow(QuorvelAds::QVBanner& banner) override;
  void qvBannerModalDidShow(QuorvelAds::QVBanner& banner) override;
  void qvBannerModalWillHide(QuorvelAds::QVBanner& banner) override;
  void qvBannerModalDidHide(QuorvelAds::QVBanner& banner) override;
  void qvBannerImpressionDidTrigger(QuorvelAds::QVBanner& banner) override;
  void qvBannerClickDidTrigger(QuorvelAds::QVBanner& banner) override;
  void qvBannerWillLeaveApplication(QuorvelAds::QVBanner& banner) override;
  void qvBannerDidFailToDisplay(QuorvelAds::QVBanner& banner) override;

 private:
  // One banner unit and what became of it.
  struct Slot {
    const char* adUnitID;
    std::shared_ptr<QuorvelAds::QVBanner> unit;
    std::shared_ptr<QuorvelAds::BannerView> view;
    bool clicked = false;
    bool sheetClosed = false;
  };

  Slot& slotOf(const QuorvelAds::QVBanner& banner);
  void heard(const QuorvelAds::QVBanner& banner, const char* callback);
  void placeHTMLBanner();
  void placeVASTBanner();
  void finishThePageLoad();
  void clickTheHTMLBanner();
  void clickTheVASTBannerOnceItsEndScreenShows();
  void closeTheSheet();

  Slot html_;
  Slot vast_;
  // The App Store sheet of a click is up.
  bool sheetUp_ = false;
};

}  // namespace QuorvelDemo
