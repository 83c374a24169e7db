// When a full-screen ad starts: once, at the first moment it is showing, its
// creative ready and nothing covering it (the app in the background, from
// before the show or since, the App Store sheet, the reward warning),
// whatever order those come in. Each case plays a sequence of steps (the
// host, the platform, the page and the user) on virtual time and reads,
// after each step, what became visible of the ad's start: the host's
// callbacks, the calls into the page, the video playing and the close button
// showing. An ad that starts while covered would count an impression and run
// its countdown and reward clock where nobody sees it. A display that fails
// while it is being presented ends the host's callbacks with did-hide: no
// did-show follows the failure. An ad that expires on its screen before it
// started (or while its screen comes up, or while the app is away) fails and
// goes; nothing of it counts afterwards: no impression (callback or GET), no
// VAST impression or creativeView, no reward, no second failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/presentation/fullscreen/FullScreenAdViewController.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::htmlResponse;
using testing::kClickURL;
using testing::rewardAfter;
using testing::unifiedResponse;
using testing::vastResponse;
using testing::withSkipDelay;

enum class Kind { html, vast, unified, rewardedUnified };

// One step, and what it made visible (comma-separated, in the order host
// callbacks, page calls, then the ad's own changes; empty for nothing).
struct Step {
  std::string step;
  std::string seen;
};

struct StartCase {
  std::string name;
  Kind kind;
  std::vector<Step> steps;
  // The display fails (its error goes to the unit's reporter).
  bool failsTheDisplay = false;
  // How long the ad lives after its load.
  std::int64_t expirySeconds = 3600;
};

void PrintTo(const StartCase& startCase, std::ostream* os) { *os << startCase.name; }

