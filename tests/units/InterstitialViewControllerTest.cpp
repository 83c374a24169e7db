// The full-screen controller of an HTML interstitial, driven through its
// unit as a host, the user, the page and the platform would: the layout, the
// skip countdown on virtual time, the reward and its warning, the display
// time-out, closing, pausing for the background and the App Store sheet, and
// the App Store overlay the page asks for.
#include "QuorvelAds/presentation/fullscreen/HTMLInterstitialViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/platform/ui/PresentationAnimation.h"
#include "QuorvelAds/presentation/fullscreen/StoreOverlayRelay.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "QuorvelAds/services/ClickHandler.h"
#include "units/InterstitialFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Events;
using testing::htmlResponse;
using testing::kClickURL;
using testing::kImpressionURL;
using testing::rewardAfter;
using testing::withSkipDelay;
using Calls = std::vector<std::string>;

// The SDK's page-call constants as std::string, so they compare directly with the entries
// takePageCalls returns in Calls vectors.
const std::string kViewable(kViewableCall);
const std::string kNotViewable(kNotViewableCall);
const std::string kOverlayPrepared(kStoreOverlayPreparedCall);
const std::string kOverlayWillPresent(kStoreOverlayWillPresentCall);
const std::string kOverlayVisible(kStoreOverlayVisibleCall);
const std::string kOverlayDismissed(kStoreOverlayDismissedCall);
const std::string kOverlayFailed(kStoreOverlayFailedCall);

// Adds to the shared fixture what these tests read most: the corner, a click on the page and the
// App Store sheet.
class InterstitialViewControllerTest : public testing::InterstitialFixture {
 protected:
  // What the corner shows: the countdown's text, or "close".
  std::string corner() {
    // A hidden countdown view stands for the close button being up; while the countdown shows, its
    // text is the seconds left.
    HTMLInterstitialViewController& shown = controller();
    return shown.countdownView()->isHidden() ? "close" : shown.countdownView()->text();
  }

  // The user taps the page, and the page opens its link on the click host.
  void clickThePage() {
    // A failed tap ends only this helper, not the test; callers go on to assert on sheet()
    // themselves.
    ASSERT_TRUE(env.tap(*controller().htmlView()));
    pageSends({{"command", "open"}, {"url", kClickURL}});
  }

  std::shared_ptr<ProductSheet> sheet() {
    // Null both when nothing is presented and when what is presented is no product sheet, such as
    // the reward warning's alert, so a null result after a dismissal means the sheet is gone.
    return std::dynamic_pointer_cast<ProductSheet>(controller().presentedViewController());
  }
};

// The seconds are rounded up: 4.5 gives "5" and 0.3 gives "1". -0.2 and -0.5 round up to negative
// zero, which is written "0", while -1.5 rounds to -1 and keeps its sign. Large values are written
// in full digits, including 2^70, so a conversion through a 64-bit integer would fail this case.
TEST(CountdownTextTest, RoundsUpAndNeverWritesMinusZero) {
  const std::vector<std::pair<double, std::string>> cases = {
      {5, "5"},   {4.5, "5"}, {0.3, "1"},  {0, "0"},        {-0.0, "0"},
      {-0.2, "0"}, {-0.5, "0"}, {-1.5, "-1"}, {1e20, "100000000000000000000"},
      // Beyond every 64-bit integer.
      {std::ldexp(1.0, 70), "1180591620717411303424"},
  };
  // Streaming the input into the failure message names the case that broke.
  for (const auto& [seconds, text] : cases) EXPECT_EQ(countdownText(seconds), text) << seconds;
}

