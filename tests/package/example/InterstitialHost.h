// The example game's interstitial host (docs/integrating.md quotes it, as
// it quotes main.cpp), apart from main.cpp so that a test
// (tests/package/ExampleHostTest.cpp) drives it against the SDK: it ends the
// ad once, whatever the delegate hears.
#pragma once

// guide: includes
#include <QuorvelAds/HeadlessPlatform.h>
#include <QuorvelAds/QuorvelAds.h>
#include <QuorvelAds/platform/ui/Application.h>
#include <QuorvelAds/platform/ui/ImageView.h>
#include <QuorvelAds/platform/ui/Label.h>

using namespace QuorvelAds;
// end guide: includes

#include <functional>
#include <memory>
#include <new>
#include <utility>

// Prints a line: the game's own, or a test's.
void say(const char* line);

// guide: interstitial
class InterstitialHost final : public QVInterstitialDelegate {
 public:
  // `presenter` presents the ad; `adOver` runs once: when the ad was shown
  // and is gone (true), or when it could not be loaded or shown, or failed
  // while on screen (false).
  InterstitialHost(std::shared_ptr<ViewController> presenter, std::function<void(bool shown)> adOver)
      : presenter_(std::move(presenter)), adOver_(std::move(adOver)) {}

  // guide: show
  void qvInterstitialDidLoad(QVInterstitial& interstitial) override {
    say("interstitial: loaded, shown");
    try {
      interstitial.showAdWith(*presenter_);
    } catch (const std::bad_alloc&) {
      // Memory ran out before the ad was presented (in the SDK, or in this
      // host's will-show): nothing shows, and the unit is still ready; it
      // could be shown at a later break. This game gives the ad up, and
      // hears no more of it (its expiry, say).
      say("interstitial: no memory to show it");
      interstitial.setDelegate(std::weak_ptr<QVInterstitialDelegate>());
      adOver_(false);
    }
  }
  // end guide: show
  void qvInterstitialDidFailToLoad(QVInterstitial&) override {
    say("interstitial: failed to load; the SDK's log has the reason");
    adOver_(false);
  }
  // The game gave the ad up before its load started (memory ran out), and
  // hears nothing of it.
  void adGivenUp() {
    say("interstitial: no memory to load it");
    adOver_(false);
  }
  void qvInterstitialWillShow(QVInterstitial&) override {
    say("interstitial: will show");
    onScreen_ = true;
  }
  void qvInterstitialDidShow(QVInterstitial&) override { say("interstitial: did show"); }
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override { say("interstitial: seen"); }
  void qvInterstitialClickDidTrigger(QVInterstitial&) override { say("interstitial: clicked"); }
  // guide: reward
  void qvInterstitialWillRewardUser(QVInterstitial&) override { say("interstitial: the user earned the reward"); }
  // end guide: reward
  void qvInterstitialWillHide(QVInterstitial&) override { say("interstitial: will hide"); }
  void qvInterstitialDidHide(QVInterstitial&) override {
    say("interstitial: hidden");
    adOver_(!failed_);
  }
  // Optional: the ad could not be shown (it expired before, or the app's
  // orientations cannot take it), and nothing follows; or it failed after
  // will-show (on screen, coming up, or refused by the presenter), and
  // did-hide follows once the screen is gone.
  void qvInterstitialDidFailToDisplay(QVInterstitial&) override {
    say("interstitial: failed to display; the SDK's log has the reason");
    failed_ = true;
    if (!onScreen_) adOver_(false);
  }

 private:
  const std::shared_ptr<ViewController> presenter_;
  const std::function<void(bool shown)> adOver_;
  bool onScreen_ = false;  // from will-show on: did-hide ends the ad
  bool failed_ = false;
};
// end guide: interstitial
