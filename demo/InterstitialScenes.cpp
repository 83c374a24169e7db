#include "demo/InterstitialScenes.h"

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "demo/PageClick.h"

namespace QuorvelDemo {

using QuorvelAds::QVInterstitial;

namespace {

// How long the user looks at an ad before acting on it, and at the App Store
// sheet before closing it; how often the user looks for the ad's close
// button, and the platform whether the video has ended.
constexpr auto kLookAtTheAd = std::chrono::milliseconds(500);
constexpr auto kLookAtTheSheet = std::chrono::milliseconds(1000);
constexpr auto kLookAgain = std::chrono::milliseconds(250);

}  // namespace

bool InterstitialScene::request(std::optional<std::string> payload) {
  say("interstitial %s: requestAd%s", adUnitID_, payload ? " with the bid payload" : "");
  try {
    interstitial_ = makeUnit_(adUnitID_);
    interstitial_->setDelegate(weak_from_this());
    interstitial_->requestAd(std::move(payload));
  } catch (const std::bad_alloc&) {
    say("interstitial %s: memory ran out before the load started (its unit, or requestAd): the host takes it as a "
        "failed load",
        adUnitID_);
    fail("no ad was loaded");
    return false;
  }
  return true;
}

void InterstitialScene::fail(std::string_view outcome) { finish(outcome); }

void InterstitialScene::finish(std::optional<std::string_view> failure) {
  if (done_) {
    Done done = std::move(done_);
    done_ = nullptr;
    done(failure);
  }
}

void InterstitialScene::qvInterstitialDidLoad(QVInterstitial& interstitial) {
  heard("qvInterstitialDidLoad");
  if (!interstitial.ready()) {
    fail("the loaded ad is not ready");
    return;
  }
  show();
}

void InterstitialScene::show() {
  say("interstitial %s: showAdWith the root view controller", adUnitID_);
  try {
    interstitial_->showAdWith(*platform_.rootViewController());
  } catch (const std::bad_alloc&) {
    if (++showTries_ < kMostTriesWithoutMemory) {
      say("interstitial %s: showAdWith ran out of memory: nothing shown, the ad is still ready; the host shows it "
          "again in a moment",
          adUnitID_);
      later(kTryAgainWithoutMemory, &InterstitialScene::show);
      return;
    }
    say("interstitial %s: showAdWith ran out of memory %d times: the host gives the ad up", adUnitID_, showTries_);
    fail("memory did not suffice to show the ad");
  }
}

void InterstitialScene::qvInterstitialDidFailToLoad(QVInterstitial&) {
  heard("qvInterstitialDidFailToLoad");
  fail("no ad was loaded");
}

void InterstitialScene::qvInterstitialDidShow(QVInterstitial&) {
  heard("qvInterstitialDidShow");
  later(kLookAtTheAd, &InterstitialScene::adShown);
}

void InterstitialScene::qvInterstitialImpressionDidTrigger(QVInterstitial&) {
  heard("qvInterstitialImpressionDidTrigger");
  impressed_ = true;
}

void InterstitialScene::clickThePage() {
  if (std::optional<std::string> failure = clickThroughThePage(platform_, nullptr, "the ad's page")) {
    fail(*failure);
  } else if (!clicked_) {
    fail("the page's link did not become the ad's click");
  }
}

// The App Store sheet comes up over the ad: the App Store delivers its
// product at once, and the user closes it a moment later.
void InterstitialScene::qvInterstitialClickDidTrigger(QVInterstitial&) {
  heard("qvInterstitialClickDidTrigger");
  clicked_ = true;
  if (!platform_.completeProductLoad()) {
    fail("no App Store sheet was loading");
    return;
  }
  say("platform: the App Store delivered the sheet's product");
  later(kLookAtTheSheet, &InterstitialScene::closeTheSheet);
}

void InterstitialScene::closeTheSheet() {
  if (!platform_.closeProductSheet()) {
    fail("the App Store sheet's close control could not be tapped");
    return;
  }
  sheetClosed_ = true;
  say("platform: the user closes the App Store sheet; the ad goes on");
  later(kLookAgain, &InterstitialScene::sheetClosed);
}

void InterstitialScene::closeTheAdOnceItCanBe() {
  if (!platform_.closeButtonShown()) {
    later(kLookAgain, &InterstitialScene::closeTheAdOnceItCanBe);
    return;
  }
  say("platform: the user taps the ad's close button");
  if (!platform_.tapCloseButton()) {
    fail("the ad's close button could not be tapped");
  }
}

void InterstitialScene::qvInterstitialWillRewardUser(QVInterstitial&) {
  heard("qvInterstitialWillRewardUser");
  if (!rewards() || rewarded_) {
    fail("the user was rewarded by an ad without a reward, or twice");
    return;
  }
  rewarded_ = true;
}

void InterstitialScene::qvInterstitialWillLeaveApplication(QVInterstitial&) {
  heard("qvInterstitialWillLeaveApplication");
  fail("the click left the app instead of showing the App Store sheet");
}

void InterstitialScene::qvInterstitialDidFailToDisplay(QVInterstitial&) {
  heard("qvInterstitialDidFailToDisplay");
  fail("the ad could not be shown");
}

void InterstitialScene::qvInterstitialDidHide(QVInterstitial& interstitial) {
  heard("qvInterstitialDidHide");
  if (!impressed_ || !clicked_ || !sheetClosed_ || rewarded_ != rewards() || interstitial.ready()) {
    fail("the ad was hidden before it was seen, clicked, rewarded as promised and closed");
    return;
  }
  say("the host lets interstitial %s go; its reporter sends what it still holds", adUnitID_);
  interstitial_.reset();
  finish(std::nullopt);
}

namespace {

// The HTML interstitial: shown too early once, clicked during its 5-second
// skip countdown, closed with its close button once it shows.
class HTMLInterstitialScene final : public InterstitialScene {
 public:
  using InterstitialScene::InterstitialScene;