TEST_F(InterstitialViewControllerTest, LaysOutThePageUnderTheControlsInTheSafeArea) {
  // Insets of 47 top, 12 right and 34 bottom on a 390 by 844 window; only the controls heed them.
  env.window()->setSafeAreaInsets(EdgeInsets{47, 0, 34, 12});
  loadAndShow(htmlResponse());
  HTMLInterstitialViewController& shown = controller();
  View& root = *shown.view();
  root.layoutIfNeeded();

  // The subviews run bottom to top: the page, then the countdown and the close button sharing one
  // spot, then the loading cover topmost.
  EXPECT_EQ(root.subviews(), (std::vector<std::shared_ptr<View>>{shown.htmlView(), shown.countdownView(),
                                                                  shown.closeView(), shown.loadingView()}));
  EXPECT_EQ(root.bounds(), Rect(0, 0, 390, 844));
  // The page and the loading cover fill the whole root bounds, ignoring the insets.
  EXPECT_EQ(shown.htmlView()->frame(), root.bounds());
  EXPECT_EQ(shown.loadingView()->frame(), root.bounds());
  // The 30-point button sits 10 points inside the safe area's top-right corner: x = 390 - 12 - 10
  // - 30 = 338 and y = 47 + 10 = 57. Its corner radius of 15, half its side, makes it round.
  EXPECT_EQ(shown.closeView()->frame(), Rect(338, 57, 30, 30));
  EXPECT_EQ(shown.countdownView()->frame(), Rect(338, 57, 30, 30));
  EXPECT_EQ(shown.closeView()->cornerRadius(), 15);
  EXPECT_EQ(shown.closeView()->image()->name(), "xmark");
  // Hidden because load() let the page finish before the show.
  EXPECT_TRUE(shown.loadingView()->isHidden());
  EXPECT_TRUE(shown.prefersStatusBarHidden());
  EXPECT_TRUE(shown.prefersHomeIndicatorAutoHidden());
  EXPECT_EQ(shown.modalPresentationStyle(), ViewController::ModalPresentationStyle::fullScreen);
  EXPECT_EQ(shown.supportedInterfaceOrientations(), kOrientationPortrait);
  // No App Store overlay relay for a page that asked for no overlay.
  EXPECT_EQ(shown.storeOverlay(), nullptr);
}

// What the corner shows every half second of the skip countdown.
struct CountdownCase {
  std::string name;
  double skipDelay;
  // One entry per half second from the moment the show completes, so the list's length also sets
  // how long the test runs.
  Calls corners;
};

// Lets gtest print a case by its name in failure output rather than as raw bytes.
void PrintTo(const CountdownCase& countdownCase, std::ostream* os) { *os << countdownCase.name; }

class CountdownTest : public InterstitialViewControllerTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTest, ShowsTheCloseButtonWhenTheSkipDelayHasRunOut) {
  loadAndShow(withSkipDelay(htmlResponse(), GetParam().skipDelay));
  Calls corners;
  for (std::size_t step = 0; step < GetParam().corners.size(); ++step) {
    // The corner is read before time moves, so entry 0 is the state right after show(). For 5 s, t
    // = 0.5 still shows "5" because 4.5 rounds up, and t = 5.0 is the first "close".
    corners.push_back(corner());
    env.advance(500ms);
  }
  EXPECT_EQ(corners, GetParam().corners);
  // Once the close button is up, the countdown timer is gone or has nothing pending.
  EXPECT_FALSE(controller().countdownTimer() && controller().countdownTimer()->isPending());
  EXPECT_EQ(takeErrors(), Calls{});
}

// A delay under one second still shows "1" first. Zero, negative, NaN and infinite delays all put
// the close button up at once rather than counting down.
INSTANTIATE_TEST_SUITE_P(
    Delays, CountdownTest,
    ::testing::Values(
        CountdownCase{"5 s", 5, {"5", "5", "4", "4", "3", "3", "2", "2", "1", "1", "close", "close"}},
        CountdownCase{"0.3 s", 0.3, {"1", "close", "close"}},
        CountdownCase{"none", 0, {"close", "close"}},
        CountdownCase{"negative", -4, {"close", "close"}},
        CountdownCase{"not a number", std::numeric_limits<double>::quiet_NaN(), {"close", "close"}},
        CountdownCase{"infinite", std::numeric_limits<double>::infinity(), {"close", "close"}}));

TEST_F(InterstitialViewControllerTest, AMinuteInTheBackgroundDoesNotCountDown) {
  loadAndShow(withSkipDelay(htmlResponse(), 5));
  env.advance(2200ms);
  // 2.2 s in, 2.8 s remain, shown as "3".
  EXPECT_EQ(corner(), "3");
  takePageCalls();

  // Captures the SDK log so the pause and resume steps can be checked by message.
  ScopedLogCapture capture(sdkLog());
  HeadlessPlatform::enterBackground();
  env.advance(60s);
  // A minute in the background leaves the countdown where it was: the clock counts only time on
  // screen.
  EXPECT_EQ(corner(), "3");
  HeadlessPlatform::enterForeground();
  // There is no runUntilIdle before this read, so the page hears not viewable and viewable
  // synchronously with the background and foreground notifications.
  EXPECT_EQ(takePageCalls(), (Calls{kNotViewable, kViewable}));
  Calls steps;
  for (const std::string& message : capture.messages()) {
    // Only messages ending in " interstitial" are the controller's pause and resume steps; every
    // other captured message is skipped.
    if (message.ends_with(" interstitial")) steps.push_back(message);
  }
  EXPECT_EQ(steps, (Calls{"Pausing interstitial", "Resuming interstitial"}));
  // The 2.8 s left run on after the foreground: 2.7 s leaves 0.1 s, still "1", and the last 0.1 s
  // brings "close".
  env.advance(2700ms);
  EXPECT_EQ(corner(), "1");
  env.advance(100ms);
  EXPECT_EQ(corner(), "close");
}