class FullScreenAdStartTest : public testing::InterstitialFixture, public ::testing::WithParamInterface<StartCase> {
 protected:
  // HTML and VAST ads: a skip delay of 5 s and a reward after 10 s of the
  // ad's own time. Nothing is ready after the load: the HTML page's
  // navigation is held, the video not yet ready for display, the unified
  // page has not said "loaded".
  void loadTheAd() {
    Tolvar_AdResponse response;
    switch (GetParam().kind) {
      case Kind::html:
        response = withSkipDelay(htmlResponse(), 5);
        break;
      case Kind::vast:
        response = withSkipDelay(vastResponse(), 5);
        break;
      case Kind::unified:
      case Kind::rewardedUnified:
        response = unifiedResponse();
        break;
    }
    if (GetParam().kind != Kind::unified) response.setReward(rewardAfter(10));
    response.setExpirationSeconds(GetParam().expirySeconds);
    load(response, /*holdPage=*/GetParam().kind == Kind::html);
    controller_ = std::dynamic_pointer_cast<FullScreenAdViewController>(unit->controller());
    ASSERT_NE(controller_, nullptr);
    page_ = static_cast<HeadlessWebView*>(controller_->contentView().webView().get());
    if (auto* vast = dynamic_cast<VASTInterstitialViewController*>(controller_.get())) {
      vast->playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(20, 600));
      vast->playerView()->layer().setVideoRect(Rect(0, 312, 390, 219.375));
    }
    seen();
  }

  void play(const std::string& step) {
    const std::map<std::string, std::function<void()>> steps = {
        {"show", [this] { unit->showAdWith(*env.rootViewController()); }},
        {"presentation ends", [this] { env.runUntilIdle(); }},
        {"creative ready", [this] { creativeReady(); }},
        {"background", [] { HeadlessPlatform::enterBackground(); }},
        {"foreground", [] { HeadlessPlatform::enterForeground(); }},
        {"page clicked", [this] { pageClicked(); }},
        {"sheet closed", [this] { sheetClosed(); }},
        {"sheet closing", [this] { sheetClosing(); }},
        {"dismissals end", [this] { env.runUntilIdle(); }},
        {"page asks to close", [this] { pageSends({{"command", "close"}}); }},
        {"page reports its impression",
         [this] { pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "impression"}}); }},
        {"page grants the reward", [this] { pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "reward"}}); }},
        // As the player view reports it, on the main thread.
        {"video fails", [this] { static_cast<VASTInterstitialViewController&>(*controller_).failed("cannot decode"); }},
        {"page fails",
         [this] {
           pageSends({{"command", "quorvelTrackWrapperEvent"},
                      {"event", "adFailed"},
                      {"reason", static_cast<std::int64_t>(Tolvar_SDKError::Reason::videoFailedToPlay)},
                      {"message", "the page gave up"}});
         }},
        {"keep watching", [this] { keepWatching(); }},
        // The main loop is busy meanwhile: what falls due runs later.
        {"10 s unseen", [this] { env.clock().advance(10s); }},
        {"page counts at the failure", [this] { pageCountsAtTheFailure(); }},
        {"5 s", [this] { env.advance(5s); }},
        {"10 s", [this] { env.advance(10s); }},
        {"60 s", [this] { env.advance(60s); }},
    };
    const auto found = steps.find(step);
    ASSERT_NE(found, steps.end()) << step;
    found->second();
  }

  void creativeReady() {
    switch (GetParam().kind) {
      case Kind::html:
        ASSERT_TRUE(page_->finishNavigation());
        break;
      case Kind::vast:
        // The platform reports it off the main thread; it reaches the
        // controller on the main loop.
        static_cast<VASTInterstitialViewController&>(*controller_).playerView()->layer().setReadyForDisplay(true);
        env.runUntilIdle();
        break;
      case Kind::unified:
      case Kind::rewardedUnified:
        pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "loaded"}});
        break;
    }
  }

  // The user taps the page, whose link on the click host brings up the App
  // Store sheet over the ad.
  void pageClicked() {
    ASSERT_TRUE(env.tap(controller_->contentView()));
    pageSends({{"command", "open"}, {"url", kClickURL}});
    env.runUntilIdle();
  }

  // The user closes the sheet, whose dismissal is then under way.
  void sheetClosing() {
    const auto sheet = std::dynamic_pointer_cast<ProductSheet>(controller_->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->completeLoad(true));
    ASSERT_TRUE(env.tap(*sheet->closeButton()));
  }

  void sheetClosed() {
    sheetClosing();
    env.runUntilIdle();
  }

  // The page reports its impression, the reward and a failure of its own
  // right when the host hears did-fail-to-display, before its screen has
  // gone.
  void pageCountsAtTheFailure() {
    host->onEvent = [this](const std::string& event) {
      if (event != "didFailToDisplay") return;
      host->onEvent = nullptr;
      for (const char* counted : {"impression", "reward"}) {
        pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", counted}});
      }
      pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", "adFailed"}, {"message", "the page gave up"}});
    };
  }

  void keepWatching() {
    const auto alert = std::dynamic_pointer_cast<AlertController>(controller_->presentedViewController());
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->pressAction("Keep watching"));
    env.runUntilIdle();
  }

  // What became visible since the last call.
  std::string seen() {
    std::vector<std::string> seen = events;
    heard_.insert(heard_.end(), events.begin(), events.end());
    events.clear();
    const std::vector<std::string> calls = testing::pageCalls(*page_);
    for (std::size_t call = pageCallsSeen_; call < calls.size(); ++call) {
      // What the page hears of its own visibility (not, for one, the
      // features it is told of when its load ends).
      if (const std::optional<std::string> viewability = testing::viewabilityOf(calls[call])) {
        seen.push_back("page " + *viewability);
      }
    }
    pageCallsSeen_ = calls.size();
    if (auto* vast = dynamic_cast<VASTInterstitialViewController*>(controller_.get())) {
      const bool playing =
          vast->playerView()->player()->timeControlStatus() == Player::TimeControlStatus::playing;
      if (playing && !videoPlaying_) seen.push_back("video plays");
      videoPlaying_ = playing;
    }
    if (auto* withButton = dynamic_cast<InterstitialViewController*>(controller_.get())) {
      const bool closeShown = !withButton->closeView()->isHidden() && withButton->loadingView()->isHidden();
      if (closeShown && !closeButtonShown_) seen.push_back("close button");
      closeButtonShown_ = closeShown;
    }
    std::string text;
    for (const std::string& item : seen) text += (text.empty() ? "" : ", ") + item;
    return text;
  }

  // Every callback the host heard.
  std::vector<std::string> heard_;
  std::shared_ptr<FullScreenAdViewController> controller_;
  HeadlessWebView* page_ = nullptr;
  std::size_t pageCallsSeen_ = 0;
  bool videoPlaying_ = false;
  bool closeButtonShown_ = false;
};

