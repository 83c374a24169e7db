// A host's calls from inside the SDK's callbacks, for the three kinds of
// unit. From inside each callback of its ad's whole life (loaded, seen,
// clicked into the App Store sheet that falls back to the URL, closed) and
// of its failures, the host makes each public call once: it is done, or
// refused by name in the unit's reports or the SDK's log, and changes
// nothing else. The host hears what it would have heard without the call,
// with one outcome per load and per show; an interstitial still closes by
// its close button, with nothing left presented; a unit the host let go
// ends as its header says.
//
// Then hosts without a guard that show again from every will-show, or draw
// a native ad without one from every did-fail-to-display; a will-show that
// throws; every callback of the same lives throwing instead (the SDK's step
// whole, the exception reaching the host once); a screen of the host's over
// or under the ad whose viewWillDisappear throws as the ad goes; a
// completion of the host's for the ad's dismissal that throws; and the
// host's own dismissal of the ad, from outside its callbacks or inside
// them, alone or during the ad's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/web/Navigation.h"
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "QuorvelAds/services/ClickHandler.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/BannerAdUnit.h"
#include "QuorvelAds/units/NativeAdUnit.h"
#include "QuorvelAds/units/QVConstants.h"
#include "units/InterstitialFixtures.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

// What a host heard, in order, and the one call it makes from inside one of
// its callbacks: at the first hearing, or at every one for a host without a
// guard.
struct Host {
  // A recursion is cut short here, so that the test can tell it.
  static constexpr int kMostCalls = 20;

  void heard(const std::string& callback) {
    events.push_back(callback);
    if (callback != trigger || !call || (calls > 0 && !unguarded) || calls == kMostCalls) return;
    ++calls;
    call();
  }

  Events events;
  std::string trigger;
  std::function<void()> call;
  bool unguarded = false;
  int calls = 0;
  // Exceptions of the host's code that reached it (RunOnThePlatform).
  int reached = 0;
};

// The game failed in one of its callbacks.
struct GameFailure : std::exception {};

// The platform's side of one run of a scenario: the main loop's turns, and
// the user's and the platform's steps. An exception of the host's code (the
// game's, or std::bad_alloc) leaves the step or the loop's run to the host,
// as on a device: the host notes it, and the loop goes on.
class RunOnThePlatform {
 public:
  explicit RunOnThePlatform(Host& host) : host_(host) {}

  template <class Step>
  bool step(Step&& played) {
    try {
      played();
      return false;
    } catch (const GameFailure&) {
    } catch (const std::bad_alloc&) {
    }
    ++host_.reached;
    return true;
  }
  // The turns due, until the loop is idle.
  void settle() {
    while (step([&] { env.runUntilIdle(); })) {
    }
  }
  // The turns of `duration` of virtual time, then those still due.
  void advance(Duration duration) {
    const MonotonicTime end = env.clock().now() + duration;
    while (step([&] { EventLoop::main().runFor(end - env.clock().now()); })) {
    }
    settle();
  }

  TestEnvironment env;
  Host& host_;
};

class InterstitialListener final : public QVInterstitialDelegate {
 public:
  explicit InterstitialListener(Host& host) : host_(host) {}
  void qvInterstitialDidLoad(QVInterstitial& interstitial) override {
    if (onDidLoad) onDidLoad(interstitial);
    host_.heard("didLoad");
  }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override { host_.heard("didFailToLoad"); }
  void qvInterstitialWillShow(QVInterstitial&) override { host_.heard("willShow"); }
  void qvInterstitialDidShow(QVInterstitial&) override { host_.heard("didShow"); }
  void qvInterstitialWillHide(QVInterstitial&) override { host_.heard("willHide"); }
  void qvInterstitialDidHide(QVInterstitial&) override { host_.heard("didHide"); }
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override { host_.heard("impression"); }
  void qvInterstitialClickDidTrigger(QVInterstitial&) override { host_.heard("didClick"); }
  void qvInterstitialWillRewardUser(QVInterstitial&) override { host_.heard("willReward"); }
  void qvInterstitialWillLeaveApplication(QVInterstitial&) override { host_.heard("willLeaveApplication"); }
  void qvInterstitialDidFailToDisplay(QVInterstitial&) override { host_.heard("didFailToDisplay"); }

  // What the test does with the loaded unit before the host hears of it.
  std::function<void(QVInterstitial&)> onDidLoad;

 private:
  Host& host_;
};

// Places the banner's view in `container` as it loads; the App Store sheet
// comes up over `presenter`.
class BannerListener final : public QVBannerDelegate {
 public:
  BannerListener(Host& host, std::shared_ptr<ViewController> presenter, std::shared_ptr<View> container)
      : presenter(std::move(presenter)), host_(host), container_(std::move(container)) {}
  void qvBannerDidLoad(QVBanner&, std::shared_ptr<BannerView> loaded) override {
    container_->addSubview(loaded);
    view = std::move(loaded);
    host_.heard("didLoad");
  }
  void qvBannerDidFailToLoad(QVBanner&) override { host_.heard("didFailToLoad"); }
  std::shared_ptr<ViewController> qvBannerViewControllerForPresentingModalView(QVBanner&) override {
    host_.heard("presenter");
    return presenter;
  }
  void qvBannerModalWillShow(QVBanner&) override { host_.heard("modalWillShow"); }
  void qvBannerModalDidShow(QVBanner&) override { host_.heard("modalDidShow"); }
  void qvBannerModalWillHide(QVBanner&) override { host_.heard("modalWillHide"); }
  void qvBannerModalDidHide(QVBanner&) override { host_.heard("modalDidHide"); }
  void qvBannerImpressionDidTrigger(QVBanner&) override { host_.heard("impression"); }
  void qvBannerClickDidTrigger(QVBanner&) override { host_.heard("didClick"); }
  void qvBannerWillLeaveApplication(QVBanner&) override { host_.heard("willLeaveApplication"); }
  void qvBannerDidFailToDisplay(QVBanner&) override { host_.heard("didFailToDisplay"); }

  std::shared_ptr<BannerView> view;
  std::shared_ptr<ViewController> presenter;

 private:
  Host& host_;
  const std::shared_ptr<View> container_;
};

class NativeListener final : public QVNativeDelegate {
 public:
  NativeListener(Host& host, std::shared_ptr<ViewController> presenter)
      : presenter(std::move(presenter)), host_(host) {}
  void qvNativeDidLoad(QVNative&) override { host_.heard("didLoad"); }
  void qvNativeDidFailToLoad(QVNative&) override { host_.heard("didFailToLoad"); }
  void qvNativeModalWillShow(QVNative&) override { host_.heard("modalWillShow"); }
  void qvNativeModalDidShow(QVNative&) override { host_.heard("modalDidShow"); }
  void qvNativeModalWillHide(QVNative&) override { host_.heard("modalWillHide"); }
  void qvNativeModalDidHide(QVNative&) override { host_.heard("modalDidHide"); }
  void qvNativeImpressionDidTrigger(QVNative&) override { host_.heard("impression"); }
  void qvNativeClickDidTrigger(QVNative&) override { host_.heard("didClick"); }
  void qvNativeWillLeaveApplication(QVNative&) override { host_.heard("willLeaveApplication"); }
  void qvNativeDidFailToDisplay(QVNative&) override { host_.heard("didFailToDisplay"); }
  std::shared_ptr<ViewController> qvNativeViewControllerForPresentingModalView(QVNative&) override {
    host_.heard("presenter");
    return presenter;
  }

  std::shared_ptr<ViewController> presenter;

 private:
  Host& host_;
};

// The host's views of a native ad: its title and call to action (an ad
// without images).
class NativeViews final : public QVNativeViewAdapter {
 public:
  std::shared_ptr<Label> getQVNativeTitleTextLabel() override { return title; }
  std::shared_ptr<Label> getQVNativeCTATextLabel() override { return callToAction; }

  const std::shared_ptr<Label> title = std::make_shared<Label>(Rect(80, 300, 290, 20));
  const std::shared_ptr<Label> callToAction = std::make_shared<Label>(Rect(20, 380, 120, 30));
};

// The host's public calls from inside a callback.
enum class Call { show, request, release, render };

const char* callName(Call call) {
  constexpr const char* kNames[] = {"show", "request", "release", "render"};
  return kNames[static_cast<int>(call)];
}

// What a show from inside a callback is refused with, as the SDK's log
// says it; empty: it is done.
const std::string kWhileShowing = "Error showInterstitialCalledWhileShowing, <no message>";
const std::string kFailed = "Error showInterstitialCalledBeforeReady, state was failed";
const std::string kCompleted = "Error showInterstitialCalledBeforeReady, state was completed";

// A callback of a scenario, in the order the host hears it without calls,
// and for an interstitial what a show from inside it is refused with.
struct Heard {
  std::string callback;
  std::string showRefusal;
  // The SDK's step that made the callback goes on with the next one (a
  // click: the presenter, the sheet's will-show, did-click): a host that
  // lets its banner or native unit go in it still hears the rest of the
  // step.
  bool stepGoesOn = false;
};