TEST_F(InterstitialViewControllerTest, ASecondCountdownWhileOneRunsIsReportedAndChangesNothing) {
  loadAndShow(withSkipDelay(htmlResponse(), 5));
  env.advance(1s);
  // A second start one second in, with 4 s left on the first countdown.
  controller().startCountdown();
  EXPECT_EQ(takeErrors(), Calls{"fatalCountdownError \"catastrophic error: attempted to start countdown timer while "
                                "already active\""});
  // The corner still shows "4" and closes 4 s later, at 5 s on screen. A restarted 5-second
  // countdown would still show "1" then, so the running timer was left as it was.
  EXPECT_EQ(corner(), "4");
  env.advance(4s);
  EXPECT_EQ(corner(), "close");
}

TEST_F(InterstitialViewControllerTest, ARewardDelayThatIsNegativeOrNotANumberIsEarnedAtOnce) {
  // Both a negative delay and NaN make the reward due at once.
  for (const double delay : {-3.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(delay);
    // A fresh unit for each round, since the previous one has already shown and closed; makeUnit
    // hooks it to the same recording host.
    unit = makeUnit();
    Tolvar_AdResponse response = htmlResponse();
    response.setReward(rewardAfter(delay));
    load(response);
    show();
    // willReward follows didShow with no time advanced; load() has already cleared didLoad from
    // the log.
    EXPECT_EQ(events, (Events{"willShow", "impression", "didShow", "willReward"}));
    // With the reward earned, the close button closes at once, with no warning in between.
    ASSERT_TRUE(env.tap(*controller().closeView()));
    env.runUntilIdle();
    EXPECT_EQ(events, (Events{"willShow", "impression", "didShow", "willReward", "willHide", "didHide"}));
    events.clear();
  }
}

// A rewarded ad whose page asks to close during the countdown, before the
// reward: the warning, and the two ways out of it.
class RewardWarningTest : public InterstitialViewControllerTest {
 protected:
  // Skip delay 5 s and a reward at 10 s. At 2.2 s the page asks to close while neither has run
  // out, so the controller puts up the warning instead of closing.
  void SetUp() override {
    Tolvar_AdResponse response = withSkipDelay(htmlResponse(), 5);
    response.setReward(rewardAfter(10));
    loadAndShow(response);
    env.advance(2200ms);
    pageSends({{"command", "close"}});
    env.runUntilIdle();
    // The warning is presented on the ad's controller. A null cast means something else, or
    // nothing, was presented, and SetUp fails.
    alert = std::dynamic_pointer_cast<AlertController>(controller().presentedViewController());
    ASSERT_NE(alert, nullptr);
  }

  std::shared_ptr<AlertController> alert;
};

TEST_F(RewardWarningTest, StopsBothClocksUnderTheWarning) {
  EXPECT_EQ(alert->title(), "Leave now?");
  EXPECT_EQ(alert->message(), "You will lose your reward.");
  // The first action leaves and the second keeps watching; the tests press them by these titles.
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0].title, "Close ad");
  EXPECT_EQ(alert->actions()[1].title, "Keep watching");
  EXPECT_TRUE(wasPresentedAnimated(*alert));

  // The app's return to the foreground does not resume an ad under the warning.
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  // At 62.2 s in all, the countdown still shows "3" (2.8 s left) and no willReward has come,
  // although 10 s of wall time have passed.
  env.advance(60s);
  EXPECT_EQ(corner(), "3");
  EXPECT_EQ(events, Events{});
}

TEST_F(RewardWarningTest, ClosingGivesNoReward) {
  // Leaving from the warning hides the ad at once.
  ASSERT_TRUE(alert->pressAction("Close ad"));
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
  // A minute later there is still no willReward: the reward clock went with the ad.
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
}

