// A click on a loaded ad that brings up the advertised app's App Store sheet,
// and the sheet's end (the user's close control, or the fall-back when the
// product does not load within 5 seconds), swept for memory that runs out:
// each allocation of the main thread fails in turn, once and from then on,
// in the click (until the sheet is up) or in the sheet's end. Memory then
// comes back, the loop runs what is left, and the test plays the user's
// close of the sheet if it is still up. Every run shows, for a banner, a
// native ad and an interstitial: as the host hears it, every modal
// will-show followed by its did-show, will-hide and exactly one did-hide,
// and none of these without a will-show; the sheet not left up; an
// interstitial paused while its sheet is up and only then (resumed by the
// sheet's end as often as the sheet paused it), its close button showing
// once its skip delay has run; and a next click whose sheet comes up whole
// and closes. The click whole or not at all: did-click once for a click
// whose sheet came up or whose URL opened instead, and none for one dropped;
// will-leave once for each URL opened, and never for one that did not open;
// the click URL requested once with its sheet (or the request named as
// dropped), never without it.
//
// The same for a click on an ad without an App Store item, which opens its
// URL: dropped whole, unheard and unopened, or did-click and will-leave once
// each with the URL opened once, and, for a native ad, its click-tracking
// URL requested once, whatever memory did at the click (its request is made
// with the ad: one that memory held back goes once memory is back).
//
// And the click handler's failure points that once broke, one by one.
// Time is virtual; no product ever loads, so that the sheet's fall-back
// stays in play and no load time reaches the shared reporter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/Label.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/banner/BannerHTMLView.h"
#include "QuorvelAds/presentation/fullscreen/InterstitialViewController.h"
#include "QuorvelAds/services/ClickHandler.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "units/ArmedRun.h"
#include "units/HostsThatNote.h"
#include "units/InterstitialFixtures.h"
#include "units/TrackedOrNamed.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::AllocationFailure;
using testing::ArmedRun;
using testing::Heard;
using Kind = testing::UnitKind;

constexpr long kMostRuns = 40000;
// The native ad's click-tracking URL.
constexpr const char* kNativeClickTracker = "https://tracking.example/click/native";

// The modal callbacks `heard` holds, in order.
std::vector<std::string_view> modalCallbacks(const Heard& heard) {
  std::vector<std::string_view> modal;
  for (const std::string_view callback : heard.callbacks) {
    if (callback.starts_with("modal")) modal.push_back(callback);
  }
  return modal;
}

// Each sheet that came up, heard whole: will-show, did-show, will-hide,
// did-hide.
std::vector<std::string_view> wholeSheets(long sheets) {
  std::vector<std::string_view> modal;
  for (long sheet = 0; sheet < sheets; ++sheet) {
    modal.insert(modal.end(), {"modalWillShow", "modalDidShow", "modalWillHide", "modalDidHide"});
  }
  return modal;
}

bool isUp(const ProductSheet& sheet) { return sheet.presentingViewController() != nullptr; }

// How many times the click URL reached the transport.
long clickRequests(testing::TestEnvironment& env) {
  const std::vector<std::string> urls = env.requestedURLs();
  return std::count(urls.begin(), urls.end(), std::string(testing::kClickURL));
}

// The native ad's one view the host hands the unit: its title.
class TitleAdapter final : public QVNativeViewAdapter {
 public:
  std::shared_ptr<Label> getQVNativeTitleTextLabel() override { return title; }
  std::shared_ptr<Label> title = std::make_shared<Label>(Rect(20, 300, 290, 20));
};

// Where a click goes: to its App Store sheet (the fixtures' ads name an App
// Store item), or, for an ad without one, to its URL.
enum class Target { sheet, link };