// One life of an ad: what the host hears of it when it calls nothing, and
// the error lines the SDK's log has of its load and of what follows.
struct Scenario {
  std::string name;
  std::vector<Heard> heard;
  std::vector<std::string> errors = {};
  std::vector<std::string> loadErrors = {};
  // The callback the errors come just before (a banner or native ad let go
  // earlier logs none of them).
  std::string errorsBefore = {};
};

const std::string kNoFill = "Error adResponseNoFill, Failed to parse encrypted response batch";

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

Events callbacksOf(const Scenario& scenario) {
  Events callbacks;
  for (const Heard& heard : scenario.heard) callbacks.push_back(heard.callback);
  return callbacks;
}

// The callbacks heard up to `trigger`, with it; with the rest of its step
// too when `wholeStep`.
Events upTo(const Scenario& scenario, const std::string& trigger, bool wholeStep = false) {
  Events callbacks;
  bool reached = false;
  for (const Heard& heard : scenario.heard) {
    callbacks.push_back(heard.callback);
    reached = reached || heard.callback == trigger;
    if (reached && !(wholeStep && heard.stepGoesOn)) break;
  }
  return callbacks;
}

// Whether the host hears `first` no later than `second` in `scenario`.
bool heardNoLater(const Scenario& scenario, const std::string& first, const std::string& second) {
  const Events callbacks = callbacksOf(scenario);
  return std::find(callbacks.begin(), callbacks.end(), first) <= std::find(callbacks.begin(), callbacks.end(), second);
}

// The error lines of a banner or native ad's `scenario` whose unit the host
// let go at `released` (none: kept).
std::vector<std::string> errorsOf(const Scenario& scenario, const std::optional<std::string>& released) {
  std::vector<std::string> errors = scenario.loadErrors;
  if (!released || heardNoLater(scenario, scenario.errorsBefore, *released)) {
    errors.insert(errors.end(), scenario.errors.begin(), scenario.errors.end());
  }
  return errors;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

// The error lines in the SDK's log (the reporter's queue may have been sent
// meanwhile), sorted.
std::vector<std::string> errorLines(const ScopedLogCapture& capture) {
  std::vector<std::string> lines;
  for (const LogRecord& record : capture.records()) {
    if (record.level == LogLevel::error && record.message.starts_with("Error ")) lines.push_back(record.message);
  }
  return sorted(std::move(lines));
}

// The host's `call` on the unit of `run`; `kindCall` gives the calls of
// one kind of unit alone (show, render).
template <class Run>
std::function<void()> callOf(Run& run, Call call) {
  switch (call) {
    case Call::request:
      return [&run] { run.made.lock()->requestAd(std::nullopt); };
    case Call::release:
      return [&run] { run.unit.reset(); };
    case Call::show:
    case Call::render:
      break;
  }
  return run.kindCall(call);
}

// Plays `scenario` with a fresh `Run` (below) once for each of its
// callbacks, the host making `call` from inside it. What every run shows:
// the call done (a unit let go is gone, a request after the first only
// says so in the log) or refused, once, with no recursion and the timing
// untouched; then `check(run, trigger, heard, errorLines)` for the rest.
template <class Run, class Check>
void fromEachCallback(const Scenario& scenario, Call call, const Check& check) {
  for (const Heard& trigger : scenario.heard) {
    SCOPED_TRACE(callName(call) + std::string(" from ") + trigger.callback);
    Host host;
    ScopedShowPrivateData showMessages(sdkLog());
    ScopedLogCapture capture(sdkLog());
    Run run(host);
    host.trigger = trigger.callback;
    host.call = callOf(run, call);
    run.play(scenario);

    check(run, trigger, host.events, errorLines(capture));
    if (call == Call::release) {
      EXPECT_TRUE(run.made.expired());
    }
    if (call == Call::request) {
      EXPECT_TRUE(contains(capture.messages(), "requestAd() called for " + std::string(Run::kUnit) +
                                                   " while in invalid state "));
    }
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.reached, 0);
    EXPECT_FALSE(contains(capture.messages(), "Timing event ")) << ::testing::PrintToString(capture.messages());
  }
}

// A banner or native unit that the host lets go ends its ad once the SDK's
// step under way is over: the host hears the rest of that step and nothing
// more, and the errors that would have come later do not.
void expectWhatTheHostHears(const Scenario& scenario, Call call, const Heard& trigger, const Events& heard,
                            const std::vector<std::string>& errorLines,
                            std::vector<std::string> refusals = {}) {
  const bool released = call == Call::release;
  std::vector<std::string> errors = errorsOf(scenario, released ? std::optional(trigger.callback) : std::nullopt);
  errors.insert(errors.end(), refusals.begin(), refusals.end());
  EXPECT_EQ(errorLines, sorted(errors));
  EXPECT_EQ(heard, released ? upTo(scenario, trigger.callback, true) : callbacksOf(scenario));
}

// ---------------------------------------------------------------------------
// Interstitials: an HTML page, rewarded after a second, or a video rewarded
// at its end, for an App Store item (or, for one show, none).

// An ad loaded, shown and closed by the user: did-load, will-show, the
// callbacks `whileUp` (during which a show is refused as showing),
// will-hide and did-hide.
std::vector<Heard> shownAndClosed(const std::vector<std::string>& whileUp) {
  std::vector<Heard> heard = {{"didLoad", ""}, {"willShow", kWhileShowing}};
  for (const std::string& callback : whileUp) heard.push_back({callback, kWhileShowing});
  heard.push_back({"willHide", kWhileShowing});
  heard.push_back({"didHide", kCompleted});
  return heard;
}

const Scenario kWholeShow{
    "a whole show",
    shownAndClosed({"impression", "didShow", "willReward", "didClick", "willLeaveApplication"})};
// For every kind: a payload that is not one.
const Scenario kFailedLoad{"a failed load", {{"didFailToLoad", kFailed}}, {}, {kNoFill}};
const Scenario kRefusedPresenter{
    "a presenter that presents already",
    {{"didLoad", ""}, {"willShow", kWhileShowing}, {"willHide", kWhileShowing}, {"didFailToDisplay", kFailed},
     {"didHide", kCompleted}},
    {"Error unexpectedViewError, the presenter already presents a view controller"}};
const Scenario kDisplayTimeOut{"a page that never loads",
                               {{"didLoad", ""},
                                {"willShow", kWhileShowing},
                                {"didShow", kWhileShowing},
                                {"willHide", kFailed},
                                {"didFailToDisplay", kFailed},
                                {"didHide", kCompleted}},
                               {"Error adDisplayTimedOut, <no message>"}};

// A VAST video, rewarded at its end, for an App Store item: its call to
// action is tapped into the App Store sheet, which falls back to the URL,
// the video plays to its end, and the user closes the end screen.
const Scenario kVideoShow{
    "a video", shownAndClosed({"impression", "didShow", "didClick", "willLeaveApplication", "willReward"})};
// The video played to its end, whose end screen is tapped into the sheet.
const Scenario kEndScreenClick{
    "a video whose end screen is clicked",
    shownAndClosed({"impression", "didShow", "willReward", "didClick", "willLeaveApplication"})};
// An HTML page for no App Store item: its click opens the URL at once.
const Scenario kClickedOutShow{
    "a show clicked out of the app",
    shownAndClosed({"impression", "didShow", "willReward", "willLeaveApplication", "didClick"})};

// Banners and native ads: loaded, seen, clicked into the App Store sheet,
// which falls back to the URL; or expired before they were seen.

const Scenario kSeenAndClicked{"seen and clicked",
                               {{"didLoad", ""},
                                {"impression", ""},
                                {"presenter", "", true},
                                {"modalWillShow", "", true},
                                {"didClick", ""},
                                {"modalDidShow", ""},
                                {"modalWillHide", ""},
                                {"willLeaveApplication", ""},
                                {"modalDidHide", ""}}};
// Seen, and clicked for no App Store item: the URL opens at once.
const Scenario kClickedOut{"clicked out of the app",
                           {{"didLoad", ""},
                            {"impression", ""},
                            {"presenter", "", true},
                            {"willLeaveApplication", "", true},
                            {"didClick", ""}}};
const Scenario kExpired{"expired",
                        {{"didLoad", ""}, {"didFailToDisplay", ""}},
                        {"Error adExpired, ad was not displayed before it expired"},
                        {},
                        "didFailToDisplay"};

// Loads `unit` as `scenario` has it: from a payload that is none for a
// failed load, otherwise from `response`'s, expiring at once for kExpired.
template <class Unit>
void load(const Scenario& scenario, Unit& unit, Tolvar_AdResponse response, RunOnThePlatform& platform) {
  if (scenario.name == kFailedLoad.name) {
    unit.requestAd("not base64!");
  } else {
    if (scenario.name == kExpired.name) response.setExpirationSeconds(0);
    if (scenario.name == kClickedOut.name || scenario.name == kClickedOutShow.name) response.setBundle("");
    unit.requestAd(payloadOf(response));
  }
  platform.settle();
}

// One run of a scenario with an interstitial; `host` makes its call.
class InterstitialRun : public RunOnThePlatform {
 public:
  static constexpr const char* kUnit = "interstitial interstitial-unit";

  explicit InterstitialRun(Host& host) : RunOnThePlatform(host) { unit->setDelegate(listener); }