 private:
  void start() override {
    if (!request(std::nullopt)) {
      return;
    }
    // Too early: the ad is still loading. The unit shows nothing and
    // reports the mistake (showInterstitialCalledBeforeReady) to the ad
    // server.
    try {
      interstitial_->showAdWith(*platform_.rootViewController());
    } catch (const std::bad_alloc&) {
      say("interstitial %s: showAdWith before the ad is ready ran out of memory: nothing shown", adUnitID_);
      return;
    }
    say("interstitial %s: showAdWith before the ad is ready: nothing shown, the SDK reports the mistake", adUnitID_);
  }

  void adShown() override { clickThePage(); }
  void sheetClosed() override { closeTheAdOnceItCanBe(); }
};

// The VAST interstitial: the media framework loads its video, which plays to
// its end; the end screen's page is clicked; the close button closes it.
class VideoInterstitialScene final : public InterstitialScene {
 public:
  using InterstitialScene::InterstitialScene;

 private:
  void start() override { request(std::nullopt); }

  void adShown() override {
    if (!platform_.loadVideo()) {
      fail("the ad has no video");
      return;
    }
    say("platform: the video has loaded; it plays to its end");
    waitForTheEnd();
  }

  void waitForTheEnd() {
    if (!platform_.videoPlayedToItsEnd()) {
      later(kLookAgain, &VideoInterstitialScene::waitForTheEnd);
      return;
    }
    say("platform: the video played to its end; the end screen shows");
    later(kLookAtTheAd, &VideoInterstitialScene::clickThePage);
  }

  void sheetClosed() override { closeTheAdOnceItCanBe(); }
};

// The rewarded unified interstitial, from a bid payload: its page draws the
// whole ad and drives it through the bridge, as its script would.
class RewardedUnifiedScene final : public InterstitialScene {
 public:
  RewardedUnifiedScene(PlatformPlayer& platform, const char* adUnitID, std::string payload, MakeUnit makeUnit)
      : InterstitialScene(platform, adUnitID, std::move(makeUnit)), payload_(std::move(payload)) {}

 private:
  void start() override { request(payload_); }
  bool rewards() const override { return true; }

  // The page's script reports one of its events.
  bool pageSays(const char* event) {
    return platform_.pagePosts({{"command", "quorvelTrackWrapperEvent"}, {"event", event}});
  }

  void adShown() override {
    say("platform: the page says it has loaded, and that it was seen");
    if (!pageSays("loaded") || !pageSays("impression")) {
      fail("the ad has no page");
      return;
    }
    later(kLookAtTheAd, &RewardedUnifiedScene::closeEarly);
  }

  // Before the reward: the SDK warns, and the user keeps playing.
  void closeEarly() {
    say("platform: the page asks to close before its reward");
    platform_.pagePosts({{"command", "close"}});
    later(kLookAtTheAd, &RewardedUnifiedScene::keepPlaying);
  }

  void keepPlaying() {
    say("platform: the user chooses \"Keep playing\" in the reward warning");
    if (!platform_.pressAlertAction("Keep playing")) {
      fail("no reward warning came up");
      return;
    }
    later(kLookAtTheAd, &RewardedUnifiedScene::reward);
  }

  void reward() {
    say("platform: the page grants the reward");
    pageSays("reward");
    if (!rewarded_) {
      fail("the page's reward did not reach the host");
      return;
    }
    later(kLookAtTheAd, &RewardedUnifiedScene::clickThePage);
  }

  void sheetClosed() override {
    say("platform: the page asks to close");
    platform_.pagePosts({{"command", "close"}});
  }

  const std::string payload_;
};

}  // namespace

std::shared_ptr<InterstitialScene> makeHTMLInterstitialScene(PlatformPlayer& platform, const char* adUnitID) {
  return std::make_shared<HTMLInterstitialScene>(platform, adUnitID);
}

std::shared_ptr<InterstitialScene> makeVideoInterstitialScene(PlatformPlayer& platform, const char* adUnitID) {
  return std::make_shared<VideoInterstitialScene>(platform, adUnitID);
}

std::shared_ptr<InterstitialScene> makeRewardedUnifiedScene(PlatformPlayer& platform, const char* adUnitID,
                                                            std::string payload, InterstitialScene::MakeUnit makeUnit) {
  return std::make_shared<RewardedUnifiedScene>(platform, adUnitID, std::move(payload), std::move(makeUnit));
}

}  // namespace QuorvelDemo