// An ad, loaded from its bid payload, on screen and seen, with memory
// enough; `click` plays the user's click on it, `sheet` is its App Store
// sheet (none for a link's). An interstitial has a skip delay of 3 seconds.
struct ClickedAd {
  explicit ClickedAd(Kind kind, Target target = Target::sheet) {
    ViewController& root = *env.rootViewController();
    const auto ofTarget = [target](Tolvar_AdResponse response) {
      if (target == Target::link) response.setBundle("");
      return response;
    };
    switch (kind) {
      case Kind::interstitial: {
        auto host = std::make_shared<testing::InterstitialHost>(heard);
        auto made = std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("sweep"));
        made->setDelegate(host);
        made->requestAd(testing::payloadOf(ofTarget(testing::withSkipDelay(testing::htmlResponse(), 3))));
        env.runUntilIdle();
        made->showAdWith(root);
        env.runUntilIdle();
        ad = std::dynamic_pointer_cast<InterstitialViewController>(root.presentedViewController());
        if (!ad) break;
        sheet = made->clickHandler()->storeViewController();
        click = [this] {
          env.tap(ad->contentView());
          static_cast<HeadlessWebView&>(*ad->contentView().webView())
              .postScriptMessage("qvMRAIDBridge",
                                 DynamicValue::Dictionary{{"command", "open"}, {"url", testing::kClickURL}});
        };
        unit = made;
        owner = host;
        break;
      }
      case Kind::banner: {
        auto host = std::make_shared<testing::BannerHost>(heard);
        host->presenter = env.rootViewController();
        auto made =
            std::dynamic_pointer_cast<BannerAdUnit>(Quorvel::initBannerAdUnitFor("sweep", QVConstants::phoneBanner()));
        made->setDelegate(host);
        made->requestAd(testing::payloadOf(ofTarget(testing::htmlResponse())));
        env.runUntilIdle();
        const auto view = std::dynamic_pointer_cast<BannerHTMLView>(host->loaded);
        if (!view) break;
        root.view()->addSubview(view);
        sheet = made->clickHandler()->storeViewController();
        click = [this, view] {
          env.tap(*view);
          static_cast<HeadlessWebView&>(*view->htmlView()->webView())
              .submitNavigationAction(NavigationAction{URL::parse(testing::kClickURL), FrameInfo{true}});
        };
        unit = made;
        owner = host;
        break;
      }
      case Kind::native: {
        auto host = std::make_shared<testing::NativeHost>(heard);
        host->presenter = env.rootViewController();
        auto made = std::dynamic_pointer_cast<NativeAdUnit>(Quorvel::initNativeAdUnitFor("sweep"));
        made->setDelegate(host);
        Tolvar_AdResponse response = testing::htmlResponse();
        response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
        Tolvar_Native native;
        native.setTitle("Quest of the Lanterns");
        native.setClickthroughURL(testing::kClickURL);
        native.setClickTrackingUrls({kNativeClickTracker});
        response.setNative(native);
        made->requestAd(testing::payloadOf(ofTarget(response)));
        env.runUntilIdle();
        auto adapter = std::make_shared<TitleAdapter>();
        root.view()->addSubview(adapter->title);
        made->setViewAdapter(adapter);
        made->prepareWithViewAdapter(*adapter);
        sheet = made->clickHandler() ? made->clickHandler()->storeViewController() : nullptr;
        click = [this, title = adapter->title] { env.tap(*title); };
        unit = made;
        owner = host;
        nativeAdapter = adapter;
        break;
      }
    }
    env.advance(VisibilityTracker::kInterval);
    EXPECT_EQ(sheet != nullptr, target == Target::sheet) << heard.text();
    EXPECT_TRUE(click) << heard.text();
  }

  ScopedLogCapture capture{sdkLog()};
  // The log's lines name the URLs they are about.
  ScopedShowPrivateData urls{sdkLog()};
  testing::TestEnvironment env;
  Heard heard;
  std::shared_ptr<void> owner;
  std::shared_ptr<void> unit;
  std::shared_ptr<TitleAdapter> nativeAdapter;
  std::shared_ptr<InterstitialViewController> ad;
  std::shared_ptr<ProductSheet> sheet;
  std::function<void()> click;
};

enum class SheetEnd { userCloses, fallBack };
// Where memory runs out: in the click, until the sheet is up, or in the
// sheet's end, the sheet up with memory enough.
enum class Armed { click, sheetEnd };