TEST_F(RewardWarningTest, ContinuingResumesBothClocksWithTheTimeTheyHadLeft) {
  // The alert is dismissed, and both clocks resume.
  ASSERT_TRUE(alert->pressAction("Keep watching"));
  env.runUntilIdle();
  EXPECT_EQ(controller().presentedViewController(), nullptr);
  // The countdown had 2.8 s left: 2.7 s gives "1", and 0.1 s more gives "close".
  env.advance(2700ms);
  EXPECT_EQ(corner(), "1");
  env.advance(100ms);
  EXPECT_EQ(corner(), "close");
  // The reward clock has run 2.2 + 2.8 = 5 s of its 10, so nothing is due yet; the next 5 s bring
  // willReward.
  EXPECT_EQ(events, Events{});
  env.advance(5s);
  EXPECT_EQ(events, Events{"willReward"});

  // Earned: the close button closes at once.
  ASSERT_TRUE(env.tap(*controller().closeView()));
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willReward", "willHide", "didHide"}));
}

TEST_F(InterstitialViewControllerTest, ACreativeThatNeverGetsReadyTimesOutOnScreenTimeOnly) {
  // holdPage keeps the page's navigation unfinished, so the creative never reports ready.
  load(htmlResponse(), /*holdPage=*/true);
  show();
  // No impression is noted without a ready page, and the loading cover stays up.
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));
  EXPECT_FALSE(controller().loadingView()->isHidden());
  // The time-out counts 15 s of screen time: 10 s before the background, none of the 60 s in it,
  // and 5 s after.
  EXPECT_EQ(controller().loadTimeoutDuration(), 15);
  env.advance(10s);
  HeadlessPlatform::enterBackground();
  env.advance(60s);
  HeadlessPlatform::enterForeground();
  events.clear();

  env.advance(4900ms);
  EXPECT_EQ(events, Events{});
  env.advance(100ms);
  // At 15 s on screen the ad is dismissed as failed, with didFailToDisplay between willHide and
  // didHide.
  EXPECT_EQ(events, (Events{"willHide", "didFailToDisplay", "didHide"}));
  // The time-out error carries an empty message.
  EXPECT_EQ(takeErrors(), Calls{"adDisplayTimedOut \"\""});
  // The unit ends completed, and another minute reports nothing more.
  EXPECT_EQ(unit->state(), AdState::completed);
  env.advance(60s);
  EXPECT_EQ(events, (Events{"willHide", "didFailToDisplay", "didHide"}));
}

TEST_F(InterstitialViewControllerTest, APageReadyDuringTheDismissalTracksNoImpression) {
  load(htmlResponse(), /*holdPage=*/true);
  show();
  events.clear();
  // The page finishes loading right after the time-out, before the dismissal ends.
  host->onEvent = [this](const std::string& event) {
    // Runs when didFailToDisplay is noted, so the page becomes ready after the time-out fires but
    // before the dismissal finishes. The result of finishNavigation is not checked here.
    if (event == "didFailToDisplay") web().finishNavigation();
  };
  env.advance(15s);

  EXPECT_EQ(events, (Events{"willHide", "didFailToDisplay", "didHide"}));
  // No request at all: the impression URL is not fetched for a page that became ready during the
  // failed dismissal.
  EXPECT_EQ(env.requestedURLs(), Calls{});
}

TEST_F(InterstitialViewControllerTest, APageReadyAfterTheShowStartsEverythingThen) {
  // A 1-second skip delay on a held page.
  load(withSkipDelay(htmlResponse(), 1), /*holdPage=*/true);
  show();
  EXPECT_FALSE(controller().loadingView()->isHidden());
  // Three seconds on screen without a ready page neither track the impression nor use up the skip
  // delay.
  env.advance(3s);
  EXPECT_EQ(events, (Events{"willShow", "didShow"}));

  // Once the page is ready, the impression fires, the cover goes and the time-out stops. The
  // countdown starts only now, from its full second.
  finishPage();
  EXPECT_EQ(events, (Events{"willShow", "didShow", "impression"}));
  EXPECT_TRUE(controller().loadingView()->isHidden());
  EXPECT_FALSE(controller().loadTimeoutTimer()->isPending());
  EXPECT_EQ(corner(), "1");
  env.advance(1s);
  EXPECT_EQ(corner(), "close");
  // The time-out stays stopped.
  env.advance(60s);
  // A minute later there is no time-out dismissal: the stopped time-out timer stays stopped.
  EXPECT_EQ(events, (Events{"willShow", "didShow", "impression"}));
}

