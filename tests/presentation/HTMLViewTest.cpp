/*
 * Tests how HTMLView decides where its page's navigations go and what it tells its owner of its
 * page. Most navigation rules are rows of one table, each run through the same parameterised test;
 * the other tests cover what a single sequence shows: a tap used up, a refused scheme leaving the
 * tap, new windows, tap reports, the web view's setup, the order of the first load, a failed first
 * load, release and a missing owner. Each test starts from HTMLViewFixture, whose
 * finishFirstLoad() and tap() clear the owner's record, so every expectation counts only what came
 * after them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/log/LogHandle.h"
#include "QuorvelAds/presentation/web/HTMLView.h"
#include "presentation/HTMLViewFixture.h"
#include "support/bytes.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using Policy = NavigationActionPolicy;

// The frame a navigation targets; navigation() uses kMainFrame unless told otherwise, and
// std::nullopt stands for an action with no target frame at all.
const FrameInfo kMainFrame{true};
const FrameInfo kSubFrame{false};

// The action as the web view would hand it to the view: the parsed URL and its target frame. An
// action with no URL at all is built by hand instead, as the WithoutURL case does.
NavigationAction navigation(std::string_view url, std::optional<FrameInfo> target = kMainFrame) {
  return NavigationAction{URL::parse(url), target};
}

// The exact call that tells the page what the SDK supports.
const std::string kSupportedFeatures =
    "window.qvMRAIDAdapter && window.qvMRAIDAdapter.setSupportedFeatures({\n"
    "  sms: false,\n"
    "  tel: false,\n"
    "  calendar: false,\n"
    "  storePicture: false,\n"
    "  inlineVideo: true,\n"
    "  vpaid: false,\n"
    "  location: false,\n"
    "})";

// One row of the navigation table: `decision` is the policy the web view must get back, `heard`
// the owner's calls after the tap's clearing, `opened` the URLs the environment was asked to open.
// With afterFirstLoad false, the first load is still pending when the navigation comes.
struct NavigationCase {
  std::string name;
  bool afterFirstLoad = true;
  std::optional<Duration> tapAgo;  // none: no tap
  NavigationAction action;
  Policy decision;
  std::vector<std::string> heard;
  std::vector<std::string> opened;
};

// Google Test prints a failing parameter with this, so a failure names its case instead of dumping
// the struct's bytes.
void PrintTo(const NavigationCase& navigationCase, std::ostream* os) { *os << navigationCase.name; }

// Read together: before the first load, or with no URL, a navigation is allowed; after it, a
// main-frame load is always cancelled, and is opened outside only within 5s of a tap (tap at 0,
// advance 5s: opened; advance 6s: logged). The click host is matched letter case and all, and it
// becomes a click-through even in a sub-frame. A sub-frame to another host needs no tap. Script
// and file URLs are refused even after a tap, while an app-store scheme is opened.
const std::vector<NavigationCase> kNavigationCases = {
    {"BeforeTheFirstLoad", false, std::nullopt, navigation("https://advertiser.example/"), Policy::allow, {}, {}},
    {"WithoutURL", true, 1s, NavigationAction{std::nullopt, kMainFrame}, Policy::allow, {}, {}},
    {"MainFrameWithoutTap",
     true,
     std::nullopt,
     navigation("https://advertiser.example/"),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"https://advertiser.example/\""},
     {}},
    {"MainFrameRightAfterATap",
     true,
     1s,
     navigation("https://advertiser.example/"),
     Policy::cancel,
     {},
     {"https://advertiser.example/"}},
    {"NoTargetFrameAfterATap",
     true,
     1s,
     navigation("https://advertiser.example/", std::nullopt),
     Policy::cancel,
     {},
     {"https://advertiser.example/"}},
    {"TapAtTheLimit",
     true,
     5s,
     navigation("https://advertiser.example/"),
     Policy::cancel,
     {},
     {"https://advertiser.example/"}},
    {"TapTooLongAgo",
     true,
     6s,
     navigation("https://advertiser.example/"),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"https://advertiser.example/\""},
     {}},
    {"ClickHostAfterATap",
     true,
     1s,
     navigation("https://click.example/c?id=1"),
     Policy::cancel,
     {"clickThrough https://click.example/c?id=1"},
     {}},
    {"ClickHostInASubFrameAfterATap",
     true,
     1s,
     navigation("https://click.example/c", kSubFrame),
     Policy::cancel,
     {"clickThrough https://click.example/c"},
     {}},
    {"ClickHostWithoutTap",
     true,
     std::nullopt,
     navigation("https://click.example/c", kSubFrame),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"https://click.example/c\""},
     {}},
    {"ClickHostInOtherLetterCaseIsNoClickHost",
     true,
     1s,
     navigation("https://Click.example/c"),
     Policy::cancel,
     {},
     {"https://Click.example/c"}},
    {"SubFrameToAnotherHost",
     true,
     std::nullopt,
     navigation("https://frames.example/f", kSubFrame),
     Policy::allow,
     {},
     {}},
    {"SubFrameToAnotherSchemeAfterATap", true, 1s, navigation("javascript:void(0)", kSubFrame), Policy::allow, {}, {}},
    {"ScriptURLAfterATap",
     true,
     1s,
     navigation("javascript:alert(1)"),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"javascript:alert(1)\""},
     {}},
    {"FileURLAfterATap",
     true,
     1s,
     navigation("file:///etc/passwd"),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"file:///etc/passwd\""},
     {}},
    {"ClickHostWithScriptSchemeAfterATap",
     true,
     1s,
     navigation("javascript://click.example/%0aalert(1)"),
     Policy::cancel,
     {"logError navigationWithoutUserInteraction, \"javascript://click.example/%0aalert(1)\""},
     {}},
    {"AppStoreAfterATap",
     true,
     1s,
     navigation("itms-apps://apps.example/app/id3000000001"),
     Policy::cancel,
     {},
     {"itms-apps://apps.example/app/id3000000001"}},
};

// The fixture for each row, with the row reached by GetParam().
class HTMLViewNavigationTest : public HTMLViewFixture, public ::testing::WithParamInterface<NavigationCase> {};

// The tap comes after finishFirstLoad(), because both clear the owner's record, and time advances
// only after the tap, so `tapAgo` is measured from it.
TEST_P(HTMLViewNavigationTest, DecidesWhereTheNavigationGoes) {
  const NavigationCase& navigationCase = GetParam();
  if (navigationCase.afterFirstLoad) finishFirstLoad();
  if (navigationCase.tapAgo) {
    tap();
    env.advance(*navigationCase.tapAgo);
  }
  EXPECT_EQ(web().submitNavigationAction(navigationCase.action), navigationCase.decision);
  EXPECT_EQ(owner->calls, navigationCase.heard);
  EXPECT_EQ(env.openedURLTexts(), navigationCase.opened);
}

// Each row becomes one test of the suite, run with the values in table order.
INSTANTIATE_TEST_SUITE_P(Navigations, HTMLViewNavigationTest, ::testing::ValuesIn(kNavigationCases), CaseName());

class HTMLViewTest : public HTMLViewFixture {};

// A tap lets out one navigation: the first is opened, the second, one second later and with no tap
// since, is logged as lacking user interaction.
TEST_F(HTMLViewTest, ATapLetsThePageLeaveOnce) {
  finishFirstLoad();
  tap();
  env.advance(1s);
  EXPECT_EQ(web().submitNavigationAction(navigation("https://advertiser.example/1")), Policy::cancel);
  EXPECT_EQ(web().submitNavigationAction(navigation("https://advertiser.example/2")), Policy::cancel);
  EXPECT_EQ(env.openedURLTexts(), std::vector<std::string>{"https://advertiser.example/1"});
  EXPECT_EQ(owner->calls,
            std::vector<std::string>{"logError navigationWithoutUserInteraction, \"https://advertiser.example/2\""});

  // A click-through uses the tap up as well.
  tap();
  // After a fresh tap, the first open through the bridge is the click-through and takes the tap,
  // so the same open right after it is refused.
  post(DynamicValue::Dictionary{{"command", "open"}, {"url", "https://click.example/c"}});
  post(DynamicValue::Dictionary{{"command", "open"}, {"url", "https://click.example/c"}});
  EXPECT_EQ(owner->calls,
            (std::vector<std::string>{"clickThrough https://click.example/c",
                                      "logError navigationWithoutUserInteraction, \"https://click.example/c\""}));
}

// Two refused schemes come first and each is logged, yet the third open still finds the tap: a
// refusal does not use it up.
TEST_F(HTMLViewTest, RefusedSchemesLeaveTheTapForALaterOpen) {
  finishFirstLoad();
  tap();
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "itms-apps://apps.example/app/id1"}) {
    post(DynamicValue::Dictionary{{"command", "open"}, {"url", url}});
  }
  EXPECT_EQ(owner->calls,
            (std::vector<std::string>{"logError navigationWithoutUserInteraction, \"javascript:alert(1)\"",
                                      "logError navigationWithoutUserInteraction, \"file:///etc/passwd\""}));
  EXPECT_EQ(env.openedURLTexts(), std::vector<std::string>{"itms-apps://apps.example/app/id1"});
}

// requestNewWindow() returns nullptr every time. A request without a URL reports nothing; one with
// a URL is handled as a main-frame load, so it needs a tap and a click-host URL becomes a
// click-through. tap() clears the earlier error, so only the click-through remains.
TEST_F(HTMLViewTest, NewWindowsAreNeverMadeAndTheirURLIsOpenedForced) {
  finishFirstLoad();
  EXPECT_EQ(web().requestNewWindow(NavigationAction{std::nullopt, std::nullopt}), nullptr);
  EXPECT_EQ(web().requestNewWindow(navigation("https://advertiser.example/w", std::nullopt)), nullptr);
  EXPECT_EQ(owner->calls,
            std::vector<std::string>{"logError navigationWithoutUserInteraction, \"https://advertiser.example/w\""});
  tap();
  EXPECT_EQ(web().requestNewWindow(navigation("https://click.example/w", std::nullopt)), nullptr);
  EXPECT_EQ(owner->calls, std::vector<std::string>{"clickThrough https://click.example/w"});
}

// The taps come before the first load finishes. Each tap is both logged and reported to the owner,
// and the page still receives it, as pageTapCount() shows with 2.
TEST_F(HTMLViewTest, EveryTapIsLoggedAndReportedBesideThePagesOwnHandling) {
  ScopedLogCapture capture(sdkLog());
  ASSERT_TRUE(env.tap(*view));
  ASSERT_TRUE(env.tap(*view));
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"userTapped", "userTapped"}));
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"User tap detected", "User tap detected"}));
  EXPECT_EQ(web().pageTapCount(), 2u);
}

// The web view's frame follows the view's after layout, from the fixture's 320 by 50 to 300 by
// 250.
TEST_F(HTMLViewTest, TheWebViewIsSetUpForInlineAutoplayAndFillsTheView) {
  const WebViewConfiguration& configuration = web().configuration();
  EXPECT_TRUE(configuration.allowsInlineMediaPlayback);
  EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback, AudiovisualMediaTypes::none);
  EXPECT_FALSE(web().scrollView().bounces());
  EXPECT_EQ(web().frame(), Rect(0, 0, 320, 50));
  view->setFrame(Rect(0, 0, 300, 250));
  view->layoutIfNeeded();
  EXPECT_EQ(web().frame(), Rect(0, 0, 300, 250));
}

// The fixture's single loadMarkup() call gives exactly one call to the web view: the markup as
// HTML text, with no base URL.
TEST_F(HTMLViewTest, TheMarkupLoadsIntoThePageWithoutABaseURL) {
  using Call = HeadlessWebView::Call;
  EXPECT_EQ(web().calls(), (std::vector<Call>{{Call::Kind::loadHTMLString, std::string(kMarkup), std::nullopt}}));
}

// The hook copies the page's scripts at the moment the owner hears of the load, which shows that
// the feature call ran before then.
TEST_F(HTMLViewTest, FirstLoadTellsThePageItsFeaturesBeforeTheOwnerHearsOfIt) {
  std::vector<std::string> scriptsAtLoadFinished;
  owner->onLoadFinished = [&] { scriptsAtLoadFinished = web().evaluatedScripts(); };
  // The fixture's load call returned without telling the owner anything; that comes on the next
  // turn of the main loop.
  EXPECT_EQ(owner->calls, std::vector<std::string>{});  // not within the load call
  env.runUntilIdle();
  EXPECT_EQ(owner->calls, std::vector<std::string>{"loadFinished"});
  EXPECT_EQ(scriptsAtLoadFinished, std::vector<std::string>{kSupportedFeatures});

  // A later load of the same view finishes silently.
  view->loadMarkup("<html></html>");
  env.runUntilIdle();
  EXPECT_EQ(owner->calls, std::vector<std::string>{"loadFinished"});
  EXPECT_EQ(web().evaluatedScripts(), std::vector<std::string>{kSupportedFeatures});
}

// The fixture's view leaves the window and the test swaps in a view of its own, whose web view
// holds each navigation until the test ends it; from here on web() reaches the new view's web
// view.
TEST_F(HTMLViewTest, AFirstLoadFailedBeforeCommitCountsAsLoaded) {
  // A view of its own, whose loads wait for the test.
  view->removeFromSuperview();
  view = HTMLView::create({kClickHost});
  view->setDelegate(owner);
  web().setHoldsNavigations(true);
  view->loadMarkup("<html>first</html>");
  view->loadMarkup("<html>second</html>");
  env.runUntilIdle();
  // Both loads are still held, so nothing has been heard yet.
  ASSERT_EQ(web().navigationsInFlight().size(), 2u);
  EXPECT_EQ(owner->calls, std::vector<std::string>{});

  // Failing after commit is not handled; failing before commit is the first load's end.
  EXPECT_TRUE(web().failNavigationAfterCommit(failure("interrupted")));
  EXPECT_EQ(owner->calls, std::vector<std::string>{});
  EXPECT_FALSE(view->initialLoadComplete());
  // The failure before commit ends the first load: the owner hears of it and the features are
  // told, once.
  EXPECT_TRUE(web().failNavigationBeforeCommit(failure("offline")));
  EXPECT_EQ(owner->calls, std::vector<std::string>{"loadFinished"});
  EXPECT_EQ(web().evaluatedScripts(), std::vector<std::string>{kSupportedFeatures});

  // This third load's finish is a later load, so it brings neither a second report nor a second
  // script.
  view->loadMarkup("<html>third</html>");
  EXPECT_TRUE(web().finishNavigation());
  EXPECT_EQ(owner->calls, std::vector<std::string>{"loadFinished"});
  EXPECT_EQ(web().evaluatedScripts().size(), 1u);
}

// The test keeps the web view and its content controller alive itself, so that what it checks
// afterwards is what the view did on release, not the controller's own end.
TEST_F(HTMLViewTest, AReleasedViewIsFreedThoughItsContentControllerLives) {
  finishFirstLoad();
  const std::shared_ptr<WebView> webView = view->webView();
  const std::shared_ptr<UserContentController> contentController = webView->configuration().userContentController;
  ASSERT_NE(contentController->scriptMessageHandler("qvMRAIDBridge"), nullptr);
  const std::weak_ptr<HTMLView> released = view;
  // The view is taken out of the window before the reset, so that `released` can expire when
  // `view` lets go of it.
  view->removeFromSuperview();
  view.reset();

  EXPECT_TRUE(released.expired());
  // The bridge handler is gone from the controller that outlives the view, and stopping the load
  // is the last call the web view got.
  EXPECT_EQ(contentController->scriptMessageHandler("qvMRAIDBridge"), nullptr);
  const auto& calls = static_cast<HeadlessWebView&>(*webView).calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().kind, HeadlessWebView::Call::Kind::stopLoading);
}

// With the owner released, the view still takes taps, messages and navigations. The tap lets the
// first navigation out, and it is opened; the click host after it opens nothing, as a
// click-through is only reported to the owner.
TEST_F(HTMLViewTest, WithoutItsOwnerTheViewStillRunsButReportsNothing) {
  finishFirstLoad();
  const std::weak_ptr<RecordingHTMLViewDelegate> gone = owner;
  owner.reset();
  ASSERT_TRUE(gone.expired());
  EXPECT_TRUE(env.tap(*view));
  post(DynamicValue::Dictionary{{"command", "close"}});
  post("not a dictionary");
  EXPECT_EQ(web().submitNavigationAction(navigation("https://advertiser.example/")), Policy::cancel);
  EXPECT_EQ(web().submitNavigationAction(navigation("https://click.example/c")), Policy::cancel);
  EXPECT_EQ(env.openedURLTexts(), std::vector<std::string>{"https://advertiser.example/"});
}

}  // namespace
}  // namespace QuorvelAds::testing