struct SweepCase {
  Kind kind;
  SheetEnd end;
  Armed armed;
  AllocationFailure mode;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << testing::unitKindName(c.kind) << ", " << (c.end == SheetEnd::userCloses ? "the user closes" : "fall-back")
      << ", memory runs out in " << (c.armed == Armed::click ? "the click" : "the sheet's end") << ", "
      << modeName(c.mode);
}

class ClickSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ClickSweepTest, EveryModalWillShowIsAnsweredOnceAndNothingIsLeftUpOrPaused) {
  const SweepCase& c = GetParam();
  long sheetsUp = 0;
  long urlsOpenedInstead = 0;
  long endsMadeAgain = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    ClickedAd swept(c.kind);
    if (!swept.sheet) return false;
    testing::TestEnvironment& env = swept.env;
    ProductSheet& sheet = *swept.sheet;
    // The sheet's end as the scenario has it: the user's tap on its close
    // control, or the fall-back's time (the main loop alone: the test
    // environment's own steps take memory).
    const auto endTheSheet = [&] {
      if (c.end == SheetEnd::userCloses) {
        env.tap(*sheet.closeButton());
      } else {
        EventLoop::main().runFor(ClickHandler::kFallbackDelay);
      }
    };

    if (c.armed == Armed::sheetEnd) {
      swept.click();
      env.runUntilIdle();
      EXPECT_TRUE(isUp(sheet));
    }
    bool failureCame = false;
    {
      ArmedRun run(c.mode, n);
      if (c.armed == Armed::click) {
        run.call(swept.click);
      } else {
        run.call(endTheSheet);
      }
      run.runLoop();
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    env.runUntilIdle();
    // A request that memory held back goes at its next turn.
    env.advance(kTrackingRetryInterval);
    const bool cameUp = c.armed == Armed::sheetEnd || isUp(sheet);
    sheetsUp += cameUp;
    // An interstitial is paused while its sheet is up, and only then.
    if (swept.ad) {
      EXPECT_EQ(swept.ad->isPaused(), isUp(sheet));
    }
    if (!cameUp && !env.openedURLs().empty()) ++urlsOpenedInstead;
    // The click whole or not at all, as the host hears it: did-click of a
    // click whose sheet came up or whose URL opened instead, will-leave of
    // each URL opened, and the click URL requested with its sheet only (or
    // its request named as dropped).
    const long opened = static_cast<long>(env.openedURLs().size());
    const bool clickWent = cameUp || opened > 0;
    EXPECT_EQ(swept.heard.count("didClick"), clickWent ? 1 : 0) << swept.heard.text();
    EXPECT_EQ(swept.heard.count("willLeave"), opened) << swept.heard.text();
    const long requested = clickRequests(env);
    EXPECT_LE(requested, cameUp ? 1 : 0);
    if (cameUp) {
      writeKeptDropLines();
      testing::RequestsSeen seen(env.requestedURLs(), swept.capture.messages());
      EXPECT_TRUE(seen.requestedOrNamed(testing::kClickURL, {}, "A click's tracking request"))
          << ::testing::PrintToString(seen.lines());
    }
    // The rest of the sheet's life, with memory: its end as the scenario has
    // it (a fall-back whose dismissal memory did not suffice for tries
    // again), then the user's close if it is still up.
    if (isUp(sheet)) {
      if (c.armed == Armed::sheetEnd) ++endsMadeAgain;
      endTheSheet();
      env.runUntilIdle();
      // The fall-back takes the sheet down by itself.
      EXPECT_FALSE(c.end == SheetEnd::fallBack && isUp(sheet)) << swept.heard.text();
    }
    if (isUp(sheet)) env.tap(*sheet.closeButton());
    env.runUntilIdle();

    // What the host hears of the sheet; an interstitial's host hears
    // nothing of it: the ad is resumed once the sheet is gone instead.
    const auto expectSheetsHeard = [&](long sheets) {
      if (swept.ad) {
        EXPECT_FALSE(swept.ad->isPaused());
      } else {
        EXPECT_EQ(modalCallbacks(swept.heard), wholeSheets(sheets)) << swept.heard.text();
      }
    };
    EXPECT_FALSE(isUp(sheet));
    expectSheetsHeard(cameUp ? 1 : 0);
    EXPECT_EQ(swept.ad ? swept.ad->presentedViewController() : env.rootViewController()->presentedViewController(),
              nullptr);
    if (!failureCame) {
      EXPECT_TRUE(cameUp);
      EXPECT_EQ(env.openedURLs().size(), c.end == SheetEnd::fallBack ? 1u : 0u);
    }

    // A next click, with memory: its sheet comes up whole and closes.
    swept.click();
    env.runUntilIdle();
    EXPECT_TRUE(isUp(sheet));
    if (swept.ad) {
      EXPECT_TRUE(swept.ad->isPaused());
    }
    EXPECT_TRUE(env.tap(*sheet.closeButton()));
    env.runUntilIdle();
    EXPECT_FALSE(isUp(sheet));
    expectSheetsHeard(cameUp ? 2 : 1);
    EXPECT_EQ(swept.heard.count("didClick"), clickWent ? 2 : 1) << swept.heard.text();
    EXPECT_EQ(swept.heard.count("willLeave"), static_cast<long>(env.openedURLs().size())) << swept.heard.text();
    EXPECT_EQ(clickRequests(env), requested + 1);

    if (swept.ad) {
      // The ad runs on: its close button shows once the skip delay has run,
      // and the user's tap on it closes the ad.
      env.advance(4s);
      EXPECT_FALSE(swept.ad->closeView()->isHidden());
      EXPECT_TRUE(env.tap(*swept.ad->closeView()));
      env.runUntilIdle();
      EXPECT_EQ(swept.heard.count("willHide"), 1) << swept.heard.text();
      EXPECT_EQ(swept.heard.count("didHide"), 1) << swept.heard.text();
      EXPECT_EQ(env.rootViewController()->presentedViewController(), nullptr);
    }
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  if (c.armed == Armed::click && c.mode == AllocationFailure::once) {
    EXPECT_GT(urlsOpenedInstead, 0) << "no presentation ran out of memory";
  }
  std::printf("%s: %ld runs, %ld sheets up, %ld URLs opened instead, %ld sheets still up after their end\n",
              ::testing::PrintToString(c).c_str(), runs, sheetsUp, urlsOpenedInstead, endsMadeAgain);
}

std::vector<SweepCase> sweepCases() {
  std::vector<SweepCase> cases;
  for (const Kind kind : {Kind::banner, Kind::native, Kind::interstitial}) {
    for (const SheetEnd end : {SheetEnd::userCloses, SheetEnd::fallBack}) {
      for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
        cases.push_back({kind, end, Armed::click, mode});
        cases.push_back({kind, end, Armed::sheetEnd, mode});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Clicks, ClickSweepTest, ::testing::ValuesIn(sweepCases()));

struct LinkCase {
  Kind kind;
  AllocationFailure mode;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << testing::unitKindName(c.kind) << ", " << modeName(c.mode); }

class LinkClickSweepTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkClickSweepTest, AClickOpensItsURLHeardOnceOrIsDroppedWholeUnheardAndNamed) {
  const LinkCase& c = GetParam();
  const std::vector<URL> clickURL{*URL::parse(testing::kClickURL)};
  long dropped = 0;
  const long runs = testing::sweepAllocationFailures(kMostRuns, [&](long n) {
    SCOPED_TRACE(n);
    ClickedAd swept(c.kind, Target::link);
    testing::TestEnvironment& env = swept.env;
    bool failureCame = false;
    bool tapThrew = false;
    {
      ArmedRun run(c.mode, n);
      tapThrew = run.call(swept.click);
      run.runLoop();
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0) << "an exception of the SDK's left the run loop";
    }
    env.runUntilIdle();
    const bool went = !env.openedURLs().empty();
    EXPECT_EQ(env.openedURLs(), went ? clickURL : std::vector<URL>{});
    if (c.kind == Kind::native) {
      env.advance(kTrackingRetryInterval);
      const std::vector<std::string> requested = env.requestedURLs();
      EXPECT_EQ(std::count(requested.begin(), requested.end(), std::string(kNativeClickTracker)), went ? 1 : 0)
          << "the click's tracker, made with the ad, did not go once with its click";
    }
    EXPECT_EQ(swept.heard.count("willLeave"), went ? 1 : 0) << swept.heard.text();
    EXPECT_EQ(swept.heard.count("didClick"), went ? 1 : 0) << swept.heard.text();
    // A click that reached the SDK (the platform's own part of the tap, played
    // by the test, may run out first) and was dropped is named.
    if (!went && !tapThrew) {
      ++dropped;
      EXPECT_TRUE(failureCame);
      writeKeptDropLines();
      const std::vector<std::string> lines = swept.capture.messages();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" was dropped: out of memory");
      })) << ::testing::PrintToString(lines);
    }

    // The user's next tap clicks, with memory.
    swept.click();
    env.runUntilIdle();
    EXPECT_EQ(env.openedURLs().size(), went ? 2u : 1u);
    EXPECT_EQ(swept.heard.count("willLeave"), went ? 2 : 1) << swept.heard.text();
    EXPECT_EQ(swept.heard.count("didClick"), went ? 2 : 1) << swept.heard.text();
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  EXPECT_GT(dropped, 0) << "no click was dropped";
  std::printf("%s: %ld runs, %ld clicks dropped whole\n", ::testing::PrintToString(c).c_str(), runs, dropped);
}

