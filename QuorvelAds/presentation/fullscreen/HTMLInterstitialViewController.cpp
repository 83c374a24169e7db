/*
 * create makes the controller first, because a weak pointer to it can only exist once a shared_ptr
 * owns it. It then gives the HTMLView a delegate that holds that weak pointer, and only after that
 * loads the markup. The pageEvents_ member keeps the delegate alive as long as the controller. The
 * start, pause and resume overrides each run the base step first and then set the page's
 * viewability.
 */
#include "QuorvelAds/presentation/fullscreen/HTMLInterstitialViewController.h"

#include <utility>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenPageEvents.h"

namespace QuorvelAds {

// PageEvents keeps a second weak pointer of this exact type, because loadFinished has to reach
// creativeBecameReady, while the base keeps its own pointer private.
class HTMLInterstitialViewController::PageEvents final : public FullScreenPageEvents {
 public:
  explicit PageEvents(const std::weak_ptr<HTMLInterstitialViewController>& controller)
      : FullScreenPageEvents(controller), controller_(controller) {}

  void loadFinished() override {
    if (const auto self = controller_.lock()) self->creativeBecameReady();
  }

 private:
  const std::weak_ptr<HTMLInterstitialViewController> controller_;
};

std::shared_ptr<HTMLInterstitialViewController> HTMLInterstitialViewController::create(
    Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto controller = std::make_shared<HTMLInterstitialViewController>(PassKey(), std::move(ad), std::move(unit));
  // This cannot happen in the constructor: no shared_ptr owns the object yet, so no weak pointer
  // to it can be made there.
  controller->pageEvents_ = std::make_shared<PageEvents>(controller);
  controller->htmlView_->setDelegate(controller->pageEvents_);
  // The delegate is already set at this point, so no event from the load is missed.
  controller->htmlView_->loadMarkup(controller->ad().html);
  controller->makeCloseDeadline();
  controller->makeRewardClock();
  return controller;
}

HTMLInterstitialViewController::HTMLInterstitialViewController(PassKey, Ad ad,
                                                               std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : InterstitialViewController(std::move(ad), std::move(unit)),
      htmlView_(HTMLView::create(this->ad().adResponse.validClickHosts())) {}

void HTMLInterstitialViewController::loadView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewController::loadView();
  view()->addSubview(htmlView_);
}

void HTMLInterstitialViewController::viewDidLayoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  InterstitialViewController::viewDidLayoutSubviews();
  htmlView_->setFrame(view()->bounds());
}

void HTMLInterstitialViewController::startAd() {
  InterstitialViewController::startAd();
  // If memory runs out here, only the viewability is dropped; the impression below is still
  // tracked.
  dropIfMemoryRunsOut("A page's viewability", [&] { htmlView_->setViewable(true); });
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->trackImpression();
}

void HTMLInterstitialViewController::pauseContent() {
  InterstitialViewController::pauseContent();
  htmlView_->setViewable(false);
}

void HTMLInterstitialViewController::resumeContent() {
  InterstitialViewController::resumeContent();
  // If a resume comes before the start, the page stays not viewable.
  if (started()) htmlView_->setViewable(true);
}

}  // namespace QuorvelAds