  // The run of `scenario`, up to the ad's close by its close button.
  void play(const Scenario& scenario) {
    if (scenario.name == kRefusedPresenter.name) {
      ASSERT_TRUE(env.rootViewController()->present(gameScreen, false));
      settle();
    }
    if (scenario.name == kDisplayTimeOut.name) {
      listener->onDidLoad = [](QVInterstitial& loaded) { webOf(loaded).setHoldsNavigations(true); };
    }
    if (scenario.name == kVideoShow.name || scenario.name == kEndScreenClick.name) {
      playVideo(scenario);
      return;
    }
    Tolvar_AdResponse response = htmlResponse();
    response.setReward(rewardAfter(1));
    response.setSkAdNetwork(completeRecord());
    load(scenario, *unit, response, *this);
    if (scenario.name == kFailedLoad.name) return;
    // The host shows once it has its ad, unless it did so itself.
    if (unit && std::count(host_.events.begin(), host_.events.end(), "willShow") == 0) {
      step([&] { unit->showAdWith(*env.rootViewController()); });
    }
    settle();
    if (scenario.name == kDisplayTimeOut.name) advance(15s);
    const auto shown = std::dynamic_pointer_cast<HTMLInterstitialViewController>(shownAd());
    if (!shown) return;
    advance(1s);
    ASSERT_TRUE(env.tap(*shown->htmlView()));
    step([&] {
      webOf(*shown).postScriptMessage("qvMRAIDBridge",
                                      DynamicValue::Dictionary{{"command", "open"}, {"url", kClickURL}});
    });
    settle();
    advance(ClickHandler::kFallbackDelay);
    step([&] { ASSERT_TRUE(env.tap(*shown->closeView())); });
    settle();
  }

  // kVideoShow and kEndScreenClick: a video of 2 seconds, whose reward
  // needs 30 on screen.
  void playVideo(const Scenario& scenario) {
    Tolvar_AdResponse response = vastResponse();
    response.setReward(rewardAfter(30));
    response.setSkAdNetwork(completeRecord());
    load(scenario, *unit, response, *this);
    const auto video = std::dynamic_pointer_cast<VASTInterstitialViewController>(unit->controller());
    ASSERT_NE(video, nullptr);
    video->playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(2, 600));
    video->playerView()->layer().setVideoRect(Rect(0, 312, 390, 219.375));
    // Ready by the time the screen is up: it starts with it.
    video->playerView()->layer().setReadyForDisplay(true);
    step([&] { unit->showAdWith(*env.rootViewController()); });
    settle();
    if (!shownAd()) return;
    // The call to action tapped during the video, or the end screen at its
    // end; either click's sheet falls back to the URL.
    const bool duringTheVideo = scenario.name == kVideoShow.name;
    advance(duringTheVideo ? 1s : 3s);
    const View& clicked = duringTheVideo ? static_cast<const View&>(*video->ctaView()) : *video->endscreenView();
    step([&] { ASSERT_TRUE(env.tap(clicked)); });
    settle();
    advance(ClickHandler::kFallbackDelay);
    advance(2s);
    step([&] { ASSERT_TRUE(env.tap(*video->closeView())); });
    settle();
  }

  std::function<void()> kindCall(Call call) {
    if (call != Call::show) return nullptr;
    return [this] { made.lock()->showAdWith(*env.rootViewController()); };
  }

  // The ad's controller on screen, if any.
  std::shared_ptr<ViewController> shownAd() const {
    const std::shared_ptr<ViewController> presented = env.rootViewController()->presentedViewController();
    return presented == gameScreen ? nullptr : presented;
  }

  static HeadlessWebView& webOf(FullScreenAdViewController& ad) {
    return static_cast<HeadlessWebView&>(*ad.contentView().webView());
  }
  static HeadlessWebView& webOf(QVInterstitial& interstitial) {
    return webOf(dynamic_cast<FullScreenAdViewController&>(
        *dynamic_cast<InterstitialAdUnit&>(interstitial).controller()));
  }

  const std::shared_ptr<ViewController> gameScreen = std::make_shared<ViewController>();
  const std::shared_ptr<InterstitialListener> listener = std::make_shared<InterstitialListener>(host_);
  // The host's reference, which a release lets go.
  std::shared_ptr<InterstitialAdUnit> unit =
      std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("interstitial-unit"));
  const std::weak_ptr<InterstitialAdUnit> made = unit;
};

class InterstitialCallsTest : public ::testing::TestWithParam<std::tuple<Scenario, Call>> {};

TEST_P(InterstitialCallsTest, AreDoneOrRefusedByNameAndChangeNothingElse) {
  // Not a structured binding: lambdas capture those only from clang 16 on.
  const Scenario& scenario = std::get<0>(GetParam());
  const Call call = std::get<1>(GetParam());
  fromEachCallback<InterstitialRun>(scenario, call, [&](InterstitialRun& run, const Heard& trigger,
                                                        const Events& heard, const std::vector<std::string>& errorLines) {
    // Let go before its show, the unit is gone; from its show on, the ad
    // works on to its close.
    const bool goneBeforeTheShow =
        call == Call::release && (trigger.callback == "didLoad" || trigger.callback == "didFailToLoad");
    std::vector<std::string> errors = scenario.loadErrors;
    if (!goneBeforeTheShow) errors.insert(errors.end(), scenario.errors.begin(), scenario.errors.end());
    if (call == Call::show && !trigger.showRefusal.empty()) errors.push_back(trigger.showRefusal);
    EXPECT_EQ(errorLines, sorted(errors));
    EXPECT_EQ(heard, goneBeforeTheShow ? upTo(scenario, trigger.callback) : callbacksOf(scenario));
    EXPECT_EQ(run.env.rootViewController()->presentedViewController(),
              scenario.name == kRefusedPresenter.name ? run.gameScreen : nullptr);
  });
}

std::string callsCaseName(const ::testing::TestParamInfo<std::tuple<Scenario, Call>>& info) {
  std::string name = std::get<0>(info.param).name + " " + callName(std::get<1>(info.param));
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Callbacks, InterstitialCallsTest,
                         ::testing::Combine(::testing::Values(kWholeShow, kFailedLoad, kRefusedPresenter,
                                                              kDisplayTimeOut),
                                            ::testing::Values(Call::show, Call::request, Call::release)),
                         callsCaseName);

// A host that shows from every will-show, without a guard: the ad shows once
// and closes as usual.
TEST(InterstitialShowFromWillShowTest, AnUnguardedHostGetsOneShow) {
  Host host;
  ScopedShowPrivateData showMessages(sdkLog());
  ScopedLogCapture capture(sdkLog());
  InterstitialRun run(host);
  host.trigger = "willShow";
  host.call = callOf(run, Call::show);
  host.unguarded = true;
  run.play(kWholeShow);
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.events, callbacksOf(kWholeShow));
  EXPECT_EQ(errorLines(capture), std::vector<std::string>{kWhileShowing});
  EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_FALSE(contains(capture.messages(), "Timing event ")) << ::testing::PrintToString(capture.messages());
}

// A will-show that throws leaves the show as it was: the unit stays ready,
// nothing is presented, and the next show is a whole one, timed once.
TEST(InterstitialShowFromWillShowTest, AWillShowThatThrowsChangesNothing) {
  Host host;
  ScopedShowPrivateData showMessages(sdkLog());
  ScopedLogCapture capture(sdkLog());
  InterstitialRun run(host);
  host.trigger = "willShow";
  host.call = [] { throw GameFailure(); };
  run.unit->requestAd(payloadOf(htmlResponse()));
  run.env.runUntilIdle();
  EXPECT_THROW(run.unit->showAdWith(*run.env.rootViewController()), GameFailure);
  EXPECT_TRUE(run.unit->ready());
  EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);

  run.unit->showAdWith(*run.env.rootViewController());
  run.env.runUntilIdle();
  EXPECT_EQ(host.events, (Events{"didLoad", "willShow", "willShow", "impression", "didShow"}));
  const auto shown = std::dynamic_pointer_cast<HTMLInterstitialViewController>(run.shownAd());
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(run.env.tap(*shown->closeView()));
  run.env.runUntilIdle();
  EXPECT_EQ(host.events.back(), "didHide");
  EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(errorLines(capture), std::vector<std::string>{});
  EXPECT_FALSE(contains(capture.messages(), "Timing event ")) << ::testing::PrintToString(capture.messages());
}

// ---------------------------------------------------------------------------
// Banners: an HTML banner for an App Store item, placed in the host's layout
// as it loads.

constexpr const char* kBannerClickURL = "https://click.example/c?ad=banner-1";

