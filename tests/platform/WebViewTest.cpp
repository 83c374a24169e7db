/*
 * Tests the headless web view and the readers of script values. The web view records every call
 * made to it in order and finishes each load by itself on a later turn of the main loop, unless
 * told to hold navigations for the test to settle by hand. It asks its navigation delegate to
 * decide navigation actions, passes script messages to handlers registered by name on its content
 * controller, and counts taps on its page. The fixture makes the view through `WebView::create`,
 * views it as a `HeadlessWebView`, and sets a recording delegate before each test runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/platform/web/ScriptValue.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using Call = HeadlessWebView::Call;

// Writes down what the web view tells its navigation delegate, and decides
// as told.
class RecordingNavigationDelegate final : public WebViewNavigationDelegate {
 public:
  // One line per delegate callback, in the order received; the tests compare the whole list.
  std::vector<std::string> heard;
  NavigationActionPolicy decision = NavigationActionPolicy::allow;
  // When false, the decision handler is never called, so `submitNavigationAction` returns no
  // policy.
  bool decides = true;

  void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                       std::function<void(NavigationActionPolicy)> decisionHandler) override {
    // An action without a URL is written as "(none)".
    heard.push_back("decide " + (action.requestURL ? action.requestURL->absoluteString() : std::string("(none)")));
    if (decides) decisionHandler(decision);
  }
  void didFinishNavigation(WebView&, const Navigation& navigation) override {
    heard.push_back("finished " + std::to_string(navigation.id));
  }
  void didFailProvisionalNavigation(WebView&, const Navigation& navigation, const PlatformError& error) override {
    heard.push_back("failed before commit " + std::to_string(navigation.id) + " " + error.localizedDescription);
  }
  void didFailNavigation(WebView&, const Navigation& navigation, const PlatformError& error) override {
    heard.push_back("failed after commit " + std::to_string(navigation.id) + " " + error.localizedDescription);
  }
};

// Keeps every message body it receives, in order.
class CountingHandler final : public ScriptMessageHandler {
 public:
  std::vector<DynamicValue> bodies;
  void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
    bodies.push_back(message.body);
  }
};

// Carries only the description, which the delegate writes after the navigation id.
PlatformError failure(std::string description) {
  PlatformError error;
  error.localizedDescription = std::move(description);
  return error;
}

class WebViewTest : public ::testing::Test {
 protected:
  // Set in the body, which runs only after every member, `delegate` included, has been built.
  WebViewTest() { web.setNavigationDelegate(delegate); }

  testing::TestEnvironment env;
  std::shared_ptr<WebView> webView = WebView::create(Rect(0, 0, 320, 480), WebViewConfiguration());
  // The tests rely on `create` making a headless web view in this environment.
  HeadlessWebView& web = static_cast<HeadlessWebView&>(*webView);
  std::shared_ptr<RecordingNavigationDelegate> delegate = std::make_shared<RecordingNavigationDelegate>();
};

// Each call is stored as its kind, its text and its base URL; `stopLoading` has empty text.
TEST_F(WebViewTest, RecordsWhatItIsAskedInOrder) {
  const std::optional<URL> base = URL::parse("https://base.example/");
  web.loadHTMLString("<p>one</p>", std::nullopt);
  web.evaluateJavaScript("f()");
  web.stopLoading();
  web.loadHTMLString("<p>two</p>", base);
  EXPECT_EQ(web.calls(), (std::vector<Call>{{Call::Kind::loadHTMLString, "<p>one</p>", std::nullopt},
                                            {Call::Kind::evaluateJavaScript, "f()", std::nullopt},
                                            {Call::Kind::stopLoading, "", std::nullopt},
                                            {Call::Kind::loadHTMLString, "<p>two</p>", base}}));
  EXPECT_EQ(web.evaluatedScripts(), std::vector<std::string>{"f()"});
  // The stopped load reports nothing; the second finishes by itself.
  env.runUntilIdle();
  // Navigation ids count from 1 and the first load was stopped, so only the second reports.
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"finished 2"});
}

TEST_F(WebViewTest, ALoadFinishesByItselfOnALaterTurn) {
  // The returned navigation's id is the one the delegate later hears.
  const Navigation navigation = web.loadHTMLString("<p>ad</p>", std::nullopt);
  EXPECT_TRUE(delegate->heard.empty());
  EXPECT_EQ(web.navigationsInFlight().size(), 1u);
  env.runUntilIdle();
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"finished " + std::to_string(navigation.id)});
  EXPECT_TRUE(web.navigationsInFlight().empty());
}

TEST_F(WebViewTest, HeldNavigationsWaitForTheTest) {
  // While holding, running the loop finishes nothing. Each finish or fail call settles the oldest
  // navigation in flight and returns false once none is left: after commit takes 1, before commit
  // takes 2, finish takes 3, and a fourth call fails.
  web.setHoldsNavigations(true);
  web.loadHTMLString("a", std::nullopt);
  web.loadHTMLString("b", std::nullopt);
  web.loadHTMLString("c", std::nullopt);
  env.runUntilIdle();
  EXPECT_TRUE(delegate->heard.empty());
  EXPECT_TRUE(web.failNavigationAfterCommit(failure("lost")));
  EXPECT_TRUE(web.failNavigationBeforeCommit(failure("offline")));
  EXPECT_TRUE(web.finishNavigation());
  EXPECT_FALSE(web.finishNavigation());
  EXPECT_EQ(delegate->heard,
            (std::vector<std::string>{"failed after commit 1 lost", "failed before commit 2 offline", "finished 3"}));
}

TEST_F(WebViewTest, AHoldAlsoKeepsTheNavigationsAlreadyInFlight) {
  // As a page that takes longer to load than the SDK's own steps around it.
  web.loadHTMLString("a", std::nullopt);
  // A hold set after a load has started still keeps that load from finishing.
  web.setHoldsNavigations(true);
  env.runUntilIdle();
  EXPECT_TRUE(delegate->heard.empty());
  ASSERT_EQ(web.navigationsInFlight().size(), 1u);
  EXPECT_TRUE(web.finishNavigation());
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"finished 1"});
}

TEST_F(WebViewTest, NavigationActionsAreDecidedByTheDelegate) {
  const NavigationAction mainFrame{URL::parse("https://a.example/"), FrameInfo{true}};
  const NavigationAction subFrame{URL::parse("https://b.example/"), FrameInfo{false}};
  // A sub-frame action is allowed but loads nothing.
  EXPECT_EQ(web.submitNavigationAction(subFrame), NavigationActionPolicy::allow);
  EXPECT_EQ(web.submitNavigationAction(mainFrame), NavigationActionPolicy::allow);
  delegate->decision = NavigationActionPolicy::cancel;
  EXPECT_EQ(web.submitNavigationAction(mainFrame), NavigationActionPolicy::cancel);
  delegate->decides = false;
  // An action with neither URL nor frame info still reaches the delegate.
  EXPECT_EQ(web.submitNavigationAction(NavigationAction{std::nullopt, std::nullopt}), std::nullopt);
  // Only the allowed main-frame action loads a page.
  env.runUntilIdle();
  EXPECT_EQ(delegate->heard, (std::vector<std::string>{"decide https://b.example/", "decide https://a.example/",
                                                       "decide https://a.example/", "decide (none)", "finished 1"}));

  // Without a delegate, everything is allowed and no window is made.
  web.setNavigationDelegate({});
  EXPECT_EQ(web.submitNavigationAction(mainFrame), NavigationActionPolicy::allow);
  EXPECT_EQ(web.requestNewWindow(mainFrame), nullptr);
}

TEST_F(WebViewTest, TheContentControllerHoldsItsHandlersByName) {
  auto handler = std::make_shared<CountingHandler>();
  const std::weak_ptr<CountingHandler> held = handler;
  // Handlers live on the configuration's content controller, which holds them strongly: the
  // handler outlives the moved-from local.
  const std::shared_ptr<UserContentController>& controller = web.configuration().userContentController;
  controller->addScriptMessageHandler(std::move(handler), "bridge");
  ASSERT_FALSE(held.expired());

  // Delivery succeeds only when a handler is registered under that exact name.
  EXPECT_TRUE(web.postScriptMessage("bridge", DynamicValue::Dictionary{{"command", "close"}}));
  EXPECT_FALSE(web.postScriptMessage("other", "ignored"));
  ASSERT_EQ(held.lock()->bodies.size(), 1u);
  EXPECT_EQ(held.lock()->bodies[0], DynamicValue(DynamicValue::Dictionary{{"command", "close"}}));

  // Removing the name drops the controller's hold, so the handler is destroyed and later posts
  // find no one.
  controller->removeScriptMessageHandler("bridge");
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(web.postScriptMessage("bridge", "gone"));
}

TEST_F(WebViewTest, ThePageTakesTapsItself) {
  // In a window and laid out, the view can take a tap, which the page counts itself.
  env.window()->addSubview(webView);
  webView->layoutIfNeeded();
  ASSERT_TRUE(env.tap(*webView));
  EXPECT_EQ(web.pageTapCount(), 1u);
  EXPECT_TRUE(web.scrollView().bounces());
}

TEST(ScriptValueTest, NumbersReadAsIntegersOnlyWhenIntegralWithin64Bits) {
  // 2^63 is just above the largest int64, so it reads as a number only, while -2^63 is exactly the
  // smallest int64. A whole double such as 20.0 reads as the integer 20; booleans and strings read
  // as neither.
  constexpr double kTwoTo63 = 0x1p63;
  struct Case {
    DynamicValue value;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  const std::vector<Case> cases = {
      {DynamicValue(7), 7, 7.0},
      {DynamicValue(std::int64_t{1} << 40), std::int64_t{1} << 40, 0x1p40},
      {DynamicValue(20.0), 20, 20.0},
      {DynamicValue(-kTwoTo63), std::numeric_limits<std::int64_t>::min(), -kTwoTo63},
      {DynamicValue(kTwoTo63), std::nullopt, kTwoTo63},
      {DynamicValue(2.5), std::nullopt, 2.5},
      {DynamicValue(true), std::nullopt, std::nullopt},
      {DynamicValue("5"), std::nullopt, std::nullopt},
      {DynamicValue(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.debugDescription());
    EXPECT_EQ(scriptInteger(c.value), c.integer);
    EXPECT_EQ(scriptNumber(c.value), c.number);
  }
  const DynamicValue notANumber(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(scriptInteger(notANumber), std::nullopt);
  // `value_or(0)` would give 0 if no number came back, so a NaN here shows the NaN was passed
  // through as a number.
  EXPECT_TRUE(std::isnan(scriptNumber(notANumber).value_or(0)));
}

TEST(ScriptValueTest, StringListsOnlyWhenEveryElementIsAString) {
  using List = DynamicValue::List;
  EXPECT_EQ(scriptStringList(List{"a", "b"}), (std::vector<std::string>{"a", "b"}));
  // An empty list is a valid list of no strings, not a failure.
  EXPECT_EQ(scriptStringList(List{}), std::vector<std::string>{});
  EXPECT_EQ(scriptStringList(List{"a", 1}), std::nullopt);
  EXPECT_EQ(scriptStringList(List{"a", List{"b"}}), std::nullopt);
  // A lone string is not a list.
  EXPECT_EQ(scriptStringList("a"), std::nullopt);
}

TEST(ScriptValueTest, SizeCountsTheTextsAndEightBytesForEachValue) {
  using List = DynamicValue::List;
  using Dictionary = DynamicValue::Dictionary;
  struct Case {
    std::string name;
    DynamicValue value;
    std::size_t size;
  };
  // Each value weighs 8 bytes plus the bytes of its text, and dictionary keys add only their
  // bytes. The list is 8 + (8+2) + 8 + (8+(8+1)) = 43, and the dictionary is 8 + (7+8+4) + (3+8+1)
  // = 39. Each case fits at exactly its size and not one byte less.
  const std::vector<Case> cases = {
      {"null", DynamicValue(), 8},
      {"a number", DynamicValue(std::int64_t{1} << 40), 8},
      {"a string", "close", 8 + 5},
      {"an empty list", List{}, 8},
      {"a list", List{"ab", 7, List{"c"}}, 8 + (8 + 2) + 8 + (8 + (8 + 1))},
      {"a dictionary", Dictionary{{"command", "open"}, {"url", "u"}}, 8 + (7 + 8 + 4) + (3 + 8 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(scriptValueFits(c.value, c.size));
    EXPECT_FALSE(scriptValueFits(c.value, c.size - 1));
  }
  // Many small values weigh their number as well as their texts.
  const DynamicValue wide = List(100'000, DynamicValue("tracker"));
  EXPECT_FALSE(scriptValueFits(wide, 1024));
  EXPECT_TRUE(scriptValueFits(wide, 8 + 100'000 * (8 + 7)));
  // A string of 2^20 bytes needs 8 more than 2^20 to fit.
  EXPECT_FALSE(scriptValueFits(DynamicValue(std::string(1 << 20, 'x')), 1 << 20));
}

TEST(ScriptValueTest, URLsArePageURLsThatParse) {
  const std::string prefix = "https://a.example/";
  // `longest` is exactly `kPageURLByteLimit` bytes.
  const std::string longest = prefix + std::string(kPageURLByteLimit - prefix.size(), 'x');
  EXPECT_EQ(scriptURL(longest)->absoluteString(), longest);
  EXPECT_EQ(scriptURL(longest + "x"), std::nullopt) << "one byte longer than a page's URL may be";
  // A space keeps the text from parsing, and empty text is refused too.
  EXPECT_EQ(scriptURL("https://a.example/x y"), std::nullopt);
  EXPECT_EQ(scriptURL(""), std::nullopt);
  // Schemes other than the web's are accepted.
  EXPECT_EQ(scriptURL("game://level/2")->absoluteString(), "game://level/2");
}

}  // namespace
}  // namespace QuorvelAds
