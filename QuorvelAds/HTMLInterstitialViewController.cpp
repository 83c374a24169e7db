/*
 * Makes the HTML interstitial. create builds the controller, installs a PageEvents relay as the
 * page's delegate and starts loading the ad's markup at once, before any show. The page's finished
 * load stops the time-out, marks the ad ready and reruns start. start adds its own steps (page
 * viewable, loading cover hidden, impression tracked) only when the ad is ready and showing.
 * PageEvents turns each page event into a call on the controller or on its unit. It reaches both
 * through weak handles, so the page never keeps the controller alive.
 */
#include "QuorvelAds/HTMLInterstitialViewController.h"

#include <optional>
#include <utility>

namespace QuorvelAds {

// A separate delegate object, so the page owned by the controller holds only a weak link back to
// it.
class HTMLInterstitialViewController::PageEvents final : public HTMLViewDelegate {
 public:
  explicit PageEvents(std::weak_ptr<HTMLInterstitialViewController> controller)
      : controller_(std::move(controller)) {}

  void loadFinished() override {
    if (const auto self = controller_.lock()) self->loadFinished();
  }
  void clickThrough(const URL& url) override {
    // Clicks and logged errors go to the unit. They are dropped when either the controller or the
    // unit is gone.
    if (const auto owner = unit()) owner->handleClick(url);
  }
  void close() override {
    if (const auto self = controller_.lock()) self->closeTapped();
  }
  void logError(const Tolvar_Error& error) override {
    if (const auto owner = unit()) owner->logger()->logError(error);
  }
  void fireTrackingURL(const URL& url) override {
    // The tracking request is sent with no completion, so its result is never seen.
    if (const auto self = controller_.lock()) self->httpClient_.get(url, nullptr);
  }
  void prepareStoreOverlay(bool dismissible, StoreOverlayPosition position,
                           const std::vector<std::string>& eventTrackers,
                           const DynamicValue::Dictionary& skParams) override {
    if (const auto self = controller_.lock()) {
      self->storeOverlay().prepare(dismissible, position, eventTrackers, skParams);
    }
  }
  void presentStoreOverlay() override {
    if (const auto self = controller_.lock()) self->storeOverlay().present();
  }
  void dismissStoreOverlay() override {
    if (const auto self = controller_.lock()) self->storeOverlay().dismiss();
  }

 private:
  std::shared_ptr<InterstitialViewControllerDelegate> unit() const {
    const auto self = controller_.lock();
    return self ? self->unit() : nullptr;
  }

  const std::weak_ptr<HTMLInterstitialViewController> controller_;
};

std::shared_ptr<HTMLInterstitialViewController> HTMLInterstitialViewController::create(
    Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit) {
  // Built in two steps because PageEvents needs a shared_ptr to the controller. No such pointer
  // exists inside the constructor, so the delegate and the load are set up here.
  auto controller = std::make_shared<HTMLInterstitialViewController>(PassKey(), std::move(ad), std::move(unit));
  controller->pageEvents_ = std::make_shared<PageEvents>(controller);
  controller->htmlView_->setDelegate(controller->pageEvents_);
  // Loading starts at creation, so the page can finish before presentation. loadFinished then
  // marks it ready while isShowing is false, and the presentation's own start completes the steps.
  controller->htmlView_->webView()->loadHTMLString(controller->ad().html, std::nullopt);
  return controller;
}

HTMLInterstitialViewController::HTMLInterstitialViewController(PassKey, Ad ad,
                                                               std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : InterstitialViewController(std::move(ad), std::move(unit)),
      htmlView_(HTMLView::create(this->ad().adResponse.validClickHosts())) {}

void HTMLInterstitialViewController::loadView() {
  InterstitialViewController::loadView();
  view()->addSubview(htmlView_);
}

void HTMLInterstitialViewController::viewDidLayoutSubviews() {
  InterstitialViewController::viewDidLayoutSubviews();
  // The page is resized to the root view's bounds on every layout pass.
  htmlView_->setFrame(view()->bounds());
}

void HTMLInterstitialViewController::start() {
  InterstitialViewController::start();
  // The base start runs every time; only the page-specific steps are gated.
  if (!adReady() || !isShowing()) return;
  htmlView_->callJS("setViewable(true)");
  loadingView()->setHidden(true);
  if (const std::shared_ptr<InterstitialViewControllerDelegate> owner = unit()) owner->trackImpression();
}

void HTMLInterstitialViewController::pauseContent() {
  InterstitialViewController::pauseContent();
  // The page's viewable flag follows pause and resume, so its script sees the same state as the
  // controller.
  htmlView_->callJS("setViewable(false)");
}

void HTMLInterstitialViewController::resumeContent() {
  InterstitialViewController::resumeContent();
  htmlView_->callJS("setViewable(true)");
}

void HTMLInterstitialViewController::loadFinished() {
  // A time-out that already fired does not stop this: the ad is still marked ready and start runs
  // again.
  if (loadTimeoutTimer()) loadTimeoutTimer()->stop();
  setAdReady();
  start();
}

}  // namespace QuorvelAds