Tolvar_AdResponse bannerResponse() {
  Tolvar_AdResponse response;
  response.setId("banner-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setHtml("<html><body>banner</body></html>");
  response.setImpressionURL("https://tracking.example/impression/banner-1");
  response.setValidClickHosts({kClickHost});
  response.setBundle(kBundle);
  response.setSkAdNetwork(completeRecord());
  response.setExpirationSeconds(3600);
  return response;
}

class BannerRun : public RunOnThePlatform {
 public:
  static constexpr const char* kUnit = "banner banner-unit";

  explicit BannerRun(Host& host) : RunOnThePlatform(host) {
    env.rootViewController()->view()->addSubview(container);
    unit->setDelegate(listener);
  }

  void play(const Scenario& scenario) {
    load(scenario, *unit, bannerResponse(), *this);
    if ((scenario.name != kSeenAndClicked.name && scenario.name != kClickedOut.name) || !unit) return;
    advance(VisibilityTracker::kInterval);
    if (!unit) return;
    click();
    advance(ClickHandler::kFallbackDelay);
  }

  // The user taps the banner's page, which opens its link.
  void click() {
    const auto view = std::dynamic_pointer_cast<BannerHTMLView>(listener->view);
    ASSERT_TRUE(env.tap(*view));
    step([&] {
      static_cast<HeadlessWebView&>(*view->htmlView()->webView())
          .submitNavigationAction(NavigationAction{URL::parse(kBannerClickURL), FrameInfo{true}});
    });
    settle();
  }

  std::function<void()> kindCall(Call) { return nullptr; }

  const std::shared_ptr<View> container = std::make_shared<View>(Rect(0, 100, 375, 600));
  const std::shared_ptr<BannerListener> listener =
      std::make_shared<BannerListener>(host_, env.rootViewController(), container);
  std::shared_ptr<BannerAdUnit> unit = std::dynamic_pointer_cast<BannerAdUnit>(
      Quorvel::initBannerAdUnitFor("banner-unit", QVConstants::phoneBannerFlexWidth()));
  const std::weak_ptr<BannerAdUnit> made = unit;
};

class BannerCallsTest : public ::testing::TestWithParam<std::tuple<Scenario, Call>> {};

TEST_P(BannerCallsTest, AreDoneOrRefusedByNameAndChangeNothingElse) {
  const Scenario& scenario = std::get<0>(GetParam());
  const Call call = std::get<1>(GetParam());
  fromEachCallback<BannerRun>(scenario, call, [&](BannerRun& run, const Heard& trigger, const Events& heard,
                                                  const std::vector<std::string>& errorLines) {
    expectWhatTheHostHears(scenario, call, trigger, heard, errorLines);
    // No sheet stays up, and a view the host keeps is closed with its unit.
    EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);
    if (call == Call::release && run.listener->view) {
      EXPECT_TRUE(run.listener->view->isHidden());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Callbacks, BannerCallsTest,
                         ::testing::Combine(::testing::Values(kSeenAndClicked, kFailedLoad, kExpired),
                                            ::testing::Values(Call::request, Call::release)),
                         callsCaseName);

// ---------------------------------------------------------------------------
// Native ads: for an App Store item, watched in the host's views once loaded.

Tolvar_AdResponse nativeResponse() {
  Tolvar_AdResponse response;
  response.setId("native-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
  response.setImpressionURL("https://tracking.example/impression/native-1");
  response.setBundle(kBundle);
  response.setExpirationSeconds(3600);
  Tolvar_Native native;
  native.setTitle("Quest of the Lanterns");
  native.setCallToAction("Play now");
  native.setClickthroughURL("https://advertiser.example/landing");
  native.setClickTrackingUrls({"https://tracking.example/click/native-1"});
  response.setNative(native);
  response.setSkAdNetwork(completeRecord());
  return response;
}

class NativeRun : public RunOnThePlatform {
 public:
  static constexpr const char* kUnit = "native native-unit";

  explicit NativeRun(Host& host) : RunOnThePlatform(host) {
    env.rootViewController()->view()->addSubview(container);
    container->addSubview(views->title);
    container->addSubview(views->callToAction);
    unit->setDelegate(listener);
  }

  void play(const Scenario& scenario) {
    load(scenario, *unit, nativeResponse(), *this);
    if ((scenario.name != kSeenAndClicked.name && scenario.name != kClickedOut.name) || !unit) return;
    unit->setViewAdapter(views);
    unit->prepareWithViewAdapter(*views);
    advance(VisibilityTracker::kInterval);
    if (!unit) return;
    click();
    advance(ClickHandler::kFallbackDelay);
  }

  // The user taps the ad's title.
  void click() {
    step([&] { ASSERT_TRUE(env.tap(*views->title)); });
    settle();
  }

  std::function<void()> kindCall(Call call) {
    if (call != Call::render) return nullptr;
    return [this] {
      const std::shared_ptr<NativeAdUnit> native = made.lock();
      native->setViewAdapter(views);
      native->renderAd();
    };
  }

  const std::shared_ptr<View> container = std::make_shared<View>(Rect(0, 0, 390, 844));
  const std::shared_ptr<NativeViews> views = std::make_shared<NativeViews>();
  const std::shared_ptr<NativeListener> listener = std::make_shared<NativeListener>(host_, env.rootViewController());
  std::shared_ptr<NativeAdUnit> unit =
      std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor("native-unit"));
  const std::weak_ptr<NativeAdUnit> made = unit;
};

class NativeCallsTest : public ::testing::TestWithParam<std::tuple<Scenario, Call>> {};

TEST_P(NativeCallsTest, AreDoneOrRefusedByNameAndChangeNothingElse) {
  const Scenario& scenario = std::get<0>(GetParam());
  const Call call = std::get<1>(GetParam());
  fromEachCallback<NativeRun>(scenario, call, [&](NativeRun& run, const Heard& trigger, const Events& heard,
                                                  const std::vector<std::string>& errorLines) {
    // A render without an ad is refused by name: the unit has had its
    // outcome. One with the ad draws it.
    const bool noAd = trigger.callback == "didFailToLoad";
    std::vector<std::string> refusals;
    if (call == Call::render && noAd) refusals.push_back("Error fatalDataError, catastrophic error: nil native ad");
    expectWhatTheHostHears(scenario, call, trigger, heard, errorLines, refusals);
    EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);
    if (call == Call::render && !noAd) {
      EXPECT_EQ(run.views->title->text(), "Quest of the Lanterns");
      EXPECT_EQ(run.views->callToAction->text(), "Play now");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Callbacks, NativeCallsTest,
                         ::testing::Combine(::testing::Values(kSeenAndClicked, kFailedLoad, kExpired),
                                            ::testing::Values(Call::request, Call::release, Call::render)),
                         callsCaseName);

// A host that draws from every did-fail-to-display, without a guard, on a
// unit that has no ad: the unit fails once, and the later renders are only
// reported.
TEST(NativeRenderFromDidFailToDisplayTest, AnUnguardedHostHearsOneFailure) {
  Host host;
  ScopedShowPrivateData showMessages(sdkLog());
  ScopedLogCapture capture(sdkLog());
  NativeRun run(host);
  host.trigger = "didFailToDisplay";
  host.call = callOf(run, Call::render);
  host.unguarded = true;
  host.call();
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.events, Events{"didFailToDisplay"});
  EXPECT_EQ(errorLines(capture), std::vector<std::string>(2, "Error fatalDataError, catastrophic error: nil native ad"));
}

// ---------------------------------------------------------------------------
// A callback of the host's that throws, the game's exception or
// std::bad_alloc: the SDK's own steps of the step it interrupts run whole
// (the GETs of impressions, tracking and clicks, the link opened, the
// view-through impression, the unit's state, the screen gone at the close),
// the callbacks that follow in the step still come, and the exception
// reaches the host once, out of the step or out of the main loop's run.
// Will-show (inside showAdWith) and a click's presenter query come before
// anything of their step changes: there a throw drops the step whole.

enum class Thrown { gameFailure, outOfMemory };

const char* thrownName(Thrown thrown) { return thrown == Thrown::gameFailure ? "the game's" : "std::bad_alloc"; }

void PrintTo(Thrown thrown, std::ostream* os) { *os << thrownName(thrown); }

bool aThrowChangesNothing(const std::string& callback) { return callback == "willShow" || callback == "presenter"; }

// What the SDK did that others see.
struct Effects {
  std::vector<std::string> fetched;
  std::vector<std::string> opened;
  std::vector<AdAttribution::Call::Kind> viewThrough;
  AdState state = AdState::idle;
  bool presented = false;

  bool operator==(const Effects&) const = default;
};

void PrintTo(const Effects& effects, std::ostream* os) {
  *os << "fetched " << ::testing::PrintToString(effects.fetched) << ", opened "
      << ::testing::PrintToString(effects.opened) << ", " << effects.viewThrough.size() << " view-through calls ("
      << std::count(effects.viewThrough.begin(), effects.viewThrough.end(),
                    AdAttribution::Call::Kind::startImpression)
      << " starts), state " << rawValue(effects.state) << (effects.presented ? ", a screen presented" : "");
}

template <class Run>
Effects effectsOf(Run& run) {
  return Effects{run.env.requestedURLs(), run.env.openedURLTexts(), attributionCalls(), run.unit->state(),
                 run.env.rootViewController()->presentedViewController() != nullptr};
}

// Plays `scenario` once without a throw, then once for each of its
// callbacks with the host throwing `thrown` from it.
template <class Run>
void throwFromEachCallback(const Scenario& scenario, Thrown thrown) {
  Effects whole;
  {
    Host host;
    Run run(host);
    run.play(scenario);
    ASSERT_EQ(host.events, callbacksOf(scenario));
    whole = effectsOf(run);
  }
  for (const Heard& trigger : scenario.heard) {
    SCOPED_TRACE(std::string(thrownName(thrown)) + " from " + trigger.callback);
    const bool changesNothing = aThrowChangesNothing(trigger.callback);
    // The SDK's effects as the host's callback found them.
    Effects found;
    if (changesNothing) {
      Host host;
      Run run(host);
      host.trigger = trigger.callback;
      host.call = [&] { found = effectsOf(run); };
      run.play(scenario);
    }
    Host host;
    Run run(host);
    host.trigger = trigger.callback;
    host.call = [thrown] {
      if (thrown == Thrown::gameFailure) throw GameFailure();
      throw std::bad_alloc();
    };
    run.play(scenario);
    EXPECT_EQ(host.reached, 1);
    EXPECT_EQ(host.events, changesNothing ? upTo(scenario, trigger.callback) : callbacksOf(scenario));
    EXPECT_EQ(effectsOf(run), changesNothing ? found : whole);
  }
}

class HostThrowsTest : public ::testing::TestWithParam<std::tuple<Scenario, Thrown>> {};

std::string throwsCaseName(const ::testing::TestParamInfo<std::tuple<Scenario, Thrown>>& info) {
  std::string name = std::get<0>(info.param).name + " " +
                     (std::get<1>(info.param) == Thrown::gameFailure ? "game" : "memory");
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

class InterstitialHostThrowsTest : public HostThrowsTest {};

TEST_P(InterstitialHostThrowsTest, LeaveTheSDKsStepsWholeAndReachTheHost) {
  throwFromEachCallback<InterstitialRun>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Callbacks, InterstitialHostThrowsTest,
                         ::testing::Combine(::testing::Values(kWholeShow, kClickedOutShow, kVideoShow,
                                                              kEndScreenClick, kRefusedPresenter, kDisplayTimeOut),
                                            ::testing::Values(Thrown::gameFailure, Thrown::outOfMemory)),
                         throwsCaseName);

class BannerHostThrowsTest : public HostThrowsTest {};

TEST_P(BannerHostThrowsTest, LeaveTheSDKsStepsWholeAndReachTheHost) {
  throwFromEachCallback<BannerRun>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Callbacks, BannerHostThrowsTest,
                         ::testing::Combine(::testing::Values(kSeenAndClicked, kClickedOut, kExpired),
                                            ::testing::Values(Thrown::gameFailure, Thrown::outOfMemory)),
                         throwsCaseName);

class NativeHostThrowsTest : public HostThrowsTest {};

TEST_P(NativeHostThrowsTest, LeaveTheSDKsStepsWholeAndReachTheHost) {
  throwFromEachCallback<NativeRun>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Callbacks, NativeHostThrowsTest,
                         ::testing::Combine(::testing::Values(kSeenAndClicked, kClickedOut, kExpired),
                                            ::testing::Values(Thrown::gameFailure, Thrown::outOfMemory)),
                         throwsCaseName);

// ---------------------------------------------------------------------------
// The host's own code in the ad's transitions.

// Whether `call` threw what `thrown` names.
template <class Call>
bool throwsAs(Thrown thrown, Call&& call) {
  try {
    call();
  } catch (const GameFailure&) {
    return thrown == Thrown::gameFailure;
  } catch (const std::bad_alloc&) {
    return thrown == Thrown::outOfMemory;
  }
  return false;
}

// A screen of the host's whose viewWillDisappear throws.
class ThrowingScreen final : public ViewController {
 public:
  explicit ThrowingScreen(Thrown thrown) : thrown_(thrown) {}
  void viewWillDisappear(bool) override {
    if (thrown_ == Thrown::gameFailure) throw GameFailure();
    throw std::bad_alloc();
  }

 private:
  const Thrown thrown_;
};

// Who takes the ad down with a throwing screen of the host's in the
// dismissal: the page asks to close under a screen over the ad, or the host
// dismisses its root, which presents the ad with the screen over it, or the
// screen with the ad over it.
enum class ScreenCase { pageClosesUnderIt, hostDismissesUnderIt, hostDismissesItUnderTheAd };

const char* screenCaseName(ScreenCase screenCase) {
  constexpr const char* kNames[] = {"the page closes under it", "the host dismisses under it",
                                    "the host dismisses it under the ad"};
  return kNames[static_cast<int>(screenCase)];
}

void PrintTo(ScreenCase screenCase, std::ostream* os) { *os << screenCaseName(screenCase); }

class ThrowingHostScreenTest : public InterstitialFixture,
                               public ::testing::WithParamInterface<std::tuple<ScreenCase, Thrown>> {};

// An HTML ad whose page never loads (its display time-out runs) and whose
// App Store overlay is up: the close's steps run whole, and the screen's
// exception reaches the host once, out of the step that took the ad down.
TEST_P(ThrowingHostScreenTest, LeavesTheCloseWholeAndTheExceptionReachesTheHost) {
  const ScreenCase screenCase = std::get<0>(GetParam());
  const Thrown thrown = std::get<1>(GetParam());
  const auto screen = std::make_shared<ThrowingScreen>(thrown);
  load(htmlResponse(), /*holdPage=*/true);
  if (screenCase == ScreenCase::hostDismissesItUnderTheAd) {
    ASSERT_TRUE(env.rootViewController()->present(screen, false));
    env.runUntilIdle();
    unit->showAdWith(*screen);
    env.runUntilIdle();
  } else {
    show();
  }
  pageSends({{"command", "presentStoreOverlayView"}});
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  ASSERT_NE(StoreOverlay::presentedIn(*scene), nullptr);
  ASSERT_TRUE(controller().loadTimeoutTimer()->isPending());
  if (screenCase != ScreenCase::hostDismissesItUnderTheAd) {
    ASSERT_TRUE(controller().present(screen, false));
    env.runUntilIdle();
  }
  const std::shared_ptr<HTMLInterstitialViewController> ad =
      std::static_pointer_cast<HTMLInterstitialViewController>(unit->controller());
  ScopedLogCapture capture(sdkLog());

  EXPECT_TRUE(throwsAs(thrown, [&] {
    if (screenCase == ScreenCase::pageClosesUnderIt) {
      pageSends({{"command", "close"}});
    } else {
      env.rootViewController()->dismiss(false);
    }
  }));
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide"}));
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), nullptr);
  EXPECT_FALSE(ad->loadTimeoutTimer()->isPending());
  EXPECT_EQ(ad->phase(), FullScreenAdViewController::Phase::closing);
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didHide"}));
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(screen->view()->superview(), nullptr);
  EXPECT_EQ(unit->state(), AdState::completed);
  env.advance(30s);
  EXPECT_EQ(events, (Events{"willShow", "didShow", "willHide", "didHide"}));
  EXPECT_FALSE(contains(capture.messages(), "A view controller's call of the SDK"));
}

std::string screenCaseTestName(const ::testing::TestParamInfo<std::tuple<ScreenCase, Thrown>>& info) {
  std::string name = std::string(screenCaseName(std::get<0>(info.param))) + " " +
                     (std::get<1>(info.param) == Thrown::gameFailure ? "game" : "memory");
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Screens, ThrowingHostScreenTest,
                         ::testing::Combine(::testing::Values(ScreenCase::pageClosesUnderIt,
                                                              ScreenCase::hostDismissesUnderIt,
                                                              ScreenCase::hostDismissesItUnderTheAd),
                                            ::testing::Values(Thrown::gameFailure, Thrown::outOfMemory)),
                         screenCaseTestName);

// The host dismisses the ad from its root with a completion of its own: the
// completion is the host's, and its std::bad_alloc leaves the run loop to the
// host.
TEST_F(InterstitialFixture, AHostsCompletionOfTheAdsDismissalThrowsToTheHost) {
  loadAndShow();
  ScopedLogCapture capture(sdkLog());
  bool completed = false;
  env.rootViewController()->dismiss(false, [&] {
    completed = true;
    throw std::bad_alloc();
  });
  EXPECT_THROW(env.runUntilIdle(), std::bad_alloc);
  EXPECT_TRUE(completed);
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_FALSE(contains(capture.messages(), "A view controller's call of the SDK"));
}

// ---------------------------------------------------------------------------
// The host's own dismissal of the ad's screen, as a game whose pause logic
// dismisses whatever its root presents: from its root, animated or not, from
// outside any callback or from inside did-show, the impression or a click.
// The ad closes as its close does: will-hide, then did-hide when the
// dismissal ends, once each; nothing is left presented, the App Store
// overlay is down, no clock of the ad runs on (in a controller the host still
// holds: no display time-out, reward, countdown, stall check or overlay
// tracker later), the unit is completed and let go, a later show is refused
// as not ready, and a video's close is not tracked (its close button alone
// tracks one).

enum class Creative { html, pageThatNeverLoads, vast, unified };

struct HostDismissal {
  Creative creative;
  // The callback the host dismisses from; empty: outside any.
  std::string trigger;
  Events heard;
};

const char* creativeName(Creative creative) {
  constexpr const char* kNames[] = {"HTML", "never loaded", "VAST", "unified"};
  return kNames[static_cast<int>(creative)];
}

void PrintTo(const HostDismissal& dismissal, std::ostream* os) {
  *os << creativeName(dismissal.creative) << " from "
      << (dismissal.trigger.empty() ? "outside" : dismissal.trigger);
}

const std::vector<HostDismissal> kHostDismissals = {
    {Creative::html, "", {"willShow", "impression", "didShow", "willHide", "didHide"}},
    {Creative::html, "didShow", {"willShow", "impression", "didShow", "willHide", "didHide"}},
    // The impression comes before did-show, which the end of the
    // presentation still brings, as for an ad closed while it comes up.
    {Creative::html, "impression", {"willShow", "impression", "willHide", "didShow", "didHide"}},
    {Creative::html, "didClick", {"willShow", "impression", "didShow", "didClick", "willHide", "didHide"}},
    {Creative::pageThatNeverLoads, "", {"willShow", "didShow", "willHide", "didHide"}},
    {Creative::pageThatNeverLoads, "didShow", {"willShow", "didShow", "willHide", "didHide"}},
    {Creative::vast, "", {"willShow", "impression", "didShow", "willHide", "didHide"}},
    {Creative::vast, "didShow", {"willShow", "impression", "didShow", "willHide", "didHide"}},
    {Creative::vast, "impression", {"willShow", "impression", "willHide", "didShow", "didHide"}},
    {Creative::vast, "didClick", {"willShow", "impression", "didShow", "didClick", "willHide", "didHide"}},
    {Creative::unified, "", {"willShow", "didShow", "impression", "willHide", "didHide"}},
    {Creative::unified, "didShow", {"willShow", "didShow", "willHide", "didHide"}},
    {Creative::unified, "impression", {"willShow", "didShow", "impression", "willHide", "didHide"}},
    {Creative::unified, "didClick", {"willShow", "didShow", "impression", "didClick", "willHide", "didHide"}},
};

constexpr const char* kOverlayTracker = "https://tracking.example/overlay";

// An interstitial of each kind of creative on screen, and what the user and
// its page do to it.
class CreativeFixture : public InterstitialFixture {
 protected:
  // Loads the ad of `creative`, rewarded after 10 s with a 5-second skip
  // delay, ready to start with its screen (but the page that never loads).
  void loadReady(Creative creative) {
    Tolvar_AdResponse response = creative == Creative::vast      ? vastResponse()
                                 : creative == Creative::unified ? unifiedResponse()
                                                                 : htmlResponse();
    response = withSkipDelay(response, 5);
    response.setReward(rewardAfter(10));
    load(response, /*holdPage=*/creative == Creative::pageThatNeverLoads);
    if (creative == Creative::vast) {
      auto& video = controllerAs<VASTInterstitialViewController>();
      video.playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(20, 600));
      video.playerView()->layer().setVideoRect(Rect(0, 312, 390, 219.375));
      video.playerView()->layer().setReadyForDisplay(true);
    }
    if (creative == Creative::unified) pageEvent("loaded");
    env.runUntilIdle();
    events.clear();
  }

  void pageEvent(std::string event) {
    pageSends({{"command", "quorvelTrackWrapperEvent"}, {"event", std::move(event)}});
  }

  // The page's App Store overlay, up, with an event tracker whose clock runs
  // once the ad has started.
  void overlayUp() {
    pageSends({{"command", "prepareStoreOverlayView"},
               {"dismissible", true},
               {"position", "bottom"},
               {"skParams", DynamicValue::Dictionary{}},
               {"eventTrackers", DynamicValue::List{kOverlayTracker}}});
    pageSends({{"command", "presentStoreOverlayView"}});
    const std::shared_ptr<StoreOverlay> overlay = StoreOverlay::presentedIn(*env.window()->windowScene());
    ASSERT_NE(overlay, nullptr);
    overlay->sendWillStartPresentation();
    overlay->sendDidFinishPresentation();
  }

  // The user clicks the ad into its App Store sheet: the page's link, or
  // the video's call to action.
  void click(Creative creative, FullScreenAdViewController& ad) {
    if (creative == Creative::vast) {
      ASSERT_TRUE(env.tap(*static_cast<VASTInterstitialViewController&>(ad).ctaView()));
      return;
    }
    ASSERT_TRUE(env.tap(ad.contentView()));
    pageSends({{"command", "open"}, {"url", kClickURL}});
  }

  // The clocks of `ad` that are running, or paused too.
  static int clocksPending(FullScreenAdViewController& ad, bool pausedToo = true) {
    std::vector<std::shared_ptr<PausableTimer>> clocks = {ad.loadTimeoutTimer()};
    if (const auto* withCorner = dynamic_cast<InterstitialViewController*>(&ad)) {
      clocks.push_back(withCorner->countdownTimer());
      clocks.push_back(withCorner->rewardTimer());
    }
    if (const auto* video = dynamic_cast<VASTInterstitialViewController*>(&ad)) {
      clocks.push_back(video->videoTimeoutTimer());
    }
    if (ad.storeOverlay()) clocks.push_back(ad.storeOverlay()->skOverlayClickTimer());
    return static_cast<int>(std::count_if(clocks.begin(), clocks.end(), [pausedToo](const auto& clock) {
      return clock && (pausedToo ? clock->isPending() : clock->isRunning());
    }));
  }
};

class HostDismissalTest : public CreativeFixture,
                          public ::testing::WithParamInterface<std::tuple<HostDismissal, bool>> {};

TEST_P(HostDismissalTest, ClosesTheAdAsItsCloseDoes) {
  const HostDismissal& dismissal = std::get<0>(GetParam());
  const bool animated = std::get<1>(GetParam());
  loadReady(dismissal.creative);
  // Held as a host may hold what its root presents.
  const auto ad = std::dynamic_pointer_cast<FullScreenAdViewController>(unit->controller());
  ASSERT_NE(ad, nullptr);
  int dismissals = 0;
  const auto dismiss = [&] {
    ++dismissals;
    env.rootViewController()->dismiss(animated);
  };
  host->onEvent = [&](const std::string& event) {
    if (event == dismissal.trigger) dismiss();
  };
  show();
  if (ad->phase() == FullScreenAdViewController::Phase::showing) {
    overlayUp();
    if (dismissal.creative == Creative::unified) pageEvent("impression");
    if (dismissal.trigger == "didClick") click(dismissal.creative, *ad);
    if (dismissal.trigger.empty()) {
      // Every clock of the ad runs: the display time-out, or the countdown,
      // the reward (the video's stall check) and the overlay's tracker. (A
      // reward clock waits, paused, for the start of an ad that never
      // loads.)
      const int clocks = dismissal.creative == Creative::vast ? 4 : dismissal.creative == Creative::html ? 3 : 1;
      EXPECT_EQ(clocksPending(*ad, /*pausedToo=*/false), clocks);
      dismiss();
    }
  }
  env.runUntilIdle();

  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(events, dismissal.heard);
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(ad->view()->superview(), nullptr);
  EXPECT_EQ(StoreOverlay::presentedIn(*env.window()->windowScene()), nullptr);
  EXPECT_EQ(ad->phase(), FullScreenAdViewController::Phase::closed);
  EXPECT_EQ(clocksPending(*ad), 0);
  EXPECT_EQ(unit->state(), AdState::completed);
  EXPECT_EQ(unit->controller(), nullptr);
  // Past the display time-out, the reward, the countdown and the sheet's
  // fall-back: nothing more.
  env.advance(30s);
  EXPECT_EQ(events, dismissal.heard);
  const std::vector<std::string> requested = env.requestedURLs();
  EXPECT_EQ(std::count(requested.begin(), requested.end(), kOverlayTracker), 0);
  EXPECT_EQ(std::count(requested.begin(), requested.end(), vastTrackingURL("close")), 0);
  EXPECT_TRUE(env.openedURLs().empty());

  takeErrors();
  unit->showAdWith(*env.rootViewController());
  env.runUntilIdle();
  EXPECT_EQ(events, dismissal.heard);
  EXPECT_EQ(takeErrors(), std::vector<std::string>{"showInterstitialCalledBeforeReady \"state was completed\""});
  // The ad the host still holds no longer holds its unit.
  const std::weak_ptr<InterstitialAdUnit> made = unit;
  unit.reset();
  EXPECT_TRUE(made.expired());
}

std::string hostDismissalTestName(const ::testing::TestParamInfo<std::tuple<HostDismissal, bool>>& info) {
  std::string name =
      ::testing::PrintToString(std::get<0>(info.param)) + (std::get<1>(info.param) ? " animated" : " at once");
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Dismissals, HostDismissalTest,
                         ::testing::Combine(::testing::ValuesIn(kHostDismissals), ::testing::Bool()),
                         hostDismissalTestName);

// The host's dismissal and the ad's own close, one during the other (the
// host dismisses from the close's will-hide, or the user taps the close
// button and the page asks to close while the host's dismissal is under
// way): one will-hide, one did-hide, and no overlay that the page asks for
// meanwhile.
TEST_F(InterstitialFixture, AHostsDismissalAndTheAdsCloseTogetherCloseItOnce) {
  for (const bool hostFirst : {false, true}) {
    SCOPED_TRACE(hostFirst ? "the host first" : "the ad first");
    unit = makeUnit();
    loadAndShow();
    const auto ad = std::dynamic_pointer_cast<HTMLInterstitialViewController>(unit->controller());
    ASSERT_NE(ad, nullptr);
    if (hostFirst) {
      env.rootViewController()->dismiss(false);
      // The user's tap and the page's requests come while the ad's screen
      // is still going: none of them acts, nor brings an overlay up.
      EXPECT_TRUE(env.tap(*ad->closeView()));
      pageSends({{"command", "close"}});
      pageSends({{"command", "presentStoreOverlayView"}});
      EXPECT_EQ(StoreOverlay::presentedIn(*env.window()->windowScene()), nullptr);
    } else {
      host->onEvent = [&](const std::string& event) {
        if (event == "willHide") env.rootViewController()->dismiss(true);
      };
      ASSERT_TRUE(env.tap(*ad->closeView()));
    }
    env.runUntilIdle();
    host->onEvent = nullptr;
    EXPECT_EQ(events, (Events{"willHide", "didHide"}));
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(unit->state(), AdState::completed);
    events.clear();
  }
}

// A game that dismisses its screen and, in the same turn, shows the ad over
// it: the ad goes with that screen's dismissal, which it heard nothing of
// as it came up, with its will-hide and did-hide (and no did-show once
// hidden).
TEST_F(InterstitialFixture, AnAdShownOverAScreenOnItsWayOutGoesWithIt) {
  load();
  const auto gameScreen = std::make_shared<ViewController>();
  ASSERT_TRUE(env.rootViewController()->present(gameScreen, false));
  env.runUntilIdle();
  env.rootViewController()->dismiss(false);
  unit->showAdWith(*gameScreen);
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"willShow", "willHide", "didHide"}));
  EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(unit->state(), AdState::completed);
  EXPECT_EQ(unit->controller(), nullptr);
}