TEST_F(InterstitialViewControllerTest, APageReadyWhileThePresentationIsUnderWayStartsOnce) {
  // The host shows the ad from inside didLoad, so the show starts within the load callback and the
  // unheld page finishes while the presentation runs.
  host->onDidLoad = [this](QVInterstitial& loaded) { loaded.showAdWith(*env.rootViewController()); };
  // Requests directly instead of through load(), which would clear the events this test checks.
  unit->requestAd(testing::payloadOf(withSkipDelay(htmlResponse(), 5)));
  env.runUntilIdle();

  EXPECT_EQ(events, (Events{"didLoad", "willShow", "impression", "didShow"}));
  // One impression request and no fatalCountdownError: readiness and presentation together start
  // the impression and the countdown only once, with the countdown at its full "5".
  EXPECT_EQ(env.requestedURLs(), Calls{kImpressionURL});
  EXPECT_EQ(takeErrors(), Calls{});
  EXPECT_EQ(corner(), "5");
}

// The close button as a host finds it through the headless platform: under
// the loading cover, then the countdown, neither shown nor tappable; then
// shown, and tapped.
TEST_F(InterstitialViewControllerTest, AHostSeesAndTapsTheCloseButtonOnlyOnceItShows) {
  load(withSkipDelay(htmlResponse(), 1), /*holdPage=*/true);
  show();
  events.clear();
  ViewController& presented = controller();
  // Under the loading cover the button is neither reported shown nor tappable, and the tap helper
  // returns false.
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(presented));
  EXPECT_FALSE(HeadlessPlatform::tapCloseButton(presented));
  finishPage();
  // The page is ready and uncovered, but the 1-second countdown still holds the corner.
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(presented));
  EXPECT_FALSE(HeadlessPlatform::tapCloseButton(presented));
  env.advance(1s);
  // After the skip delay the button is up.
  EXPECT_TRUE(HeadlessPlatform::closeButtonShown(presented));
  // A controller without a close button.
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(*env.rootViewController()));
  EXPECT_TRUE(HeadlessPlatform::tapCloseButton(presented));
  // The tap starts the close: willHide is noted, and didHide waits for the dismissal, which this
  // test does not run.
  EXPECT_EQ(events, (Events{"impression", "willHide"}));
}

TEST_F(InterstitialViewControllerTest, ClosesOnlyWhenPresentedAndOnlyOnce) {
  load();
  // close() before show() does nothing, even after the environment idles.
  controller().close();
  env.runUntilIdle();
  EXPECT_EQ(events, Events{});

  show();
  events.clear();
  // Two close() calls and a page close request during one dismissal yield one willHide.
  controller().close();
  controller().close();
  pageSends({{"command", "close"}});
  EXPECT_EQ(events, Events{"willHide"});
  // A resume during the dismissal starts nothing.
  takePageCalls();
  // A foreground notification during the dismissal sends the page no viewable call and restarts no
  // clock.
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(takePageCalls(), Calls{});
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
  // The dismissal leaves the root presenting nothing.
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
}

// A click during the countdown brings up the App Store sheet, under which the
// clocks stand still; they go on once the sheet is gone, however it goes.
struct SheetCase {
  std::string name;
  bool userClosesSheet;  // otherwise the product never loads: the 5-second fall-back
  // The host events expected once the sheet is gone.
  Events events;
};

// Names the case in failure output.
void PrintTo(const SheetCase& sheetCase, std::ostream* os) { *os << sheetCase.name; }

class ClickDuringCountdownTest : public InterstitialViewControllerTest,
                                 public ::testing::WithParamInterface<SheetCase> {};