INSTANTIATE_TEST_SUITE_P(Clicks, LinkClickSweepTest,
                         ::testing::Values(LinkCase{Kind::banner, AllocationFailure::once},
                                           LinkCase{Kind::banner, AllocationFailure::fromThenOn},
                                           LinkCase{Kind::native, AllocationFailure::once},
                                           LinkCase{Kind::native, AllocationFailure::fromThenOn},
                                           LinkCase{Kind::interstitial, AllocationFailure::once},
                                           LinkCase{Kind::interstitial, AllocationFailure::fromThenOn}));

// ---------------------------------------------------------------------------
// The click handler's failure points that once broke: memory that runs out
// making the click's fall-back drops the click whole; in the presentation,
// the click opens its URL and the owner hears no will-show (it heard one
// before the presentation, and never a did-hide); in the presentation and
// from then on, the URL's open too, and the click is dropped whole, without
// a will-leave (it heard one of a URL that did not open); from the
// presentation's
// completion on, the fall-back still takes the sheet down at 5 seconds (it
// was a task made then); from the fall-back on, it takes the sheet down at
// its next turn. The owner hears will-show only once the sheet is on its
// way.

// The owner: notes what it hears without allocating, and whether the sheet
// was being presented at will-show.
class NotingOwner final : public ClickHandlerDelegate {
 public:
  explicit NotingOwner(Heard& heard) : heard_(heard) {}
  void logError(const Tolvar_Error&) override { heard_.note("logError"); }
  void modalWillShow() override {
    heard_.note(sheet && isUp(*sheet) ? "modalWillShow" : "modalWillShow without a presentation");
  }
  void modalDidShow() override { heard_.note("modalDidShow"); }
  void modalWillHide() override { heard_.note("modalWillHide"); }
  void modalDidHide() override { heard_.note("modalDidHide"); }
  void willLeaveApplication() override { heard_.note("willLeaveApplication"); }