// ---------------------------------------------------------------------------
// The host's own dismissal of what an ad presents: the App Store sheet of a
// click (over an interstitial, or over the host's screen for a banner or a
// native ad) and a rewarded ad's warning. However the host dismisses it, it
// ends as the user's close ends it: a banner's or native ad's host hears
// modal will-hide and did-hide once, the ad under it goes on where it stood
// (its countdown and reward clock, its video, a banner's page), the sheet's
// fall-back does nothing, and a later click brings the sheet up again; a
// warning that someone else dismisses counts as kept watching. An ad that
// closes takes what it presents with it, and a host's dismissal of that
// then changes nothing.

// How the host dismisses the topmost screen (the sheet or the warning).
enum class Dismisser {
  // From its presenter, as a helper that walks presentedViewController() to
  // the top does; for an interstitial, the dismiss of the ad that presents it.
  itsPresenter,
  // The screen's own dismiss.
  itself,
  // The dismiss of the host's screen under the sheet's presenter (a banner's
  // or native ad's sheet over a screen of the game's).
  aScreenBelow,
};

const char* dismisserName(Dismisser dismisser) {
  constexpr const char* kNames[] = {"its presenter", "itself", "a screen below"};
  return kNames[static_cast<int>(dismisser)];
}

// The topmost screen over `root`, dismissed as `dismisser` says.
void dismissTheTopmost(ViewController& root, Dismisser dismisser, bool animated) {
  std::shared_ptr<ViewController> top = root.shared_from_this();
  while (top->presentedViewController()) top = top->presentedViewController();
  switch (dismisser) {
    case Dismisser::itsPresenter:
      top->presentingViewController()->dismiss(animated);
      return;
    case Dismisser::itself:
      top->dismiss(animated);
      return;
    case Dismisser::aScreenBelow:
      root.dismiss(animated);
      return;
  }
}

