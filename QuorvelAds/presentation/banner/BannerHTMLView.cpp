/*
 * Builds the HTML banner: an HTMLView that fills the banner view and reports to it as its
 * delegate. The view passes the page's load to BannerViewBase's start logic, and its clicks,
 * errors and tracking requests to the unit while the unit exists. In `create`, the delegate is set
 * before the markup loads, and the visibility timer is prepared once the page view is a subview.
 */
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"

#include <optional>
#include <utility>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/StepCalls.h"

namespace QuorvelAds {

std::shared_ptr<BannerHTMLView> BannerHTMLView::create(const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate,
                                                       Size size) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto view = std::make_shared<BannerHTMLView>(PassKey(), ad, std::move(delegate), size);
  // This needs the view as a shared pointer, so it happens here rather than in the constructor.
  view->htmlView_->setDelegate(view);
  view->htmlView_->loadMarkup(ad.html);
  view->addSubview(view->htmlView_);
  view->prepareVisibility();
  return view;
}

BannerHTMLView::BannerHTMLView(PassKey, const Ad& ad, std::weak_ptr<BannerViewDelegate> delegate, Size size)
    : BannerViewBase(size, std::move(delegate)), htmlView_(HTMLView::create(ad.adResponse.validClickHosts())) {}

void BannerHTMLView::layoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  htmlView_->setFrame(bounds());
}

void BannerHTMLView::display() {
  // The impression counts whatever memory does to the page's viewability.
  dropIfMemoryRunsOut("A page's viewability", [&] { htmlView_->setViewable(true); });
  // The impression is counted only while the unit still exists.
  if (const auto unit = delegate()) unit->trackImpression();
}

void BannerHTMLView::clickThrough(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const auto unit = delegate();
  if (!unit) return;
  // `calls` is given to the unit's click handling and finished only after handleClick has
  // returned.
  StepCalls calls;
  unit->handleClick(url, calls);
  calls.finish();
}

void BannerHTMLView::logError(const Tolvar_Error& error) {
  if (const auto unit = delegate()) unit->logError(error);
}

void BannerHTMLView::fireTrackingURL(const URL& url) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // A closed view sends no more tracking requests.
  if (closed()) return;
  // `send` gives an error only when it refuses the URL. That error goes to the unit's reporter, or
  // nowhere if the unit is gone.
  if (const std::optional<Tolvar_Error> refused = trackingRequests_.send(url)) logError(*refused);
}

}  // namespace QuorvelAds