TEST_P(ClickDuringCountdownTest, StopsTheClocksWhileTheSheetIsUp) {
  // Skip delay 5 s and a reward at 6 s. The click comes 1.2 s in, with 3.8 s of countdown left.
  Tolvar_AdResponse response = withSkipDelay(htmlResponse(), 5);
  response.setReward(rewardAfter(6));
  loadAndShow(response);
  env.advance(1200ms);
  takePageCalls();
  clickThePage();
  env.runUntilIdle();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(events, Events{"didClick"});
  // The sheet makes the page not viewable, and the click is reported, both before the product
  // loads.
  EXPECT_EQ(takePageCalls(), Calls{kNotViewable});

  if (GetParam().userClosesSheet) {
    // Three seconds under the sheet leave the corner at "4", since 3.8 s still remain.
    env.advance(3s);
    EXPECT_EQ(corner(), "4");
    ASSERT_TRUE(sheet()->completeLoad(true));
    ASSERT_TRUE(env.tap(*sheet()->closeButton()));
    env.runUntilIdle();
  } else {
    // The product never loads. After the click handler's fall-back delay the sheet goes, and the
    // host hears willLeaveApplication.
    env.advance(ClickHandler::kFallbackDelay);
  }
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(events, GetParam().events);
  // With the sheet gone the page is viewable again, and the countdown resumes with 3.8 s left.
  EXPECT_EQ(takePageCalls(), Calls{kViewable});
  EXPECT_EQ(corner(), "4");
  // 3.7 s leaves 0.1 s, showing "1"; 0.1 s more brings "close" at 5 s on screen.
  env.advance(3700ms);
  EXPECT_EQ(corner(), "1");
  env.advance(100ms);
  EXPECT_EQ(corner(), "close");
  // The reward clock stopped with the countdown: 1.2 + 3.8 + 1.0 = 6 s on screen earns it.
  env.advance(1s);
  EXPECT_EQ(events.back(), "willReward");
}

// The close deadline (the display time-out plus the skip delay, 20 s here)
// changes nothing of a healthy show: an App Store sheet up over the ad across
// the deadline holds the countdown, and the close button comes when the
// countdown has run its 5 seconds of time on screen, not at the deadline.
TEST_F(InterstitialViewControllerTest, TheCloseDeadlineLeavesAHealthyCountdownAlone) {
  loadAndShow(withSkipDelay(htmlResponse(), 5));
  env.advance(2s);
  clickThePage();
  env.runUntilIdle();
  ASSERT_NE(sheet(), nullptr);
  ASSERT_TRUE(sheet()->completeLoad(true));
  // The sheet stays up 17 s, so the ad has been up 19 s, only 2 of them counted, and 3 s of
  // countdown remain.
  env.advance(17s);
  ASSERT_TRUE(env.tap(*sheet()->closeButton()));
  env.runUntilIdle();
  EXPECT_EQ(corner(), "3");
  // The deadline passes at 20 s, the countdown still running.
  env.advance(2900ms);
  EXPECT_EQ(corner(), "1");
  // At 21.9 s, past the deadline, the button is still not shown. It comes 0.1 s later, at 5 s of
  // countdown.
  EXPECT_FALSE(HeadlessPlatform::closeButtonShown(controller()));
  env.advance(100ms);
  EXPECT_TRUE(HeadlessPlatform::closeButtonShown(controller()));
  EXPECT_TRUE(HeadlessPlatform::tapCloseButton(controller()));
  env.runUntilIdle();
  // Only the click and the close: the deadline reported nothing.
  EXPECT_EQ(events, (Events{"didClick", "willHide", "didHide"}));
}

// The sheet goes one of two ways: the user closes a loaded product, or the fall-back removes a
// sheet whose product never loads.
INSTANTIATE_TEST_SUITE_P(
    Sheets, ClickDuringCountdownTest,
    ::testing::Values(SheetCase{"closed by the user", true, {"didClick"}},
                      SheetCase{"5-second fall-back", false, {"didClick", "willLeaveApplication"}}));