// What covers an interstitial: the App Store sheet of a click, or the
// warning of a close before the reward (HTML ads and videos rewarded after
// 10 s with a 5-second skip delay, unified pages rewarded by the page).
enum class Cover { sheet, warning };

struct CoverCase {
  Creative creative;
  Cover cover;
  Dismisser dismisser;
  // The sheet dismissed from inside did-click (still coming up); otherwise
  // from outside any callback, 2 s after the cover came up.
  bool fromTheClick;
};

void PrintTo(const CoverCase& coverCase, std::ostream* os) {
  *os << creativeName(coverCase.creative) << (coverCase.cover == Cover::sheet ? " sheet" : " warning")
      << " by " << dismisserName(coverCase.dismisser) << (coverCase.fromTheClick ? " from the click" : "");
}

class HostDismissesTheCoverTest : public CreativeFixture,
                                  public ::testing::WithParamInterface<std::tuple<CoverCase, bool>> {
 protected:
  // The user brings the cover up: a click, or a close request.
  void bringUp(const CoverCase& coverCase, FullScreenAdViewController& ad) {
    if (coverCase.cover == Cover::sheet) {
      click(coverCase.creative, ad);
    } else {
      pageSends({{"command", "close"}});
    }
    env.runUntilIdle();
  }

  // The page's last word on its viewability since the last look.
  std::optional<std::string> lastViewability() {
    std::optional<std::string> last;
    for (const std::string& call : takePageCalls()) {
      if (const std::optional<std::string> viewability = viewabilityOf(call)) last = viewability;
    }
    return last;
  }
};

