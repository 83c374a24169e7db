// BannerHTMLView: a banner view (BannerViewBase.h) whose creative is an HTML page
// (creative types html and htmlVideo), drawn in an HTMLView that fills it.
// The page starts loading when the view is built.
//
// - Start (once the page has finished its first load, the view has been on
//   screen and the app is active, for an ad that has not failed,
//   BannerViewBase.h): the page is told it is viewable
//   (HTMLView::setViewable) and the unit counts the impression; once per
//   view.
// - pause: "Pausing banner", then the page hears it is not viewable; resume
//   after the start: "Resuming banner", then that it is.
// - The page's click-throughs go to the unit, its errors to the unit's
//   reporter, its tracking requests out as GETs whose answers are ignored
//   (none once the view is closed).
//
// Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/presentation/banner/BannerViewBase.h"
#include "QuorvelAds/presentation/banner/BannerViewDelegate.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "QuorvelAds/presentation/web/HTMLViewDelegate.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"

namespace QuorvelAds {

class BannerHTMLView final : public BannerViewBase, public HTMLViewDelegate {
 public:
  static std::shared_ptr<BannerHTMLView> create(const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate, Size size);

  const std::shared_ptr<HTMLView>& htmlView() const { return htmlView_; }

  void layoutSubviews() override;

  // HTMLViewDelegate.
  void loadFinished() override { markAdLoaded(); }
  void clickThrough(const URL& url) override;
  void logError(const Tolvar_Error& error) override;
  void fireTrackingURL(const URL& url) override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  BannerHTMLView(PassKey, const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate, Size size);

 private:
  // The page hears it is seen, and the unit counts the impression.
  void display() override;
  void pauseContent() override { htmlView_->setViewable(false); }
  void resumeContent() override { htmlView_->setViewable(true); }

  const std::shared_ptr<HTMLView> htmlView_;
  PageTrackingRequests trackingRequests_;
};

}  // namespace QuorvelAds
