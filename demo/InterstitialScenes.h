// InterstitialScene: one interstitial's life in the host app, played through
// the SDK's public interface alone. The scene is the delegate of its unit; it
// writes its steps and the unit's callbacks to the transcript ("interstitial
// <unit>: ..."), and plays the user's and the platform's steps, which each
// kind of ad plays in its own way from the moment it is shown. Every ad is
// clicked through its page (the App Store sheet comes up, its product loads
// and the user closes it) and closed. A scene ends by calling the `done` it
// was run with, once: with no text when the ad was hidden as expected (the
// unit is let go then), or with what went wrong.
//
// Memory that runs out, as the integration guide says a host handles it: a
// requestAd that throws std::bad_alloc (the load did not start) is taken as
// a failed load; a showAdWith that throws it (nothing shown, the ad still
// ready) is made again a moment later, and the scene fails when memory does
// not suffice for it after a few tries. Each is said in the transcript.
//
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/QuorvelAds.h"
#include "demo/Later.h"
#include "demo/PlatformPlayer.h"
#include "demo/Transcript.h"

namespace QuorvelDemo {

class InterstitialScene : public QuorvelAds::QVInterstitialDelegate,
                          public std::enable_shared_from_this<InterstitialScene> {
 public:
  using Done = std::function<void(std::optional<std::string_view> failure)>;
  // Makes the ad unit for an ad unit identifier.
  using MakeUnit = std::function<std::shared_ptr<QuorvelAds::QVInterstitial>(std::string_view adUnitID)>;

  // `makeUnit`: the SDK's, unless a test gives a stand-in.
  InterstitialScene(PlatformPlayer& platform, const char* adUnitID,
                    MakeUnit makeUnit = &QuorvelAds::Quorvel::initInterstitialAdUnitFor)
      : platform_(platform), adUnitID_(adUnitID), makeUnit_(std::move(makeUnit)) {}

  void run(Done done) {
    done_ = std::move(done);
    start();
  }

  // QVInterstitialDelegate: each callback goes to the transcript first.
  void qvInterstitialDidLoad(QuorvelAds::QVInterstitial& interstitial) override;
  void qvInterstitialDidFailToLoad(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialWillShow(QuorvelAds::QVInterstitial&) override { heard("qvInterstitialWillShow"); }
  void qvInterstitialDidShow(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialWillHide(QuorvelAds::QVInterstitial&) override { heard("qvInterstitialWillHide"); }
  void qvInterstitialDidHide(QuorvelAds::QVInterstitial& interstitial) override;
  void qvInterstitialImpressionDidTrigger(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialClickDidTrigger(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialWillRewardUser(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialWillLeaveApplication(QuorvelAds::QVInterstitial&) override;
  void qvInterstitialDidFailToDisplay(QuorvelAds::QVInterstitial&) override;

 protected:
  // Requests the ad (`request`) and whatever else the host does at once.
  virtual void start() = 0;
  // Makes the unit and requests its ad: from the server, or from `payload`.
  // Gives whether the load started; when memory did not suffice, the scene
  // has failed.
  bool request(std::optional<std::string> payload);
  // The user's and the platform's steps once the ad is on screen.
  virtual void adShown() = 0;
  // What follows the App Store sheet's close.
  virtual void sheetClosed() = 0;
  // Whether the ad is to reward the user.
  virtual bool rewards() const { return false; }

  void heard(const char* callback) { say("interstitial %s: %s", adUnitID_, callback); }
  // Runs `next` after `delay` on the main run loop while the scene lives.
  template <class Scene>
  void later(std::chrono::milliseconds delay, void (Scene::*next)()) {
    QuorvelDemo::later(std::static_pointer_cast<Scene>(shared_from_this()), delay, next);
  }
  // The platform's side: the user taps the page on top, and the page's
  // script asks to open its link, which lies on the ad's click host.
  void clickThePage();
  // The close button shows once the skip countdown has run out; until then
  // the user keeps looking.
  void closeTheAdOnceItCanBe();
  void fail(std::string_view outcome);

  PlatformPlayer& platform_;
  const char* const adUnitID_;
  std::shared_ptr<QuorvelAds::QVInterstitial> interstitial_;
  bool impressed_ = false;
  bool clicked_ = false;
  bool sheetClosed_ = false;
  bool rewarded_ = false;

 private:
  // Shows the loaded ad over the root view controller, again a moment later
  // when memory did not suffice.
  void show();
  void closeTheSheet();
  void finish(std::optional<std::string_view> failure);

  const MakeUnit makeUnit_;
  Done done_;
  int showTries_ = 0;
};

// The HTML interstitial: shown too early once, clicked during its 5-second
// skip countdown, closed with its close button once it shows.
std::shared_ptr<InterstitialScene> makeHTMLInterstitialScene(PlatformPlayer& platform, const char* adUnitID);

// The VAST interstitial: the media framework loads its video, which plays to
// its end; the end screen's page is clicked; the close button closes it.
std::shared_ptr<InterstitialScene> makeVideoInterstitialScene(PlatformPlayer& platform, const char* adUnitID);

// The rewarded unified interstitial, from the bid payload `payload`: its page
// draws the whole ad and drives it through the bridge, as its script would.
std::shared_ptr<InterstitialScene> makeRewardedUnifiedScene(
    PlatformPlayer& platform, const char* adUnitID, std::string payload,
    InterstitialScene::MakeUnit makeUnit = &QuorvelAds::Quorvel::initInterstitialAdUnitFor);

}  // namespace QuorvelDemo