TEST_P(HostDismissesTheCoverTest, TheAdGoesOnWhereItStoodAndTheCoverComesAgain) {
  const CoverCase& coverCase = std::get<0>(GetParam());
  const bool animated = std::get<1>(GetParam());
  loadReady(coverCase.creative);
  const auto ad = std::dynamic_pointer_cast<FullScreenAdViewController>(unit->controller());
  ASSERT_NE(ad, nullptr);
  auto* video = dynamic_cast<VASTInterstitialViewController*>(ad.get());
  const auto playing = [&] {
    return video->playerView()->player()->timeControlStatus() == Player::TimeControlStatus::playing;
  };
  const auto covered = [&] {
    return coverCase.cover == Cover::sheet
               ? std::dynamic_pointer_cast<ProductSheet>(ad->presentedViewController()) != nullptr
               : std::dynamic_pointer_cast<AlertController>(ad->presentedViewController()) != nullptr;
  };
  show();
  env.advance(1s);
  events.clear();
  int dismissals = 0;
  const auto dismiss = [&] {
    ++dismissals;
    dismissTheTopmost(*env.rootViewController(), coverCase.dismisser, animated);
  };
  host->onEvent = [&](const std::string& event) {
    if (coverCase.fromTheClick && event == "didClick") dismiss();
  };
  bringUp(coverCase, *ad);
  if (!coverCase.fromTheClick) {
    ASSERT_TRUE(covered());
    env.advance(2s);
    EXPECT_TRUE(ad->isPaused());
    if (video) {
      EXPECT_FALSE(playing());
    }
    dismiss();
    env.runUntilIdle();
  }
  host->onEvent = nullptr;

  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(ad->presentedViewController(), nullptr);
  EXPECT_EQ(ad->phase(), FullScreenAdViewController::Phase::showing);
  EXPECT_FALSE(ad->isPaused());
  if (video) {
    EXPECT_TRUE(playing());
  } else {
    EXPECT_EQ(lastViewability(), "viewable");
  }
  EXPECT_EQ(events, coverCase.cover == Cover::sheet ? Events{"didClick"} : Events{});
  events.clear();
  // The countdown had 4 s left and the reward 9 s: neither ran under the
  // cover, both run now; the sheet's fall-back opens nothing.
  const auto withCorner = std::dynamic_pointer_cast<InterstitialViewController>(ad);
  if (withCorner) {
    env.advance(3900ms);
    EXPECT_TRUE(withCorner->closeView()->isHidden());
    env.advance(200ms);
    EXPECT_FALSE(withCorner->closeView()->isHidden());
    env.advance(4800ms);
  } else {
    env.advance(ClickHandler::kFallbackDelay);
  }
  EXPECT_EQ(events, Events{});
  EXPECT_TRUE(env.openedURLs().empty());

  // The cover comes up again (the reward 200 ms away), and the ad stands
  // still under it.
  bringUp(coverCase, *ad);
  ASSERT_TRUE(covered());
  EXPECT_TRUE(ad->isPaused());
  env.advance(1s);
  EXPECT_EQ(events, coverCase.cover == Cover::sheet ? Events{"didClick"} : Events{});
  ad->presentedViewController()->dismiss(false);
  env.runUntilIdle();
  if (withCorner) {
    env.advance(200ms);
    EXPECT_EQ(events.back(), "willReward");
  }
}