TEST_P(FullScreenAdStartTest, StartsOnceWhenShowingReadyAndUncovered) {
  // Every error the reporter takes is logged first; its queue is sent (and
  // emptied) every 5 seconds of the steps' time, the log is not.
  ScopedLogCapture capture(sdkLog());
  loadTheAd();
  for (const Step& step : GetParam().steps) {
    play(step.step);
    EXPECT_EQ(seen(), step.seen) << "after: " << step.step;
  }
  // A display that fails reports its one error (the failure's or the
  // time-out's); no other case reports any.
  std::vector<std::string> errors;
  for (const std::string& line : capture.messages()) {
    if (line.starts_with("Error ")) errors.push_back(line);
  }
  EXPECT_EQ(errors.size(), GetParam().failsTheDisplay ? 1u : 0u) << ::testing::PrintToString(errors);
  // The ad's impression GETs came with the host's impression callback, and
  // the video's impressions and creativeView with the video's start.
  const std::vector<std::string> requested = env.requestedURLs();
  const auto requests = [&](const std::string& url) { return std::count(requested.begin(), requested.end(), url); };
  const auto impressions = std::count(heard_.begin(), heard_.end(), "impression");
  EXPECT_EQ(requests(testing::kImpressionURL), impressions);
  if (GetParam().kind == Kind::vast) {
    EXPECT_EQ(requests(testing::vastTrackingURL("impression-1")), impressions);
    EXPECT_EQ(requests(testing::vastTrackingURL("creativeView")), impressions);
  }
  // The ad server's impression URL is the SDK's own (first-party); the
  // video's trackers are third-party.
  for (const HTTPRequest& request : env.requests()) {
    const std::string& url = request.url.absoluteString();
    if (url == testing::kImpressionURL || url.starts_with(testing::vastTrackingURL(""))) {
      EXPECT_EQ(request.firstParty, url == testing::kImpressionURL) << url;
    }
  }
}

const std::string kViewable = "page viewable";
const std::string kNotViewable = "page not viewable";