TEST_F(InterstitialViewControllerTest, AnOverlayTakenDownForTheBackgroundComesBackWithItsTrackerClock) {
  loadAndShow(htmlResponse());
  takePageCalls();
  // Kept to find each overlay that is presented in the window's scene.
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  // One valid tracker and one that is no URL; only the valid one is ever requested.
  pageSends({{"command", "prepareStoreOverlayView"},
             {"dismissible", true},
             {"position", "bottom"},
             {"skParams", DynamicValue::Dictionary{}},
             {"eventTrackers", DynamicValue::List{"https://tracking.example/overlay", "not a tracker"}}});
  pageSends({{"command", "presentStoreOverlayView"}});
  std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*scene);
  ASSERT_NE(overlay, nullptr);
  // The platform's presentation callbacks, played by hand; each reaches the page as one call.
  overlay->sendWillStartPresentation();
  overlay->sendDidFinishPresentation();
  EXPECT_EQ(takePageCalls(), (Calls{kOverlayPrepared, kOverlayWillPresent, kOverlayVisible}));
  ASSERT_NE(controller().storeOverlay(), nullptr);
  // The clock that fires the trackers, kept to check that the same one survives the background.
  const std::shared_ptr<PausableTimer> trackerClock = controller().storeOverlay()->skOverlayClickTimer();
  ASSERT_NE(trackerClock, nullptr);
  // Two seconds of the tracker delay run while the overlay is visible.
  env.advance(2s);

  // The background takes the overlay down; the platform plays its dismissal.
  HeadlessPlatform::enterBackground();
  // Entering the background removes the overlay from the scene at once.
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), nullptr);
  overlay->sendWillStartDismissal();
  overlay->sendDidFinishDismissal();
  // After the platform's dismissal the relay still counts the overlay as active, which lets the
  // foreground bring it back.
  EXPECT_TRUE(controller().storeOverlay()->hasActiveSKOverlay());
  env.advance(60s);
  // A minute in the background fires no tracker: the clock is paused.
  EXPECT_EQ(env.requestedURLs(), Calls{kImpressionURL});

  // Back: the overlay again, and the same clock with the time it had left.
  HeadlessPlatform::enterForeground();
  overlay = StoreOverlay::presentedIn(*scene);
  ASSERT_NE(overlay, nullptr);
  overlay->sendWillStartPresentation();
  overlay->sendDidFinishPresentation();
  // The same clock, not a new one, so the time it has already run is kept.
  EXPECT_EQ(controller().storeOverlay()->skOverlayClickTimer(), trackerClock);
  // The background reached the page as not viewable and overlay dismissed; the foreground reached
  // it as viewable and the overlay presenting again.
  EXPECT_EQ(takePageCalls(),
            (Calls{kNotViewable, kOverlayDismissed, kViewable, kOverlayWillPresent, kOverlayVisible}));
  // The clock had run 2 s before the background. 2.9 s more is not yet due, and 0.1 s more fires
  // the valid tracker at 5 s of visible time.
  env.advance(2900ms);
  EXPECT_EQ(env.requestedURLs(), Calls{kImpressionURL});
  env.advance(100ms);
  EXPECT_EQ(env.requestedURLs(), (Calls{kImpressionURL, "https://tracking.example/overlay"}));
  // The invalid tracker is reported by its text and never requested.
  EXPECT_EQ(takeErrors(), Calls{"skOverlayInvalidEventTrackingURL \"not a tracker\""});

  // The trackers are spent: another round trip fires none.
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  env.advance(10s);
  EXPECT_EQ(env.requestedURLs(), (Calls{kImpressionURL, "https://tracking.example/overlay"}));

  // The user dismisses the overlay: it is no longer active, and closing the
  // ad has nothing to take down.
  overlay = StoreOverlay::presentedIn(*scene);
  ASSERT_NE(overlay, nullptr);
  overlay->sendWillStartDismissal();
  overlay->sendDidFinishDismissal();
  // Unlike the background's dismissal, this one leaves no active overlay.
  EXPECT_FALSE(controller().storeOverlay()->hasActiveSKOverlay());
}

TEST_F(InterstitialViewControllerTest, AnOverlayTrackerLongerThanAPageURLIsRefusedWhereItArrives) {
  // Longer than the limit by the length of its prefix.
  const std::string tooLong = "https://tracking.example/overlay?" + std::string(kPageURLByteLimit, 'x');
  loadAndShow(htmlResponse());
  pageSends({{"command", "prepareStoreOverlayView"},
             {"dismissible", true},
             {"position", "bottom"},
             {"skParams", DynamicValue::Dictionary{}},
             {"eventTrackers", DynamicValue::List{tooLong, "https://tracking.example/overlay"}}});
  // Refused at prepareStoreOverlayView, before any presentation. The error quotes only the
  // tracker's first 1024 characters.
  EXPECT_EQ(takeErrors(), Calls{"skOverlayInvalidEventTrackingURL \"" + tooLong.substr(0, 1024) + "\""});
  pageSends({{"command", "presentStoreOverlayView"}});
  const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*env.window()->windowScene());
  ASSERT_NE(overlay, nullptr);
  overlay->sendWillStartPresentation();
  overlay->sendDidFinishPresentation();
  // After the relay's tracker delay only the other tracker is requested.
  env.advance(StoreOverlayRelay::kEventTrackerDelay);
  EXPECT_EQ(env.requestedURLs(), (Calls{kImpressionURL, "https://tracking.example/overlay"}));
}

