/*
 * Builds the frame around a unified page and keeps it in step with that page. `create` wires the
 * page's bridge events to the controller and the unit, then loads the markup. The shared
 * full-screen base calls back into this controller through its hooks: start, pause, resume, stop
 * and settle before close. A rewarded ad's reward moves from waiting to told or owed. A resting
 * retry timer keeps trying an owed reward while the ad is unpaused. The close makes one more try
 * before it goes ahead.
 */
#include "QuorvelAds/presentation/fullscreen/UnifiedInterstitialViewController.h"

#include <utility>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/StepCalls.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenPageEvents.h"

namespace QuorvelAds {

// Turns the page's bridge events into controller and unit calls. It holds the controller weakly,
// so a page outliving its controller does nothing.
class UnifiedInterstitialViewController::PageEvents final : public FullScreenPageEvents {
 public:
  explicit PageEvents(const std::weak_ptr<UnifiedInterstitialViewController>& controller)
      : FullScreenPageEvents(controller), controller_(controller) {}

  void loaded() override {
    // The page's own "loaded" event, not its navigation, makes the creative ready.
    if (const auto self = controller_.lock()) self->creativeBecameReady();
  }
  void impression() override {
    // Every "impression" event is passed on; the unit is not told to dedupe here.
    if (const auto owner = unit()) owner->trackImpression();
  }
  void adFailed(const Tolvar_Error& error) override {
    if (const auto owner = unit()) owner->failDisplay(error);
  }
  void logMetric(const Tolvar_SDKMetric& metric) override {
    if (const auto owner = unit()) owner->logger()->logMetric(metric);
  }
  void reward() override {
    if (const auto self = controller_.lock()) self->reward();
  }

 private:
  const std::weak_ptr<UnifiedInterstitialViewController> controller_;
};

std::shared_ptr<UnifiedInterstitialViewController> UnifiedInterstitialViewController::create(
    Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit) {
  QUORVEL_ASSERT_MAIN_THREAD();
  auto controller = std::make_shared<UnifiedInterstitialViewController>(PassKey(), std::move(ad), std::move(unit));
  // Made after make_shared, because the events need a weak_ptr to the finished controller. The
  // controller holds them strongly, since the page is only given them as its delegate.
  controller->pageEvents_ = std::make_shared<PageEvents>(controller);
  controller->htmlView_->setDelegate(controller->pageEvents_);
  // Empty for any other markup (the unit builds this controller only for
  // unified HTML).
  controller->htmlView_->loadMarkup(controller->ad().adResponse.unifiedHtml());
  controller->makeCloseDeadline();
  if (controller->ad().isRewarded) {
    // Only rewarded ads get the retry. It is made resting and started only when a grant is owed.
    controller->rewardRetry_ = PausableTimer::resting(
        kRewardRetryInterval, true, [weak = controller->weakSelf<UnifiedInterstitialViewController>()](PausableTimer&) {
          if (const auto self = weak.lock()) self->tellTheReward();
        });
  }
  return controller;
}

UnifiedInterstitialViewController::UnifiedInterstitialViewController(
    PassKey, Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit)
    : FullScreenAdViewController(std::move(ad), std::move(unit)),
      htmlView_(HTMLView::create(this->ad().adResponse.validClickHosts())) {}

void UnifiedInterstitialViewController::loadView() {
  QUORVEL_ASSERT_MAIN_THREAD();
  ViewController::loadView();
  view()->setBackgroundColor(Color{0, 0, 0, 1});
  view()->addSubview(htmlView_);
}

void UnifiedInterstitialViewController::viewDidLayoutSubviews() {
  QUORVEL_ASSERT_MAIN_THREAD();
  htmlView_->setFrame(view()->bounds());
}

void UnifiedInterstitialViewController::startAd() { htmlView_->setViewable(true); }

void UnifiedInterstitialViewController::closeTapped() {
  QUORVEL_ASSERT_MAIN_THREAD();
  // Requests that the base does not accept at this point are ignored.
  if (!takesCloseRequests()) return;
  // While a rewarded ad's reward is still waiting, the close shows the warning instead of closing.
  if (ad().isRewarded && rewardState() == Reward::waiting) {
    showRewardWarning(nullptr);
    return;
  }
  close();
}

void UnifiedInterstitialViewController::reward() {
  // Only the first grant counts; a later "reward" finds the state told or owed and is ignored.
  if (rewardState() != Reward::waiting) return;
  tellTheReward();
}

void UnifiedInterstitialViewController::tellTheReward() {
  // Once told, further retry firings do nothing.
  if (rewardState() == Reward::told) return;
  StepCalls calls;
  if (tryToTellTheReward(calls)) {
    // After a successful try the retry goes back to resting, so it stops firing.
    if (rewardRetry_) rewardRetry_->rest();
  } else if (rewardRetry_ && !rewardRetry_->isPending()) {
    // Owed: tried again shortly, in time on screen (a rewarded ad's), and
    // at the close.
    rewardRetry_->start();
    // Started while paused, the retry is paused at once, so it counts only unpaused time.
    if (isPaused()) rewardRetry_->pause();
  }
  calls.finish();
}

void UnifiedInterstitialViewController::pauseClocks() {
  if (rewardRetry_) rewardRetry_->pause();
}

void UnifiedInterstitialViewController::resumeClocks() {
  if (rewardRetry_) rewardRetry_->resume();
}

void UnifiedInterstitialViewController::stopClocks() {
  // A reward owed is tried on until the unit has heard of it.
  if (rewardRetry_ && rewardState() != Reward::owed) rewardRetry_->rest();
}

void UnifiedInterstitialViewController::settleBeforeClose() {
  // Owed: tried now, before will-hide; a try that memory refuses again
  // leaves the retry on it.
  if (rewardState() == Reward::owed) tellTheReward();
}

void UnifiedInterstitialViewController::pauseContent() {
  FullScreenAdViewController::pauseContent();
  htmlView_->setViewable(false);
}

void UnifiedInterstitialViewController::resumeContent() {
  FullScreenAdViewController::resumeContent();
  // Before the ad has started, a resume leaves the page not viewable. The base's startAd path sets
  // it viewable instead.
  if (started()) htmlView_->setViewable(true);
}

}  // namespace QuorvelAds