  std::shared_ptr<ProductSheet> sheet;

 private:
  Heard& heard_;
};

// A presenter whose view arms the failure of the next allocation when its
// window is asked for the `armAt`-th time from then on: the click asks once
// whether it can present, then the presentation asks again.
class ArmingPresenter final : public ViewController {
 public:
  class ArmingView final : public View {
   public:
    using View::View;
    Window* window() const override {
      if (++asked_ == armAt_) testing::armAllocationFailure(mode_, 0);
      return View::window();
    }
    void armAt(int asked, AllocationFailure mode) {
      armAt_ = asked;
      asked_ = 0;
      mode_ = mode;
    }

   private:
    AllocationFailure mode_ = AllocationFailure::once;
    int armAt_ = 0;
    mutable int asked_ = 0;
  };

  void loadView() override { setView(std::make_shared<ArmingView>(Rect(0, 0, 320, 480))); }
  ArmingView& armingView() { return static_cast<ArmingView&>(*view()); }
};

TEST(ClickFailurePointTest, TheSheetComesUpAndGoesOrTheClickOpensItsURLOrIsDroppedWhole) {
  enum class FailsAt {
    nowhere,
    makingTheFallBack,
    inThePresentation,
    fromThePresentationOn,
    fromTheCompletionOn,
    fromTheFallBackOn
  };
  struct Case {
    const char* name;
    FailsAt failsAt;
    // What the owner heard once memory is back, and then 5 seconds later.
    std::vector<std::string_view> heardFirst;
    std::vector<std::string_view> heard;
    bool opened;
  };
  const std::vector<std::string_view> shown{"modalWillShow", "modalDidShow"};
  const std::vector<std::string_view> fellBack{"modalWillShow", "modalDidShow", "modalWillHide", "willLeaveApplication",
                                               "modalDidHide"};
  const Case cases[] = {
      {"memory enough", FailsAt::nowhere, shown, fellBack, true},
      {"making the click's fall-back", FailsAt::makingTheFallBack, {}, {}, false},
      {"in the presentation", FailsAt::inThePresentation, {"willLeaveApplication"}, {"willLeaveApplication"}, true},
      {"from the presentation on", FailsAt::fromThePresentationOn, {}, {}, false},
      {"from the presentation's completion on", FailsAt::fromTheCompletionOn, shown, fellBack, true},
      {"from the fall-back on", FailsAt::fromTheFallBackOn, shown, fellBack, true},
  };
  const URL clickURL = *URL::parse(testing::kClickURL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture(sdkLog());
    testing::TestEnvironment env;
    Heard heard;
    auto owner = std::make_shared<NotingOwner>(heard);
    const std::shared_ptr<ClickHandler> handler =
        ClickHandler::create(3'000'000'000, Tolvar_SKAdNetwork(), owner, TransferOwner::unique());
    owner->sheet = handler->storeViewController();
    auto presenter = std::make_shared<ArmingPresenter>();
    env.rootViewController()->view()->addSubview(presenter->view());
    const bool failsInTheClick = c.failsAt == FailsAt::makingTheFallBack || c.failsAt == FailsAt::inThePresentation ||
                                 c.failsAt == FailsAt::fromThePresentationOn;
    presenter->armingView().armAt(
        c.failsAt == FailsAt::makingTheFallBack ? 1
        : failsInTheClick                       ? 2
                                                : 0,
        c.failsAt == FailsAt::fromThePresentationOn ? AllocationFailure::fromThenOn : AllocationFailure::once);
    // As a unit clicks: a click that runs out of memory is dropped.
    dropIfMemoryRunsOut("A click", [&] { handler->handleClick(clickURL, presenter); });
    if (failsInTheClick) {
      EXPECT_TRUE(testing::disarmAllocationFailure());
    }
    // (The main loop alone runs while memory fails: the test environment's
    // own steps take memory.)
    if (c.failsAt == FailsAt::fromTheCompletionOn) testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
    EventLoop::main().runUntilIdle();
    if (c.failsAt == FailsAt::fromTheFallBackOn) {
      testing::armAllocationFailure(AllocationFailure::fromThenOn, 0);
      EventLoop::main().runFor(ClickHandler::kFallbackDelay);
    }
    // The presentation's completion takes no memory (the fall-back was made
    // with the click); the fall-back's dismissal does.
    if (c.failsAt == FailsAt::fromTheCompletionOn) {
      EXPECT_FALSE(testing::disarmAllocationFailure());
    } else if (c.failsAt == FailsAt::fromTheFallBackOn) {
      EXPECT_TRUE(testing::disarmAllocationFailure());
    }
    EXPECT_EQ(heard.callbacks, c.heardFirst);
    env.advance(ClickHandler::kFallbackDelay);
    EXPECT_EQ(heard.callbacks, c.heard);
    EXPECT_FALSE(isUp(*handler->storeViewController()));
    EXPECT_EQ(env.openedURLs(), c.opened ? std::vector<URL>{clickURL} : std::vector<URL>{});
    // The click URL is fetched exactly when the sheet came up.
    EXPECT_EQ(env.requests().size(), c.heard.empty() || c.heard[0] != "modalWillShow" ? 0u : 1u);
  }
}

}  // namespace
}  // namespace QuorvelAds
