// UnifiedInterstitialViewController: an interstitial whose creative is a
// unified page, which draws the whole ad itself (its close control, its
// countdown, its reward) and drives the container through the page bridge. The
// controller is a thin frame around one HTMLView that fills it, on a black
// background: no close button, no countdown and no loading cover of its own,
// and so none of InterstitialViewController's; it has the shared full-screen
// steps (FullScreenAdViewController.h). The page (the response's unified
// HTML) starts loading when the controller is built, that is when the ad has
// loaded.
//
// - Ready is the page's own "loaded" event, not the end of its navigation: it
//   stops the display time-out. The ad's start (once it is showing, ready and
//   not paused, FullScreenAdViewController.h) tells the page it is viewable
//   (HTMLView::setViewable). A page that never sends "loaded" meets the
//   display time-out on screen.
// - "impression": the unit tracks an impression, at every event.
// - "reward": will-reward-user to the host, once per ad: a page that sends it
//   again is ignored, so that no host pays a reward twice. The grant counts
//   from the moment the page's message is read: a try of will-reward that
//   memory does not suffice for (named "A try of an interstitial's
//   will-reward") leaves the reward owed, and a retry made with the
//   controller of a rewarded ad (resting until then, so that it starts,
//   pauses and resumes without memory) tries it again every second of
//   unpaused time until the unit has heard of it; the close tries it once
//   more before will-hide (the unit takes a reward only until its did-hide),
//   never twice. The page's grant itself reaches the controller without
//   memory, unless its message nests a list or a dictionary (HTMLView.h).
// - "close": a rewarded ad whose page has not granted the reward yet shows
//   the reward warning (close closes, continue resumes); otherwise the ad
//   closes.
// - "adFailed": the unit fails the display with the page's error (will-hide,
//   did-fail-to-display, then did-hide).
// - "metric": to the unit's reporter, as errors are.
// - Every pause tells the page it is not viewable, every resume once the ad
//   has started that it is (before, the page is not ready, or the ad is
//   still being presented).
// The page's other requests are those of every full-screen page
// (FullScreenPageEvents.h). Main thread only.
#pragma once

#include <memory>

#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/web/HTMLView.h"

namespace QuorvelAds {

class UnifiedInterstitialViewController final : public FullScreenAdViewController {
 public:
  // The controller of `ad` for `unit`, its page loading.
  static std::shared_ptr<UnifiedInterstitialViewController> create(
      Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

  const std::shared_ptr<HTMLView>& htmlView() const { return htmlView_; }
  // The page has granted the reward (the unit heard of it, or it is owed).
  bool userReceivedReward() const { return rewardState() != Reward::waiting; }

  void closeTapped() override;
  HTMLView& contentView() override { return *htmlView_; }
  void loadView() override;
  void viewDidLayoutSubviews() override;

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  UnifiedInterstitialViewController(PassKey, Ad ad, std::weak_ptr<InterstitialViewControllerDelegate> unit);

 private:
  class PageEvents;

  void startAd() override;
  void pauseContent() override;
  void resumeContent() override;
  void pauseClocks() override;
  void resumeClocks() override;
  void stopClocks() override;
  void settleBeforeClose() override;
  // The page granted the reward.
  void reward();
  // Tells the unit of the reward granted; owed when memory refuses the try.
  void tellTheReward();

  const std::shared_ptr<HTMLView> htmlView_;
  std::shared_ptr<PageEvents> pageEvents_;
  // The retry of an owed reward; a rewarded ad's only.
  std::shared_ptr<PausableTimer> rewardRetry_;
};

}  // namespace QuorvelAds
