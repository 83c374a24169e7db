// HTMLInterstitialViewController: an interstitial whose creative is an HTML
// page, drawn in one HTMLView that fills the controller under the base's
// countdown, close button and loading cover (InterstitialViewController.h).
// The page starts loading when the controller is built, that is when the ad
// has loaded, before the host shows it.
//
// The page is ready when its first navigation has ended. The ad's start
// (once it is showing, ready and not paused, FullScreenAdViewController.h)
// tells the page it is viewable, takes the loading cover away and has the
// unit track the impression. A page that never gets ready meets the base's
// display time-out instead. Every pause tells the page it is not viewable,
// every resume once the ad has started that it is (HTMLView::setViewable);
// a page still under the loading cover hears nothing of a resume.
//
// The page's requests are those every full-screen page makes
// (FullScreenPageEvents.h; its "close" gets the reward warning of a rewarded
// ad); the others change nothing here. Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/presentation/web/HTMLView.h"

namespace QuorvelAds {

class HTMLInterstitialViewController final : public InterstitialViewController {
 public:
  // The controller of `ad` for `unit`, its page loading.
  static std::shared_ptr<HTMLInterstitialViewController> create(
      Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  const std::shared_ptr<HTMLView>& htmlView() const { return htmlView_; }

  HTMLView& contentView() override { return *htmlView_; }
  void loadView() override;
  void viewDidLayoutSubviews() override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  HTMLInterstitialViewController(PassKey, Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

 private:
  class PageEvents;

  void startAd() override;
  void pauseContent() override;
  void resumeContent() override;

  const std::shared_ptr<HTMLView> htmlView_;
  // The page's delegate (FullScreenPageEvents.h).
  std::shared_ptr<PageEvents> pageEvents_;
};

}  // namespace QuorvelAds
