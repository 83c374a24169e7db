/*
 * Drives the MRAID bridge through an HTMLViewFixture page and checks what its owner hears. Each
 * MessageCase posts one message body after the first load and compares the owner's recorded call
 * lines, in order, with the case's list. The bridge must evaluate no script of its own beyond the
 * one the load leaves. The other tests check two things: that overlay commands produce nothing
 * below system 14, and that each owner-to-page notification evaluates exactly one script guarded
 * by the page's adapter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/presentation/web/MRAIDBridge.h"
#include "presentation/HTMLViewFixture.h"
#include "support/bytes.h"

namespace QuorvelAds::testing {
namespace {

using Dictionary = DynamicValue::Dictionary;

// One parameterized case. `heard` is the exact list of lines the recording owner must write, in
// the format RecordingHTMLViewDelegate gives them. An empty list means the message must be dropped
// without any report.
struct MessageCase {
  std::string name;
  DynamicValue body;
  std::vector<std::string> heard;  // by the owner, in order
};

// gtest prints a failing parameter through PrintTo, so a failure names the case rather than
// dumping a body that can be 100,000 bytes long.
void PrintTo(const MessageCase& messageCase, std::ostream* os) { *os << messageCase.name; }

DynamicValue event(std::string name, Dictionary more = {}) {
  // Builds a wrapper-event message: command and event come first, and the keys of `more` are set
  // on top of them.
  Dictionary body{{"command", "quorvelTrackWrapperEvent"}, {"event", std::move(name)}};
  for (const auto& [key, value] : more) body.set(key, value);
  return body;
}

// A valid overlay request with `position`; `without` names a key to leave out.
DynamicValue overlayRequest(std::string position, std::string without = "") {
  // The item identifier is a 64-bit integer because 3000000001 is larger than 2147483647.
  // OverlayPrepared expects it back unchanged in the owner's skParams.
  Dictionary body{{"command", "prepareStoreOverlayView"},
                  {"dismissible", true},
                  {"position", std::move(position)},
                  {"skParams", Dictionary{{"itemIdentifier", std::int64_t{3000000001}}}},
                  {"eventTrackers", DynamicValue::List{"https://t.example/a", "https://t.example/b"}}};
  Dictionary result;
  // Copies every key but `without`, so a request with one key left out still has the other four
  // valid keys. For example, overlayRequest("top", "eventTrackers") keeps command, dismissible,
  // position and skParams.
  for (const auto& [key, value] : body) {
    if (key != without) result.set(key, value);
  }
  return result;
}

// A page's text of `length` bytes: `start`, then filler.
std::string pageText(std::size_t length, std::string start = "") {
  start.resize(length, 'x');
  return start;
}

// What a report quotes of an ASCII text: its first kibibyte.
std::string quoted(const std::string& text) { return text.substr(0, 1024); }

// kLongestURL is exactly kPageURLByteLimit bytes and kTooLongURL is one byte more. The cases
// expect the first to pass URL validation and fail only on the missing tap, and the second to be
// refused as invalid.
const std::string kLongestURL = pageText(kPageURLByteLimit, "https://a.example/");
const std::string kTooLongURL = pageText(kPageURLByteLimit + 1, "https://a.example/");
// At 100,000 bytes this is far beyond the 1024 bytes quoted() keeps, so the cases that use it
// check that reports cut long page texts.
const std::string kLongText = pageText(100'000, "Text:");

// No case taps first, so a valid open is refused for lack of user interaction. Commands match only
// in their exact letter case, and a non-string command or URL reads as empty. An overlay tracker
// with another scheme, or one that is too long, is reported and dropped, while a non-string
// tracker silences the whole command. A metric prefers an integer valueInt64 over valueDouble, and
// refuses a non-finite double only when no integer is given. A body padded to the limit minus 64
// bytes passes, while one padded to the full limit is refused.
const std::vector<MessageCase> kMessageCases = {
    // Bodies and commands.
    {"BodyIsAString", "close", {"logError mraidJsCallEmpty, \"\""}},
    {"BodyIsAList", DynamicValue::List{"close"}, {"logError mraidJsCallEmpty, \"\""}},
    {"CommandInOtherLetterCase", Dictionary{{"command", "Close"}}, {"logError mraidCommandNotRecognized, \"Close\""}},
    {"NoCommand",
     Dictionary{{"url", "https://a.example"}},
     {"logError mraidCommandNotRecognized, \"<empty command>\""}},
    {"CommandIsANumber", Dictionary{{"command", 5}}, {"logError mraidCommandNotRecognized, \"<empty command>\""}},
    {"UnknownKeysBesideClose", Dictionary{{"command", "close"}, {"Command", "open"}, {"extra", 1}}, {"close"}},
    // open and quorvelTrackOpen.
    {"OpenWithASpaceInTheURL",
     Dictionary{{"command", "open"}, {"url", "https://a.example/x y"}},
     {"logError mraidOpenInvalidURL, \"https://a.example/x y\""}},
    {"OpenWithoutURL", Dictionary{{"command", "open"}}, {"logError mraidOpenInvalidURL, \"<empty URL>\""}},
    {"OpenWithANumberAsURL",
     Dictionary{{"command", "open"}, {"url", 7}},
     {"logError mraidOpenInvalidURL, \"<empty URL>\""}},
    {"OpenBeforeAnyTapIsRefused",
     Dictionary{{"command", "open"}, {"url", "https://advertiser.example/"}},
     {"logError navigationWithoutUserInteraction, \"https://advertiser.example/\""}},
    {"TrackOpen",
     Dictionary{{"command", "quorvelTrackOpen"}, {"url", "https://t.example/open"}},
     {"fireTrackingURL https://t.example/open"}},
    {"TrackOpenWithABadURL",
     Dictionary{{"command", "quorvelTrackOpen"}, {"url", "%zz"}},
     {"logError mraidTrackOpenInvalidURL, \"%zz\""}},
    {"TrackOpenOfAFileURL",
     Dictionary{{"command", "quorvelTrackOpen"}, {"url", "file:///etc/passwd"}},
     {"logError mraidTrackOpenInvalidURL, \"file:///etc/passwd\""}},
    // setOrientationProperties: anything but a bool and one of three texts is ignored.
    {"Orientation",
     Dictionary{
         {"command", "setOrientationProperties"}, {"allowOrientationChange", false}, {"forceOrientation", "landscape"}},
     {"setOrientationProperties false landscape"}},
    {"OrientationInOtherLetterCase",
     Dictionary{
         {"command", "setOrientationProperties"}, {"allowOrientationChange", true}, {"forceOrientation", "Portrait"}},
     {}},
    {"OrientationChangeAsOne",
     Dictionary{
         {"command", "setOrientationProperties"}, {"allowOrientationChange", 1}, {"forceOrientation", "portrait"}},
     {}},
    {"OrientationChangeAsText",
     Dictionary{
         {"command", "setOrientationProperties"}, {"allowOrientationChange", "true"}, {"forceOrientation", "portrait"}},
     {}},
    // App Store overlays.
    {"OverlayPrepared",
     overlayRequest("bottom-raised"),
     {"prepareStoreOverlay true bottomRaised [\"https://t.example/a\", \"https://t.example/b\"] "
      "{\"itemIdentifier\": 3000000001}"}},
    {"OverlayAtTheTop", overlayRequest("top"), {"logError skOverlayInvalidPosition, \"top\""}},
    {"OverlayWithoutEventTrackers", overlayRequest("top", "eventTrackers"), {}},
    {"OverlayWithoutDismissible", overlayRequest("bottom", "dismissible"), {}},
    // Trackers of another scheme are refused there; a text that is no URL
    // is left to the firing, which reports it.
    {"OverlayTrackersOfOtherSchemes",
     Dictionary{{"command", "prepareStoreOverlayView"},
                {"dismissible", false},
                {"position", "bottom"},
                {"skParams", Dictionary{}},
                {"eventTrackers",
                 DynamicValue::List{"file:///etc/passwd", "https://t.example/a", "gopher://t.example/1", "not a url"}}},
     {"logError skOverlayInvalidEventTrackingURL, \"file:///etc/passwd\"",
      "logError skOverlayInvalidEventTrackingURL, \"gopher://t.example/1\"",
      "prepareStoreOverlay false bottom [\"https://t.example/a\", \"not a url\"] {}"}},
    // Too long is refused there too; the schemes' letter case does not count.
    {"OverlayTrackersPastTheLongestURLOrInOtherCase",
     Dictionary{{"command", "prepareStoreOverlayView"},
                {"dismissible", false},
                {"position", "bottom"},
                {"skParams", Dictionary{}},
                {"eventTrackers",
                 DynamicValue::List{kTooLongURL, "HTTPS://t.example/a", "Http:not a url", "httpx://t.example/b"}}},
     {"logError skOverlayInvalidEventTrackingURL, \"" + quoted(kTooLongURL) + "\"",
      "logError skOverlayInvalidEventTrackingURL, \"httpx://t.example/b\"",
      "prepareStoreOverlay false bottom [\"HTTPS://t.example/a\", \"Http:not a url\"] {}"}},
    {"OverlayTrackersNotAllStrings",
     Dictionary{{"command", "prepareStoreOverlayView"},
                {"dismissible", false},
                {"position", "bottom"},
                {"skParams", Dictionary{}},
                {"eventTrackers", DynamicValue::List{"https://t.example/a", 1}}},
     {}},
    {"OverlayPresented", Dictionary{{"command", "presentStoreOverlayView"}}, {"presentStoreOverlay"}},
    {"OverlayDismissed", Dictionary{{"command", "dismissStoreOverlayView"}}, {"dismissStoreOverlay"}},
    // Wrapper events.
    {"EventMissing",
     Dictionary{{"command", "quorvelTrackWrapperEvent"}},
     {"logError mraidTrackWrapperEventNotRecognized, \"<empty event>\""}},
    {"EventUnknown", event("Loaded"), {"logError mraidTrackWrapperEventNotRecognized, \"Loaded\""}},
    {"Impression", event("impression"), {"impression"}},
    {"Loaded", event("loaded"), {"loaded"}},
    {"Reward", event("reward"), {"reward"}},
    {"AdFailedWithoutReason",
     event("adFailed", {{"message", "no fill"}}),
     {"adFailed unknownErrorReason, \"no fill\""}},
    {"AdFailedWithAnUndeclaredReason",
     event("adFailed", {{"reason", std::int64_t{99999}}}),
     {"adFailed UNRECOGNIZED(99999), \"\""}},
    {"ErrorWithAReasonBeyond32Bits",
     event("error", {{"reason", (std::int64_t{1} << 32) + 19}, {"message", "m"}}),
     {"logError mraidCommandNotRecognized, \"m\""}},
    {"ErrorWithAnIntegralDoubleReason",
     event("error", {{"reason", 20.0}, {"message", 3}}),
     {"logError mraidOpenInvalidURL, \"\""}},
    {"ErrorWithAFractionalReason", event("error", {{"reason", 20.5}}), {"logError unknownErrorReason, \"\""}},
    {"MetricTakesTheIntegerOverTheDouble",
     event("metric", {{"metric", 7}, {"valueInt64", std::int64_t{1} << 40}, {"valueDouble", 2.5}}),
     {"logMetric bufferingEvent, int64 1099511627776"}},
    {"MetricWithADoubleOnly",
     event("metric", {{"metric", 5}, {"valueInt64", "12"}, {"valueDouble", 2.5}}),
     {"logMetric adRequestToResponseDurationMs, double 2.5"}},
    {"MetricWithoutValue",
     event("metric", {{"metric", std::int64_t{4242}}}),
     {"logMetric UNRECOGNIZED(4242), no value"}},
    {"MetricWithoutType", event("metric", {{"valueDouble", 1}}), {"logMetric unknownMetricType, double 1.0"}},
    // A value that is not finite is refused, not logged.
    {"MetricOfNaN",
     event("metric", {{"metric", 7}, {"valueDouble", std::numeric_limits<double>::quiet_NaN()}}),
     {"logError mraidJsonException, \"valueDouble nan\""}},
    {"MetricOfInfinity",
     event("metric", {{"metric", 1}, {"valueDouble", std::numeric_limits<double>::infinity()}}),
     {"logError mraidJsonException, \"valueDouble inf\""}},
    {"MetricOfMinusInfinity",
     event("metric", {{"valueDouble", -std::numeric_limits<double>::infinity()}}),
     {"logError mraidJsonException, \"valueDouble -inf\""}},
    {"MetricTakesTheIntegerOverANaN",
     event("metric", {{"metric", 7}, {"valueInt64", 3}, {"valueDouble", std::numeric_limits<double>::quiet_NaN()}}),
     {"logMetric bufferingEvent, int64 3"}},
    {"RequestTracker",
     event("requestTracker", {{"url", "https://t.example/r"}}),
     {"fireTrackingURL https://t.example/r"}},
    {"RequestTrackerWithoutURL", event("requestTracker"), {"logError mraidTrackOpenInvalidURL, \"<empty URL>\""}},
    {"RequestTrackerOfAGopherURL",
     event("requestTracker", {{"url", "gopher://t.example/r"}}),
     {"logError mraidTrackOpenInvalidURL, \"gopher://t.example/r\""}},
    // What a page may send, and how much of its texts a report quotes.
    {"BodyWithinItsLimit",
     Dictionary{{"command", "close"}, {"padding", pageText(kScriptMessageByteLimit - 64)}},
     {"close"}},
    {"BodyPastItsLimit",
     Dictionary{{"command", "close"}, {"padding", pageText(kScriptMessageByteLimit)}},
     {"logError mraidJsCallEmpty, \"Message body larger than 262144 bytes\""}},
    {"OpenWithTheLongestURL",
     Dictionary{{"command", "open"}, {"url", kLongestURL}},
     {"logError navigationWithoutUserInteraction, \"" + quoted(kLongestURL) + "\""}},
    {"OpenWithAURLPastTheLongest",
     Dictionary{{"command", "open"}, {"url", kTooLongURL}},
     {"logError mraidOpenInvalidURL, \"" + quoted(kTooLongURL) + "\""}},
    {"TrackOpenWithAURLPastTheLongest",
     Dictionary{{"command", "quorvelTrackOpen"}, {"url", kTooLongURL}},
     {"logError mraidTrackOpenInvalidURL, \"" + quoted(kTooLongURL) + "\""}},
    {"LongUnknownCommand",
     Dictionary{{"command", kLongText}},
     {"logError mraidCommandNotRecognized, \"" + quoted(kLongText) + "\""}},
    {"LongUnknownEvent",
     event(kLongText),
     {"logError mraidTrackWrapperEventNotRecognized, \"" + quoted(kLongText) + "\""}},
    {"LongOverlayPosition",
     overlayRequest(kLongText),
     {"logError skOverlayInvalidPosition, \"" + quoted(kLongText) + "\""}},
    {"AdFailedWithALongMessage",
     event("adFailed", {{"reason", 73}, {"message", kLongText}}),
     {"adFailed jsError, \"" + quoted(kLongText) + "\""}},
    {"ErrorWithALongMessage",
     event("error", {{"message", kLongText}}),
     {"logError unknownErrorReason, \"" + quoted(kLongText) + "\""}},
};

// Runs one test per entry of kMessageCases, each on a fresh fixture, so calls heard in one case
// never leak into another.
class MRAIDBridgeMessageTest : public HTMLViewFixture, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MRAIDBridgeMessageTest, OwnerHearsWhatTheMessageMeans) {
  // Every case starts from a finished first load, and the script count checked below includes the
  // one script that load leaves.
  finishFirstLoad();
  post(GetParam().body);
  // The whole list is compared, so an extra, missing or reordered call fails the case alike.
  EXPECT_EQ(owner->calls, GetParam().heard);
  // The bridge answers nothing on its own: the page hears only the features call.
  EXPECT_EQ(web().evaluatedScripts().size(), 1u);
}

// CaseName() supplies each test's name suffix, so a failing case is reported under its `name`.
INSTANTIATE_TEST_SUITE_P(Messages, MRAIDBridgeMessageTest, ::testing::ValuesIn(kMessageCases), CaseName());

class MRAIDBridgeTest : public HTMLViewFixture {};

TEST_F(MRAIDBridgeTest, OverlayCommandsBeforeSystem14AreIgnoredSilently) {
  finishFirstLoad();
  // The level is lowered after the load, so the bridge must read it when each message arrives.
  // Even the invalid "top" position, which at a higher level gets a logError, produces no call at
  // all here.
  FeatureLevel::set(OperatingSystemVersion{13, 7, 0});
  post(overlayRequest("bottom"));
  post(overlayRequest("top"));
  post(Dictionary{{"command", "presentStoreOverlayView"}});
  post(Dictionary{{"command", "dismissStoreOverlayView"}});
  EXPECT_EQ(owner->calls, std::vector<std::string>{});
}

// Each call an owner makes into the page, spelt out as the page's adapter
// answers to it; other tests read these texts through MRAIDPageCalls.h.
TEST_F(MRAIDBridgeTest, CallsIntoThePageGoThroughTheAdapter) {
  // `send` makes one owner call on the view, and `script` is what must follow the adapter guard in
  // the evaluated text.
  struct PageCallCase {
    std::string name;
    std::function<void(HTMLView&)> send;
    std::string script;
  };
  // Member function pointers such as &HTMLView::notifyStoreOverlayPrepared convert to
  // std::function<void(HTMLView&)>, and the view is passed as their object.
  const std::vector<PageCallCase> cases = {
      {"viewable", [](HTMLView& page) { page.setViewable(true); }, "setViewable(true)"},
      {"not viewable", [](HTMLView& page) { page.setViewable(false); }, "setViewable(false)"},
      {"overlay prepared", &HTMLView::notifyStoreOverlayPrepared, "notifyPrepareStoreOverlayViewSuccess()"},
      {"overlay will present", &HTMLView::notifyStoreOverlayWillPresent, "notifyPresentStoreOverlayViewSuccess()"},
      {"overlay visible", &HTMLView::notifyStoreOverlayVisible, "notifyPresentStoreOverlayViewVisible()"},
      {"overlay dismissed", &HTMLView::notifyStoreOverlayDismissed, "notifyPresentStoreOverlayViewFinished()"},
      {"overlay failed", &HTMLView::notifyStoreOverlayFailed, "notifyPresentStoreOverlayViewFailed()"},
  };
  finishFirstLoad();
  for (const PageCallCase& call : cases) {
    // The count is taken before each call, so every call is held to adding exactly one script of
    // its own.
    const std::size_t before = web().evaluatedScripts().size();
    call.send(*view);
    // ASSERT ends the test at the first call that adds no script or several, so the check below
    // never compares an earlier call's script.
    ASSERT_EQ(web().evaluatedScripts().size(), before + 1) << call.name;
    // The expected text calls the adapter only when window.qvMRAIDAdapter exists. For "viewable"
    // it is "window.qvMRAIDAdapter && window.qvMRAIDAdapter.setViewable(true)".
    EXPECT_EQ(web().evaluatedScripts().back(), "window.qvMRAIDAdapter && window.qvMRAIDAdapter." + call.script)
        << call.name;
  }
}

}  // namespace
}  // namespace QuorvelAds::testing