std::string coverTestName(const ::testing::TestParamInfo<std::tuple<CoverCase, bool>>& info) {
  std::string name =
      ::testing::PrintToString(std::get<0>(info.param)) + (std::get<1>(info.param) ? " animated" : " at once");
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Covers, HostDismissesTheCoverTest,
    ::testing::Combine(::testing::Values(CoverCase{Creative::html, Cover::sheet, Dismisser::itsPresenter, false},
                                         CoverCase{Creative::html, Cover::sheet, Dismisser::itself, false},
                                         CoverCase{Creative::html, Cover::sheet, Dismisser::itsPresenter, true},
                                         CoverCase{Creative::vast, Cover::sheet, Dismisser::itsPresenter, false},
                                         CoverCase{Creative::vast, Cover::sheet, Dismisser::itself, true},
                                         CoverCase{Creative::html, Cover::warning, Dismisser::itsPresenter, false},
                                         CoverCase{Creative::html, Cover::warning, Dismisser::itself, false},
                                         CoverCase{Creative::unified, Cover::warning, Dismisser::itsPresenter, false},
                                         CoverCase{Creative::unified, Cover::warning, Dismisser::itself, false}),
                       ::testing::Bool()),
    coverTestName);

// A banner's or native ad's sheet, over the host's root or over a screen of
// the game's.
struct ModalSheetCase {
  bool native;
  Dismisser dismisser;
  // From inside modal did-show; otherwise from outside any callback.
  bool fromDidShow;
};

void PrintTo(const ModalSheetCase& sheetCase, std::ostream* os) {
  *os << (sheetCase.native ? "native" : "banner") << " by " << dismisserName(sheetCase.dismisser)
      << (sheetCase.fromDidShow ? " from did-show" : " from outside");
}

// The banner's page's last word on its viewability ("viewable", "not
// viewable"); none before any.
std::optional<std::string> lastViewability(const BannerRun& run) {
  const auto view = std::dynamic_pointer_cast<BannerHTMLView>(run.listener->view);
  std::optional<std::string> last;
  for (const std::string& call : pageCalls(static_cast<HeadlessWebView&>(*view->htmlView()->webView()))) {
    if (const std::optional<std::string> viewability = viewabilityOf(call)) last = viewability;
  }
  return last;
}

// Loads, sees and clicks the ad of `Run` (BannerRun, NativeRun) into its
// sheet, over `presenter`, the host dismissing it as `sheetCase` says.
template <class Run>
void dismissTheModalSheet(const ModalSheetCase& sheetCase, bool animated) {
  Host host;
  Run run(host);
  const auto gameScreen = std::make_shared<ViewController>();
  // The ad in the game's screen, which the sheet comes up over.
  if (sheetCase.dismisser == Dismisser::aScreenBelow) {
    ASSERT_TRUE(run.env.rootViewController()->present(gameScreen, false));
    gameScreen->view()->addSubview(run.container);
    run.listener->presenter = gameScreen;
  }
  run.unit->requestAd(payloadOf(sheetCase.native ? nativeResponse() : bannerResponse()));
  run.settle();
  if constexpr (std::is_same_v<Run, NativeRun>) {
    run.unit->setViewAdapter(run.views);
    run.unit->prepareWithViewAdapter(*run.views);
  }
  run.advance(VisibilityTracker::kInterval);
  host.events.clear();
  host.trigger = sheetCase.fromDidShow ? "modalDidShow" : "";
  host.call = [&] { dismissTheTopmost(*run.env.rootViewController(), sheetCase.dismisser, animated); };
  run.click();
  if (!sheetCase.fromDidShow) {
    run.advance(1s);
    if constexpr (std::is_same_v<Run, BannerRun>) {
      EXPECT_EQ(lastViewability(run), "not viewable");
    }
    host.call();
    run.settle();
  }
  const Events clickedAndDismissed{"presenter",    "modalWillShow", "didClick",
                                   "modalDidShow", "modalWillHide", "modalDidHide"};
  EXPECT_EQ(host.events, clickedAndDismissed);
  EXPECT_EQ(run.env.rootViewController()->presentedViewController(), nullptr);
  if constexpr (std::is_same_v<Run, BannerRun>) {
    EXPECT_EQ(lastViewability(run), "viewable");
  }
  // The fall-back opens nothing.
  run.advance(ClickHandler::kFallbackDelay);
  EXPECT_EQ(host.events, clickedAndDismissed);
  EXPECT_TRUE(run.env.openedURLs().empty());

  // A later click brings the sheet up again (over the root, where the ad is
  // now).
  host.events.clear();
  run.env.rootViewController()->view()->addSubview(run.container);
  run.listener->presenter = run.env.rootViewController();
  run.click();
  EXPECT_EQ(host.events, (Events{"presenter", "modalWillShow", "didClick", "modalDidShow"}));
  EXPECT_NE(std::dynamic_pointer_cast<ProductSheet>(run.env.rootViewController()->presentedViewController()),
            nullptr);
}

class HostDismissesTheModalSheetTest
    : public ::testing::TestWithParam<std::tuple<ModalSheetCase, bool>> {};

TEST_P(HostDismissesTheModalSheetTest, ItsHostHearsItGoOnceAndClicksAgain) {
  const ModalSheetCase& sheetCase = std::get<0>(GetParam());
  if (sheetCase.native) {
    dismissTheModalSheet<NativeRun>(sheetCase, std::get<1>(GetParam()));
  } else {
    dismissTheModalSheet<BannerRun>(sheetCase, std::get<1>(GetParam()));
  }
}

std::string modalSheetTestName(const ::testing::TestParamInfo<std::tuple<ModalSheetCase, bool>>& info) {
  std::string name =
      ::testing::PrintToString(std::get<0>(info.param)) + (std::get<1>(info.param) ? " animated" : " at once");
  std::replace(name.begin(), name.end(), ' ', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sheets, HostDismissesTheModalSheetTest,
                         ::testing::Combine(::testing::Values(ModalSheetCase{false, Dismisser::itsPresenter, false},
                                                              ModalSheetCase{false, Dismisser::itself, true},
                                                              ModalSheetCase{false, Dismisser::aScreenBelow, false},
                                                              ModalSheetCase{false, Dismisser::itsPresenter, true},
                                                              ModalSheetCase{true, Dismisser::itsPresenter, false},
                                                              ModalSheetCase{true, Dismisser::itself, true},
                                                              ModalSheetCase{true, Dismisser::aScreenBelow, true}),
                                            ::testing::Bool()),
                         modalSheetTestName);

// The host dismisses an interstitial's sheet while the ad closes under it
// (from inside the ad's will-hide), or once it has closed: nothing more
// comes, and nothing is left presented.
TEST_F(CreativeFixture, AHostDismissingTheSheetOfAClosingOrClosedAdChangesNothing) {
  for (const std::string trigger : {"willHide", "didHide"}) {
    SCOPED_TRACE("from " + trigger);
    unit = makeUnit();
    load();
    const auto ad = std::dynamic_pointer_cast<InterstitialViewController>(unit->controller());
    show();
    click(Creative::html, *ad);
    env.runUntilIdle();
    const auto sheet = std::dynamic_pointer_cast<ProductSheet>(ad->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    events.clear();
    host->onEvent = [&](const std::string& event) {
      if (event == trigger) sheet->dismiss(false);
    };
    pageSends({{"command", "close"}});
    env.runUntilIdle();
    host->onEvent = nullptr;
    EXPECT_EQ(events, (Events{"willHide", "didHide"}));
    EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(ad->phase(), FullScreenAdViewController::Phase::closed);
    env.advance(15s);
    EXPECT_EQ(events, (Events{"willHide", "didHide"}));
    EXPECT_TRUE(env.openedURLs().empty());
  }
}

// The user's answer to the warning and the host's dismissal of it together:
// whichever comes first decides, once. The user's close first: the ad
// closes (will-hide, did-hide) with no reward; the user's keep watching
// first: the ad resumes once; the host first: the user's press is refused
// and the ad resumes.
TEST_F(CreativeFixture, TheUsersAnswerAndTheHostsDismissalOfTheWarningDecideOnce) {
  struct Case {
    std::string name;
    std::optional<std::string> userFirst;
    Events heard;
    int resumes;
  };
  const std::vector<Case> cases = {
      {"the user closes", "Close ad", {"willHide", "didHide"}, 0},
      {"the user keeps watching", "Keep watching", {"willReward"}, 1},
      {"the host first", std::nullopt, {"willReward"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit = makeUnit();
    loadReady(Creative::html);
    const auto ad = std::dynamic_pointer_cast<InterstitialViewController>(unit->controller());
    show();
    events.clear();
    pageSends({{"command", "close"}});
    env.runUntilIdle();
    const auto alert = std::dynamic_pointer_cast<AlertController>(ad->presentedViewController());
    ASSERT_NE(alert, nullptr);
    ScopedLogCapture capture(sdkLog());

    if (c.userFirst) {
      ASSERT_TRUE(alert->pressAction(*c.userFirst));
      ad->dismiss(true);
    } else {
      ad->dismiss(true);
      EXPECT_FALSE(alert->pressAction("Close ad"));
    }
    env.runUntilIdle();
    env.advance(10s);
    EXPECT_EQ(events, c.heard);
    const std::vector<std::string> lines = capture.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Resuming interstitial"), c.resumes);
    if (!c.heard.empty() && c.heard.back() == "didHide") {
      EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    } else {
      EXPECT_EQ(ad->presentedViewController(), nullptr);
      EXPECT_FALSE(ad->isPaused());
      env.rootViewController()->dismiss(false);
      env.runUntilIdle();
    }
  }
}

}  // namespace
}  // namespace QuorvelAds::testing