INSTANTIATE_TEST_SUITE_P(
    Transitions, FullScreenAdStartTest,
    ::testing::Values(
        // What a host hears of each kind shown as it usually is, its
        // creative ready before the show (QVInterstitialDelegate.h gives the
        // order): an HTML page or a video counts its impression as its screen
        // comes up, before did-show; a unified page reports its own once
        // told that it is viewable, after did-show.
        StartCase{"HTML ready before the presentation",
                  Kind::html,
                  {{"creative ready", ""},
                   {"show", "willShow"},
                   {"presentation ends", "impression, didShow, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        StartCase{"VAST ready before the presentation",
                  Kind::vast,
                  {{"creative ready", kNotViewable},
                   {"show", "willShow"},
                   {"presentation ends", "impression, didShow, video plays"},
                   {"10 s", "willReward, close button"}}},
        StartCase{"rewarded unified page loaded before the presentation",
                  Kind::rewardedUnified,
                  {{"creative ready", ""},
                   {"show", "willShow"},
                   {"presentation ends", "didShow, " + kViewable},
                   {"page reports its impression", "impression"},
                   {"page grants the reward", "willReward"},
                   {"page asks to close", "willHide"},
                   {"dismissals end", "didHide"}}},
        // The presentation's own end starts the ad, once.
        StartCase{"HTML ready during the presentation",
                  Kind::html,
                  {{"show", "willShow"},
                   {"creative ready", ""},
                   {"presentation ends", "impression, didShow, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        StartCase{"HTML ready after the presentation",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"creative ready", "impression, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        StartCase{"HTML ready in the background",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"background", kNotViewable},
                   {"creative ready", ""},
                   {"60 s", ""},
                   {"foreground", "impression, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        StartCase{"HTML in the background from the presentation on",
                  Kind::html,
                  {{"creative ready", ""},
                   {"show", "willShow"},
                   {"background", kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", "impression, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        // An app away from the show on: the ad is paused from the start,
        // its display time-out too, and starts on the return.
        StartCase{"HTML shown in the background",
                  Kind::html,
                  {{"creative ready", ""},
                   {"background", ""},
                   {"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", "impression, " + kViewable},
                   {"10 s", "willReward, close button"}}},
        StartCase{"HTML never ready, shown in the background",
                  Kind::html,
                  {{"background", ""},
                   {"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", ""},
                   {"10 s", ""},
                   {"5 s", "willHide, didFailToDisplay, didHide"}},
                  /*failsTheDisplay=*/true},
        // The display time-out starts at the presentation's end, paused
        // when the app left during the presentation.
        StartCase{"HTML never ready, in the background from the presentation on",
                  Kind::html,
                  {{"show", "willShow"},
                   {"background", kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", ""},
                   {"10 s", ""},
                   {"5 s", "willHide, didFailToDisplay, didHide"}},
                  /*failsTheDisplay=*/true},
        StartCase{"HTML closed during the presentation",
                  Kind::html,
                  {{"show", "willShow"},
                   {"page asks to close", "willHide"},
                   {"presentation ends", "didShow, didHide"},
                   {"creative ready", ""},
                   {"60 s", ""}}},
        // The display time-out neither fires after the close nor lets a late
        // page start.
        StartCase{"HTML display time-out after close",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"10 s", ""},
                   {"page asks to close", "willHide"},
                   {"creative ready", ""},
                   {"60 s", "didHide"}}},
        StartCase{"VAST video ready in the background",
                  Kind::vast,
                  // The end screen is not viewable while the video shows.
                  {{"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"background", ""},
                   {"creative ready", ""},
                   {"60 s", ""},
                   {"foreground", "impression, video plays"},
                   {"10 s", "willReward, close button"}}},
        StartCase{"VAST shown in the background",
                  Kind::vast,
                  {{"creative ready", kNotViewable},
                   {"background", ""},
                   {"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", "impression, video plays"},
                   {"10 s", "willReward, close button"}}},
        StartCase{"VAST video fails during the presentation",
                  Kind::vast,
                  {{"show", "willShow, " + kNotViewable},
                   {"video fails", "willHide, didFailToDisplay"},
                   {"presentation ends", "didHide"},
                   {"creative ready", ""},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true},
        StartCase{"unified page fails during the presentation",
                  Kind::unified,
                  {{"show", "willShow"},
                   {"page fails", "willHide, didFailToDisplay"},
                   {"presentation ends", "didHide"},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true},
        StartCase{"unified page shown in the background",
                  Kind::unified,
                  {{"creative ready", ""},
                   {"background", ""},
                   {"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", ""},
                   {"foreground", kViewable}}},
        // A return while the loading page still hides under the cover
        // tells it nothing.
        StartCase{"unified page not loaded on the return",
                  Kind::unified,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"background", kNotViewable},
                   {"foreground", ""},
                   {"creative ready", kViewable}}},
        // The sheet's dismissal ends while the ad is closing: its end
        // resumes nothing.
        StartCase{"unified page closed while the App Store sheet goes",
                  Kind::unified,
                  {{"creative ready", ""},
                   {"show", "willShow"},
                   {"presentation ends", "didShow, " + kViewable},
                   {"page clicked", "didClick, " + kNotViewable},
                   {"sheet closing", ""},
                   {"page asks to close", "willHide"},
                   {"dismissals end", "didHide"}}},
        StartCase{"unified page loaded under the App Store sheet",
                  Kind::unified,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"page clicked", "didClick, " + kNotViewable},
                   {"creative ready", ""},
                   {"foreground", ""},
                   {"sheet closed", kViewable}}},
        // The sheet goes while the app is away: the ad waits for the app.
        StartCase{"unified page loaded under the App Store sheet, which goes in the background",
                  Kind::unified,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"page clicked", "didClick, " + kNotViewable},
                   {"creative ready", ""},
                   {"background", kNotViewable},
                   {"sheet closed", ""},
                   {"foreground", kViewable}}},
        StartCase{"HTML page not loaded on the return",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"background", kNotViewable},
                   {"foreground", ""},
                   {"creative ready", "impression, " + kViewable}}},
        StartCase{"rewarded unified page loaded under the reward warning",
                  Kind::rewardedUnified,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"page asks to close", kNotViewable},
                   {"creative ready", ""},
                   {"60 s", ""},
                   {"keep watching", kViewable}}},
        // An ad of 10 seconds that has not started when it expires: its
        // display fails and its screen goes; the page that gets ready
        // afterwards, the display time-out (15 s on screen), the reward
        // clock (10 s) start nothing.
        StartCase{"HTML expires on screen, its page ready afterwards",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"10 s", "willHide, didFailToDisplay, didHide"},
                   {"creative ready", ""},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        StartCase{"HTML expires on screen, its page never ready",
                  Kind::html,
                  {{"show", "willShow"},
                   {"presentation ends", "didShow"},
                   {"5 s", ""},
                   {"60 s", "willHide, didFailToDisplay, didHide"},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        // The expiry falls due before the presentation's end runs.
        StartCase{"HTML expires during the presentation",
                  Kind::html,
                  {{"creative ready", ""},
                   {"10 s unseen", ""},
                   {"show", "willShow"},
                   {"presentation ends", "willHide, didFailToDisplay, didHide"},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        StartCase{"VAST expires during the presentation",
                  Kind::vast,
                  {{"creative ready", kNotViewable},
                   {"10 s unseen", ""},
                   {"show", "willShow"},
                   {"presentation ends", "willHide, didFailToDisplay, didHide"},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        // A video that fails after the expiry fails nothing more.
        StartCase{"VAST expires on screen, then its video fails",
                  Kind::vast,
                  {{"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"10 s", "willHide, didFailToDisplay, didHide"},
                   {"video fails", ""},
                   {"creative ready", ""},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        StartCase{"HTML shown in the background, expired before the return",
                  Kind::html,
                  {{"creative ready", ""},
                   {"background", ""},
                   {"show", "willShow, " + kNotViewable},
                   {"presentation ends", "didShow"},
                   {"60 s", "willHide, didFailToDisplay, didHide"},
                   {"foreground", ""},
                   {"10 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10},
        // A page seen but not yet counted when the ad expires: what it
        // reports while its screen goes counts nothing and fails nothing.
        StartCase{"rewarded unified page expires before its impression and reward",
                  Kind::rewardedUnified,
                  {{"creative ready", ""},
                   {"show", "willShow"},
                   {"presentation ends", "didShow, " + kViewable},
                   {"page counts at the failure", ""},
                   {"10 s", "willHide, didFailToDisplay, didHide"},
                   {"60 s", ""}},
                  /*failsTheDisplay=*/true,
                  /*expirySeconds=*/10}));

}  // namespace
}  // namespace QuorvelAds