TEST_F(InterstitialViewControllerTest, AnOverlayTheUserDismissesEarlyRequestsNoTrackers) {
  loadAndShow(htmlResponse());
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  // First with no trackers, then with one; each round prepares and presents a new overlay on the
  // same controller.
  for (const DynamicValue::List& trackers : {DynamicValue::List{}, DynamicValue::List{"https://tracking.example/o"}}) {
    pageSends({{"command", "prepareStoreOverlayView"},
               {"dismissible", true},
               {"position", "bottom"},
               {"skParams", DynamicValue::Dictionary{}},
               {"eventTrackers", trackers}});
    pageSends({{"command", "presentStoreOverlayView"}});
    const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*scene);
    ASSERT_NE(overlay, nullptr);
    overlay->sendWillStartPresentation();
    overlay->sendDidFinishPresentation();
    // No trackers, no clock.
    ASSERT_NE(controller().storeOverlay(), nullptr);
    // A tracker clock exists only when there are trackers.
    EXPECT_EQ(controller().storeOverlay()->skOverlayClickTimer() != nullptr, !trackers.empty());
    // After 4 s visible, the user dismisses the overlay before the tracker is due, then 10 s more
    // pass.
    env.advance(4s);
    overlay->sendWillStartDismissal();
    overlay->sendDidFinishDismissal();
    env.advance(10s);
  }
  // Neither round requested a tracker: a dismissal before the delay cancels it.
  EXPECT_EQ(env.requestedURLs(), Calls{kImpressionURL});
  EXPECT_FALSE(controller().storeOverlay()->hasActiveSKOverlay());
}

// The game's failure, thrown from its will-hide.
struct GameFailure : std::exception {};

// Also when the host's will-hide throws: its exception goes on to the host,
// and the close is whole all the same.
class OverlayCloseTest : public InterstitialViewControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OverlayCloseTest, ClosingTakesAVisibleOverlayDownBeforeTheDismissal) {
  // When true, the host's willHide throws.
  const bool willHideThrows = GetParam();
  loadAndShow(htmlResponse());
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  // There is no prepareStoreOverlayView first; the present request alone puts an overlay in the
  // scene.
  pageSends({{"command", "presentStoreOverlayView"}});
  const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*scene);
  ASSERT_NE(overlay, nullptr);
  takePageCalls();

  if (willHideThrows) {
    // Thrown from onEvent, which runs after willHide is noted, so the event is in the log before
    // the exception leaves through the tap.
    host->onEvent = [](const std::string& event) {
      if (event == "willHide") throw GameFailure();
    };
    EXPECT_THROW(env.tap(*controller().closeView()), GameFailure);
    // Cleared so the rest of the test runs with a plain host.
    host->onEvent = nullptr;
  } else {
    ASSERT_TRUE(env.tap(*controller().closeView()));
  }
  // In both cases the overlay is gone from the scene and was dismissed exactly once.
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), nullptr);
  EXPECT_EQ(StoreOverlay::dismissalCount(*scene), 1);
  ASSERT_NE(controller().storeOverlay(), nullptr);
  // The helper no longer counts the overlay as visible.
  EXPECT_FALSE(controller().storeOverlay()->helper()->isOverlayVisible());
  EXPECT_EQ(events, Events{"willHide"});
  // The overlay's events no longer reach the page.
  overlay->sendWillStartDismissal();
  overlay->sendDidFinishDismissal();
  EXPECT_EQ(takePageCalls(), Calls{});
  env.runUntilIdle();
  // The dismissal still finishes with didHide.
  EXPECT_EQ(events, (Events{"willHide", "didHide"}));
}

// Adds Returns or Throws to the parameterised test names.
std::string willHideCase(const ::testing::TestParamInfo<bool>& param) { return param.param ? "Throws" : "Returns"; }

INSTANTIATE_TEST_SUITE_P(WillHide, OverlayCloseTest, ::testing::Values(false, true), willHideCase);

TEST_F(InterstitialViewControllerTest, AnOverlayThatFailsIsReportedAndThePageHearsOfIt) {
  loadAndShow(htmlResponse());
  // Presented without a prepare step.
  pageSends({{"command", "presentStoreOverlayView"}});
  const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*env.window()->windowScene());
  ASSERT_NE(overlay, nullptr);
  takePageCalls();
  // A failure the platform reports for the overlay.
  overlay->sendDidFailToLoad(PlatformError{"SKErrorDomain", 0, "No overlay", std::nullopt, nullptr});
  // The error carries the platform error's description after "Description: ".
  EXPECT_EQ(takeErrors(), Calls{"skOverlayFailedToLoad \"Description: No overlay\""});
  // The page hears of the failure through the overlay-failed call.
  EXPECT_EQ(takePageCalls(), Calls{kOverlayFailed});
}

}  // namespace
}  // namespace QuorvelAds
