// The banner views as the host's layout and the platform play with them:
// their size in a superview, the visibility poll with the impression and
// the view-through impression, pausing with the app, and the VAST banner's
// video, tracking and end screen. Views come from a banner unit loaded from
// a bid payload; the page load, the video's readiness and progress are
// played by the test as the platform would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "units/BannerAdFixtures.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using Kind = AdAttribution::Call::Kind;

class BannerViewTest : public BannerFixture {};

// Each standard size, attached to the host's 375 x 600 container.
struct SizeCase {
  std::string name;
  Size requested;
  Size fitted;
};

void PrintTo(const SizeCase& sizeCase, std::ostream* os) { *os << sizeCase.name; }

class BannerSizeTest : public BannerViewTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BannerSizeTest, TakesAFlexibleDimensionFromItsSuperview) {
  unit = makeUnit(GetParam().requested);
  load(htmlBanner());
  const std::shared_ptr<BannerView> view = unit->bannerView();
  EXPECT_EQ(view->bounds().size, GetParam().requested);
  container->addSubview(view);
  EXPECT_EQ(view->bounds().size, GetParam().fitted);
  EXPECT_EQ(view->size(), GetParam().requested);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BannerSizeTest,
    ::testing::Values(SizeCase{"phoneBanner", QVConstants::phoneBanner(), {320, 50}},
                      SizeCase{"phoneBannerFlexWidth", QVConstants::phoneBannerFlexWidth(), {375, 50}},
                      SizeCase{"tabletBanner", QVConstants::tabletBanner(), {728, 90}},
                      SizeCase{"tabletBannerFlexWidth", QVConstants::tabletBannerFlexWidth(), {375, 90}},
                      SizeCase{"mediumRectangle", QVConstants::mediumRectangle(), {300, 250}},
                      SizeCase{"mediumRectangleFlexWidth", QVConstants::mediumRectangleFlexWidth(), {375, 250}},
                      SizeCase{"flexAll", QVConstants::flexAll(), {375, 600}}));

TEST_F(BannerViewTest, TheSizeIsRefittedAtEachAttachmentOnly) {
  loadAndShow(htmlBanner());
  const std::shared_ptr<BannerHTMLView> view = htmlBannerView();
  view->layoutIfNeeded();
  EXPECT_EQ(view->htmlView()->frame(), Rect(0, 0, 375, 50)) << "the page fills the banner";

  // A wider superview later: layout passes keep the size.
  container->setFrame(Rect(0, 100, 390, 600));
  env.runUntilIdle();
  view->layoutIfNeeded();
  EXPECT_EQ(view->bounds().size, (Size{375, 50}));

  // Added to another superview: fitted to it.
  env.window()->addSubview(view);
  EXPECT_EQ(view->bounds().size, (Size{390, 50}));
}

// An HTML banner whose page loads before or after the view is first on
// screen, then many more turns of the poll, out of view and back.
TEST_F(BannerViewTest, TheHTMLImpressionComesOnceWhenThePageHasLoadedAndTheViewHasBeenSeen) {
  for (const bool loadedFirst : {true, false}) {
    SCOPED_TRACE(loadedFirst ? "page loaded before first seen" : "seen before the page loaded");
    events.clear();
    env.transport().reset();
    unit = makeUnit();
    delegate->onDidLoad = [&](const std::shared_ptr<BannerView>& view) {
      // A page slower than the unit: its load waits for the test.
      if (!loadedFirst) webOf(*std::dynamic_pointer_cast<BannerHTMLView>(view)->htmlView()).setHoldsNavigations(true);
    };
    load(htmlBanner());
    const std::shared_ptr<BannerHTMLView> view = htmlBannerView();
    HeadlessWebView& web = webOf(*view->htmlView());
    ScopedLogCapture capture(sdkLog());

    container->addSubview(view);
    EXPECT_EQ(events, Events{"didLoad"}) << "nothing before the poll sees the view";
    tick();
    EXPECT_TRUE(view->adDisplayed());
    if (!loadedFirst) {
      EXPECT_EQ(events, Events{"didLoad"});
      EXPECT_TRUE(viewabilityHeard(*view->htmlView()).empty());
      tick(3);
      ASSERT_TRUE(web.finishNavigation());
    }
    EXPECT_EQ(events, (Events{"didLoad", "impression"}));
    EXPECT_EQ(viewabilityHeard(*view->htmlView()), std::vector<std::string>{"viewable"});
    EXPECT_EQ(fetched(), std::vector<std::string>{kBannerImpressionURL});

    container->setFrame(Rect(0, 900, 375, 600));
    tick(2);
    container->setFrame(Rect(0, 100, 375, 600));
    tick(2);
    EXPECT_EQ(events, (Events{"didLoad", "impression"}));
    EXPECT_EQ(fetched(), std::vector<std::string>{kBannerImpressionURL});
    const std::vector<std::string> lines = capture.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Displaying banner"), 1);
    view->removeFromSuperview();
  }
}

TEST_F(BannerViewTest, EachChangeOfVisibilityEndsOrStartsTheViewThroughImpression) {
  loadAndShow(changed(htmlBanner(), [](auto& ad) { ad.setSkAdNetwork(completeRecord()); }));
  const std::shared_ptr<BannerView> view = unit->bannerView();
  tick();
  EXPECT_EQ(attributionCalls(), std::vector<Kind>{Kind::startImpression});

  // Scrolled out of the screen and back.
  container->setFrame(Rect(0, 900, 375, 600));
  tick(3);
  container->setFrame(Rect(0, 100, 375, 600));
  tick(3);
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression, Kind::startImpression}));

  // Detached: hidden at once, without waiting for the poll.
  view->removeFromSuperview();
  EXPECT_EQ(attributionCalls().back(), Kind::endImpression);
  tick(5);
  EXPECT_EQ(attributionCalls().size(), 4u);

  // Attached again: the poll goes on and sees it.
  container->addSubview(view);
  EXPECT_EQ(attributionCalls().size(), 4u);
  tick();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression, Kind::startImpression,
                                                   Kind::endImpression, Kind::startImpression}));
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));
}

// The host lets its unit go while the ad is seen: the view-through
// impression under way ends with it, once, and nothing starts it again.
TEST_F(BannerViewTest, ReleasingTheUnitEndsTheViewThroughImpressionUnderWay) {
  loadAndShow(changed(htmlBanner(), [](auto& ad) { ad.setSkAdNetwork(completeRecord()); }));
  const std::shared_ptr<BannerView> view = unit->bannerView();
  tick();
  EXPECT_EQ(attributionCalls(), std::vector<Kind>{Kind::startImpression});

  unit.reset();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression}));
  EXPECT_TRUE(view->isHidden());
  tick(5);
  view->removeFromSuperview();
  container->addSubview(view);
  tick(5);
  EXPECT_EQ(attributionCalls().size(), 2u);
}

TEST_F(BannerViewTest, TheHTMLBannerPausesAndResumesWithTheApp) {
  loadAndShow(htmlBanner());
  tick();
  const std::shared_ptr<BannerHTMLView> view = htmlBannerView();
  ScopedLogCapture capture(sdkLog());
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Pausing banner", "Resuming banner"}));
  EXPECT_EQ(viewabilityHeard(*view->htmlView()), (std::vector<std::string>{"viewable", "not viewable", "viewable"}));
}

// A banner played step by step on virtual time: what became visible of the
// ad after each step. The steps: the load (the creative waits for the test's
// "creative ready", the page like the video), or a load that fails once it
// has built the view (memory running out at its last step leaves the unit
// so), the host attaching the view or detaching it, the app leaving and
// coming back, time passing (an hour: past the ad's expiry), the video
// failing, the user clicking the HTML page, and the host releasing its unit
// (keeping the view).
enum class BannerKind { html, vast };

struct BannerStep {
  std::string step;
  std::string seen;
};

struct BannerStepsCase {
  std::string name;
  BannerKind kind;
  std::vector<BannerStep> steps;
  // The ad carries complete SKAdNetwork data, and what its sightings count
  // is seen too: its view-through impression and its `show` timing.
  bool counted = false;
};

void PrintTo(const BannerStepsCase& stepsCase, std::ostream* os) { *os << stepsCase.name; }

constexpr const char* kStepClickURL = "https://click.example/c?ad=banner-1";

class BannerStepsTest : public BannerViewTest, public ::testing::WithParamInterface<BannerStepsCase> {
 protected:
  void playTheSteps() {
    for (const BannerStep& step : GetParam().steps) {
      play(step.step);
      EXPECT_EQ(seen(), step.seen) << "after: " << step.step;
    }
  }

 private:
  void play(const std::string& step) {
    const bool html = GetParam().kind == BannerKind::html;
    if (step == "load") {
      delegate->onDidLoad = [](const std::shared_ptr<BannerView>& loaded) {
        if (auto htmlView = std::dynamic_pointer_cast<BannerHTMLView>(loaded)) {
          webOf(*htmlView->htmlView()).setHoldsNavigations(true);
        }
      };
      load(response());
      view_ = unit->bannerView();
      ASSERT_TRUE(view_);
    } else if (step == "load fails after building its view") {
      load(changed(response(), [](auto& ad) { ad.setImpressionURL("not a URL"); }));
      ASSERT_EQ(unit->state(), AdState::failed);
      Tolvar_AdResponseBatch batch;
      batch.setAdResponses({response()});
      std::variant<Ad, Tolvar_Error> ad = adFromBatch(batch);
      ASSERT_TRUE(std::holds_alternative<Ad>(ad));
      ASSERT_FALSE(unit->prepareAd(std::get<Ad>(ad)));
      view_ = unit->bannerView();
      ASSERT_TRUE(view_);
      if (html) webOf(*htmlView()->htmlView()).setHoldsNavigations(true);
    } else if (step == "attach") {
      container->addSubview(view_);
    } else if (step == "detach") {
      view_->removeFromSuperview();
    } else if (step == "creative ready") {
      if (html) {
        ASSERT_TRUE(webOf(*htmlView()->htmlView()).finishNavigation());
      } else {
        vastView()->playerView()->layer().setReadyForDisplay(true);
      }
      env.runUntilIdle();
    } else if (step == "video fails") {
      ASSERT_FALSE(html);
      PlatformError error;
      error.localizedDescription = "The media could not be decoded";
      vastView()->playerView()->player()->currentItem()->fail(error);
      env.runUntilIdle();
    } else if (step == "click") {
      // The user taps where the banner is, and its page opens its link; a
      // page that was not tapped opens nothing.
      ASSERT_TRUE(html);
      env.tap(*view_);
      webOf(*htmlView()->htmlView()).submitNavigationAction(NavigationAction{URL::parse(kStepClickURL), FrameInfo{true}});
      env.runUntilIdle();
    } else if (step == "release") {
      unit.reset();
    } else if (step == "background") {
      HeadlessPlatform::enterBackground();
    } else if (step == "foreground") {
      HeadlessPlatform::enterForeground();
    } else if (step == "0.1 s") {
      tick();
    } else if (step == "60 s") {
      env.advance(60s);
    } else if (step == "1 h") {
      env.advance(1h);
    } else {
      FAIL() << "no step " << step;
    }
  }

  Tolvar_AdResponse response() const {
    const Tolvar_AdResponse response = GetParam().kind == BannerKind::html ? htmlBanner() : vastBanner();
    if (!GetParam().counted) return response;
    return changed(response, [](auto& ad) { ad.setSkAdNetwork(completeRecord()); });
  }

  std::shared_ptr<BannerHTMLView> htmlView() const { return std::dynamic_pointer_cast<BannerHTMLView>(view_); }
  std::shared_ptr<BannerVASTView> vastView() const { return std::dynamic_pointer_cast<BannerVASTView>(view_); }

  // What became visible since the last call: the host's callbacks, the
  // SDK's error lines about the ad (an error the unit reports, as "Error
  // <reason>", and those about the banner; the reporter's sending runs on
  // real time, and its lines are left out), for a counted case the
  // view-through impression starting and ending and the `show` timing
  // reported, the view hiding, the page's viewability, the video starting
  // or stopping, the URLs opened outside the app, then the URLs fetched (the
  // unit's impression as "GET impression", VAST tracking by its event).
  std::string seen() {
    std::vector<std::string> seen = events;
    events.clear();
    for (const LogRecord& record : log_.records()) {
      if (record.level != LogLevel::error) continue;
      const std::string& line = record.message;
      if (line.starts_with("Error ")) seen.push_back(line.substr(0, line.find(',')));
      if (line.starts_with("Banner ")) seen.push_back(line);
    }
    log_.clear();
    if (GetParam().counted) {
      const std::vector<Kind> calls = attributionCalls();
      for (std::size_t call = attributionSeen_; call < calls.size(); ++call) {
        seen.push_back(calls[call] == Kind::startImpression ? "view-through starts" : "view-through ends");
      }
      attributionSeen_ = calls.size();
      if (unit) {
        for (const auto& [type, value] : takeMetrics(*unit->logger())) {
          if (type == Tolvar_SDKMetricType::adResponseToShowDurationMs) seen.push_back("show timing");
        }
      }
    }
    if (view_ && view_->isHidden() && !viewHidden_) seen.push_back("view hidden");
    viewHidden_ = view_ && view_->isHidden();
    if (const std::shared_ptr<BannerHTMLView> html = htmlView()) {
      const std::vector<std::string> heard = viewabilityHeard(*html->htmlView());
      for (std::size_t call = viewabilitySeen_; call < heard.size(); ++call) seen.push_back("page " + heard[call]);
      viewabilitySeen_ = heard.size();
    }
    if (const std::shared_ptr<BannerVASTView> vast = vastView()) {
      const bool playing = vast->playerView()->player()->timeControlStatus() == Player::TimeControlStatus::playing;
      if (playing != videoPlaying_) seen.push_back(playing ? "video plays" : "video stops");
      videoPlaying_ = playing;
    }
    for (const std::string& url : env.openedURLTexts()) seen.push_back("open " + url);
    HeadlessPlatform::clearOpenedURLs();
    const std::string trackingPrefix = vastTrackingURL("");
    for (const std::string& url : fetched()) {
      if (url == kBannerImpressionURL) {
        seen.push_back("GET impression");
      } else {
        seen.push_back("GET " + (url.starts_with(trackingPrefix) ? url.substr(trackingPrefix.size()) : url));
      }
    }
    env.transport().reset();
    std::string text;
    for (const std::string& item : seen) text += (text.empty() ? "" : ", ") + item;
    return text;
  }

  ScopedLogCapture log_{sdkLog()};
  std::shared_ptr<BannerView> view_;
  bool viewHidden_ = false;
  std::size_t viewabilitySeen_ = 0;
  std::size_t attributionSeen_ = 0;
  bool videoPlaying_ = false;
};

// A banner in an app that is in the background: its creative gets ready
// there, its view is first attached there, or its whole load happens there.
// Nothing of the ad starts where nobody sees it; it starts once, when the app
// is back and the view has been seen.
class BannerInTheBackgroundTest : public BannerStepsTest {};

TEST_P(BannerInTheBackgroundTest, StartsOnceWhenTheAppIsBack) { playTheSteps(); }

const std::string kHTMLStart = "impression, page viewable, GET impression";
const std::string kVASTStart =
    "impression, video plays, GET impression-1, GET impression-2, GET impression, GET creativeView";

INSTANTIATE_TEST_SUITE_P(Moves, BannerInTheBackgroundTest,
                         ::testing::Values(BannerStepsCase{"HTML page loaded in the background",
                                                           BannerKind::html,
                                                           {{"load", "didLoad"},
                                                            {"attach", ""},
                                                            {"0.1 s", ""},
                                                            {"background", "page not viewable"},
                                                            {"creative ready", ""},
                                                            {"60 s", ""},
                                                            {"foreground", kHTMLStart},
                                                            {"60 s", ""}}},
                                           BannerStepsCase{"HTML first attached in the background",
                                                           BannerKind::html,
                                                           {{"load", "didLoad"},
                                                            {"creative ready", ""},
                                                            {"background", "page not viewable"},
                                                            {"attach", ""},
                                                            {"60 s", ""},
                                                            // Back: the poll's next turn sees the view and starts it.
                                                            {"foreground", ""},
                                                            {"0.1 s", kHTMLStart},
                                                            {"60 s", ""}}},
                                           BannerStepsCase{"HTML loaded in the background",
                                                           BannerKind::html,
                                                           {{"background", ""},
                                                            {"load", "didLoad"},
                                                            {"attach", ""},
                                                            {"creative ready", ""},
                                                            {"60 s", ""},
                                                            {"foreground", ""},
                                                            {"0.1 s", kHTMLStart}}},
                                           // A page that is not ready hears nothing of the return.
                                           BannerStepsCase{"HTML back before its page has loaded",
                                                           BannerKind::html,
                                                           {{"load", "didLoad"},
                                                            {"attach", ""},
                                                            {"0.1 s", ""},
                                                            {"background", "page not viewable"},
                                                            {"foreground", ""},
                                                            {"creative ready", kHTMLStart}}},
                                           BannerStepsCase{"VAST video ready in the background",
                                                           BannerKind::vast,
                                                           {{"load", "didLoad"},
                                                            {"attach", ""},
                                                            {"0.1 s", ""},
                                                            {"background", ""},
                                                            {"creative ready", ""},
                                                            {"60 s", ""},
                                                            {"foreground", kVASTStart},
                                                            {"60 s", ""}}},
                                           BannerStepsCase{"VAST first attached in the background",
                                                           BannerKind::vast,
                                                           {{"load", "didLoad"},
                                                            {"creative ready", ""},
                                                            {"background", ""},
                                                            {"attach", ""},
                                                            {"60 s", ""},
                                                            {"foreground", ""},
                                                            {"0.1 s", kVASTStart},
                                                            {"60 s", ""}}},
                                           BannerStepsCase{"VAST loaded in the background",
                                                           BannerKind::vast,
                                                           {{"background", ""},
                                                            {"load", "didLoad"},
                                                            {"attach", ""},
                                                            {"creative ready", ""},
                                                            {"60 s", ""},
                                                            {"foreground", ""},
                                                            {"0.1 s", kVASTStart}}}));

// A banner whose ad ended before or after its start: it expired while it
// waited (for the app's return, for its creative, for its first attachment),
// its video failed, or the host released its unit and kept the view. The
// host hears of a failure once, and nothing of the ad starts or counts
// after its end: no impression callback or GET, no VAST impression or
// creativeView, no click. An ad that started no longer expires. A released
// unit's view is closed at once, wherever it is.
class BannerAfterItsEndTest : public BannerStepsTest {};

TEST_P(BannerAfterItsEndTest, NothingOfTheAdStartsOrCountsAfterItsEnd) { playTheSteps(); }

const std::string kExpired = "didFailToDisplay, Error adExpired";
const std::string kReleased = "Banner banner-unit released while its view is in a superview: the view is closed";
const std::string kClicked = "presenter asked, willLeaveApplication, didClick, open " + std::string(kStepClickURL);

INSTANTIATE_TEST_SUITE_P(
    Ends, BannerAfterItsEndTest,
    ::testing::Values(BannerStepsCase{"HTML expired while waiting for the foreground",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"background", "page not viewable"},
                                       {"creative ready", ""},
                                       {"1 h", kExpired},
                                       {"foreground", ""},
                                       {"0.1 s", ""},
                                       {"click", ""},
                                       {"1 h", ""}}},
                      BannerStepsCase{"HTML attached in the background and expired there",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"background", "page not viewable"},
                                       {"attach", ""},
                                       {"1 h", kExpired},
                                       {"foreground", ""},
                                       {"0.1 s", ""}}},
                      BannerStepsCase{"HTML first attached after its expiry",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"1 h", kExpired},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"click", ""},
                                       {"1 h", ""}}},
                      BannerStepsCase{"HTML page ready after its expiry",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"1 h", kExpired},
                                       {"creative ready", ""},
                                       {"0.1 s", ""}}},
                      BannerStepsCase{"VAST expired while waiting for the foreground",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"background", ""},
                                       {"creative ready", ""},
                                       {"1 h", kExpired},
                                       {"foreground", ""},
                                       {"0.1 s", ""},
                                       {"1 h", ""}}},
                      BannerStepsCase{"VAST first attached after its expiry",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"1 h", kExpired},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"1 h", ""}}},
                      // The expired ad's failure stays its one outcome.
                      BannerStepsCase{"VAST video failing after its expiry",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"1 h", kExpired},
                                       {"video fails", "Error videoFailedToPlay"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"creative ready", ""}}},
                      BannerStepsCase{"VAST video failing before its start",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"video fails", "didFailToDisplay, Error videoFailedToPlay"},
                                       {"creative ready", ""},
                                       {"1 h", ""}}},
                      BannerStepsCase{"HTML started before its expiry",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"attach", ""},
                                       {"0.1 s", kHTMLStart},
                                       {"1 h", ""},
                                       {"click", kClicked}}},
                      BannerStepsCase{"HTML released on screen before its page is ready",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"release", kReleased + ", view hidden, page not viewable"},
                                       {"creative ready", ""},
                                       {"0.1 s", ""},
                                       {"click", ""},
                                       {"1 h", ""}}},
                      BannerStepsCase{"HTML released on screen after its start",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"attach", ""},
                                       {"0.1 s", kHTMLStart},
                                       {"release", kReleased + ", view hidden, page not viewable"},
                                       {"background", ""},
                                       {"foreground", ""},
                                       {"0.1 s", ""},
                                       {"click", ""}}},
                      BannerStepsCase{"HTML released while waiting for the foreground",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"background", "page not viewable"},
                                       {"creative ready", ""},
                                       {"release", kReleased + ", view hidden, page not viewable"},
                                       {"foreground", ""},
                                       {"0.1 s", ""}}},
                      // A view that is in no superview closes without a word, and stays
                      // closed in the next one.
                      BannerStepsCase{"HTML released before its view was attached",
                                      BannerKind::html,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"release", "view hidden, page not viewable"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"click", ""}}},
                      BannerStepsCase{"VAST released on screen while its video plays",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"creative ready", ""},
                                       {"attach", ""},
                                       {"0.1 s", kVASTStart},
                                       {"release", kReleased + ", view hidden, video stops, GET pause"},
                                       {"background", ""},
                                       {"foreground", ""},
                                       {"60 s", ""}}},
                      BannerStepsCase{"VAST released on screen before its video is ready",
                                      BannerKind::vast,
                                      {{"load", "didLoad"},
                                       {"attach", ""},
                                       {"0.1 s", ""},
                                       {"release", kReleased + ", view hidden"},
                                       {"creative ready", ""},
                                       {"0.1 s", ""},
                                       {"60 s", ""}}}));

// What a banner's sightings count (its view-through impression and its
// `show` timing), before and after a failure: its load's (the view built
// before it failed; the host may still find it as bannerView), its expiry's,
// its video's. A banner that failed before it started counts nothing when it
// is seen, and the impression under way at a failure ends with it.
class FailedBannerTest : public BannerStepsTest {};

TEST_P(FailedBannerTest, CountsNothingOnceItHasFailed) { playTheSteps(); }

const std::string kSighting = "view-through starts, show timing";

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedBannerTest,
    ::testing::Values(
        BannerStepsCase{"HTML seen and started, for comparison",
                        BannerKind::html,
                        {{"load", "didLoad"},
                         {"creative ready", ""},
                         {"attach", ""},
                         {"0.1 s", "impression, " + kSighting + ", page viewable, GET impression"},
                         {"detach", "view-through ends"},
                         {"attach", ""},
                         {"0.1 s", "view-through starts"},
                         {"release", kReleased + ", view-through ends, view hidden, page not viewable"}},
                        /*counted=*/true},
        BannerStepsCase{"HTML whose load failed once it had built the view",
                        BannerKind::html,
                        {{"load fails after building its view", "didFailToLoad, Error adResponseInvalidImpressionURL"},
                         {"creative ready", ""},
                         {"attach", ""},
                         {"0.1 s", ""},
                         {"1 h", ""}},
                        /*counted=*/true},
        BannerStepsCase{"HTML first attached after its expiry",
                        BannerKind::html,
                        {{"load", "didLoad"},
                         {"creative ready", ""},
                         {"1 h", kExpired},
                         {"attach", ""},
                         {"0.1 s", ""},
                         {"detach", ""},
                         {"attach", ""},
                         {"0.1 s", ""},
                         {"release", kReleased + ", view hidden, page not viewable"}},
                        /*counted=*/true},
        // Seen before its page was ready: the impression under way ends
        // at the expiry, and none starts again.
        BannerStepsCase{"HTML seen, then expired before its page was ready",
                        BannerKind::html,
                        {{"load", "didLoad"},
                         {"attach", ""},
                         {"0.1 s", kSighting},
                         {"1 h", kExpired + ", view-through ends"},
                         {"creative ready", ""},
                         {"detach", ""},
                         {"attach", ""},
                         {"0.1 s", ""}},
                        /*counted=*/true},
        BannerStepsCase{"VAST video failing before the view was attached",
                        BannerKind::vast,
                        {{"load", "didLoad"},
                         {"video fails", "didFailToDisplay, Error videoFailedToPlay"},
                         {"attach", ""},
                         {"0.1 s", ""},
                         {"creative ready", ""},
                         {"1 h", ""}},
                        /*counted=*/true},
        BannerStepsCase{"VAST video failing once it played",
                        BannerKind::vast,
                        {{"load", "didLoad"},
                         {"creative ready", ""},
                         {"attach", ""},
                         {"0.1 s", "impression, " + kSighting +
                                       ", video plays, GET impression-1, GET impression-2, GET impression, "
                                       "GET creativeView"},
                         {"video fails", "didFailToDisplay, Error videoFailedToPlay, view-through ends"},
                         {"detach", ""},
                         {"attach", ""},
                         {"0.1 s", ""}},
                        /*counted=*/true}));

class VASTBannerTest : public BannerViewTest {
 protected:
  // A VAST banner, shown; its video not yet ready.
  void loadVAST(const Tolvar_AdResponse& response = vastBanner()) {
    loadAndShow(response);
    view = vastBannerView();
    ASSERT_TRUE(view);
  }

  // The player view reports the video ready, as the platform does.
  void videoReady() {
    view->playerView()->layer().setReadyForDisplay(true);
    env.runUntilIdle();
  }

  bool playing() const {
    return view->playerView()->player()->timeControlStatus() == Player::TimeControlStatus::playing;
  }

  std::shared_ptr<BannerVASTView> view;
};

TEST_F(VASTBannerTest, DisplaysOnceTheVideoIsReadyAndTheViewHasBeenSeen) {
  for (const bool readyFirst : {true, false}) {
    SCOPED_TRACE(readyFirst ? "video ready before first seen" : "seen before the video was ready");
    events.clear();
    unit = makeUnit();  // the last round's unit goes, and its view is closed
    env.transport().reset();
    loadVAST();
    if (readyFirst) videoReady();
    EXPECT_FALSE(playing());
    tick();
    EXPECT_EQ(events, (readyFirst ? Events{"didLoad", "impression"} : Events{"didLoad"}));
    if (!readyFirst) videoReady();
    EXPECT_TRUE(playing());
    EXPECT_EQ(events, (Events{"didLoad", "impression"}));
    // The VAST impressions, the unit's impression, then creativeView.
    EXPECT_EQ(fetched(), (std::vector<std::string>{vastTrackingURL("impression-1"), vastTrackingURL("impression-2"),
                                                   kBannerImpressionURL, vastTrackingURL("creativeView")}));
    tick(3);
    EXPECT_EQ(events, (Events{"didLoad", "impression"}));
    view->removeFromSuperview();
  }
}

TEST_F(VASTBannerTest, TheEndShowsTheEndScreenForGood) {
  loadVAST();
  view->playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(20, 600));
  videoReady();
  tick();
  env.transport().reset();
  env.advance(21s);
  EXPECT_TRUE(view->playerView()->playbackFinished());
  EXPECT_TRUE(view->playerView()->isHidden());
  EXPECT_FALSE(view->endscreenView()->isHidden());
  EXPECT_EQ(viewabilityHeard(*view->endscreenView()), std::vector<std::string>{"viewable"});
  EXPECT_EQ(fetched(),
            (std::vector<std::string>{vastTrackingURL("start"), vastTrackingURL("firstQuartile"),
                                      vastTrackingURL("midpoint"), vastTrackingURL("thirdQuartile"),
                                      vastTrackingURL("complete"), vastTrackingURL("companion-creativeView")}));

  // Pausing and resuming speak to the end screen and leave the player alone.
  env.transport().reset();
  HeadlessPlatform::enterBackground();
  HeadlessPlatform::enterForeground();
  EXPECT_EQ(viewabilityHeard(*view->endscreenView()),
            (std::vector<std::string>{"viewable", "not viewable", "viewable"}));
  EXPECT_FALSE(playing());
  EXPECT_TRUE(fetched().empty());
}

TEST_F(VASTBannerTest, PausingDuringTheVideoPausesThePlayerAndTracksIt) {
  loadVAST();
  videoReady();
  tick();
  env.transport().reset();
  ScopedLogCapture capture(sdkLog());
  HeadlessPlatform::enterBackground();
  EXPECT_FALSE(playing());
  HeadlessPlatform::enterForeground();
  EXPECT_TRUE(playing());
  std::vector<std::string> lines = capture.messages();
  std::erase_if(lines, [](const std::string& line) { return !line.ends_with(" banner"); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Pausing banner", "Resuming banner"}));
  EXPECT_EQ(fetched(), (std::vector<std::string>{vastTrackingURL("pause"), vastTrackingURL("resume")}));
}

TEST_F(VASTBannerTest, TheAppComingBackBeforeDisplayStartsNoVideo) {
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready ? "video ready, view not yet seen" : "nothing ready");
    unit = makeUnit();
    loadVAST();
    if (ready) videoReady();
    env.transport().reset();
    HeadlessPlatform::enterBackground();
    HeadlessPlatform::enterForeground();
    EXPECT_FALSE(playing());
    EXPECT_TRUE(fetched().empty());
  }
}

// A tap on a static end screen, by its click-through URL: the creative
// hands the click to the unit (VASTCreativeTest.cpp has the companions'
// table), which answers as a banner unit does; what the creative reports
// reaches the unit's reporter.
struct EndScreenTapCase {
  std::string name;
  std::string clickthroughURL;
  Events events;
  std::vector<std::string> fetched;
  std::vector<std::string> errors;
};

void PrintTo(const EndScreenTapCase& tapCase, std::ostream* os) { *os << tapCase.name; }

class EndScreenTapTest : public VASTBannerTest, public ::testing::WithParamInterface<EndScreenTapCase> {};

TEST_P(EndScreenTapTest, ClicksThroughTheUnit) {
  const EndScreenTapCase& tapCase = GetParam();
  loadVAST(changed(vastBanner(), [&](auto& ad) {
    Tolvar_VAST_Companion& companion = ad.mutableVast().mutableCompanion();
    companion.setClickthroughURL(tapCase.clickthroughURL);
    companion.setClickTrackingUrls(
        {vastTrackingURL("companion-click-1"), "bad url", vastTrackingURL("companion-click-2")});
  }));
  videoReady();
  tick();
  view->finished();
  // The end's tracking goes out (more of it than the ad's places: some of
  // it waits for the first answers) before the tap's is watched.
  env.runUntilIdle();
  events.clear();
  env.transport().reset();
  takeErrors();

  ASSERT_TRUE(env.tap(*view->endscreenView()));
  env.runUntilIdle();
  EXPECT_EQ(events, tapCase.events);
  EXPECT_EQ(fetched(), tapCase.fetched);
  EXPECT_EQ(takeErrors(), tapCase.errors);
}

INSTANTIATE_TEST_SUITE_P(
    ClickthroughURLs, EndScreenTapTest,
    ::testing::Values(EndScreenTapCase{"static",
                                       "https://advertiser.example/companion",
                                       {"presenter asked", "willLeaveApplication", "didClick"},
                                       {vastTrackingURL("companion-click-1"), vastTrackingURL("companion-click-2")},
                                       {"companionInvalidClickTrackingURL \"bad url\""}},
                      EndScreenTapCase{"static with a javascript: click-through URL",
                                       "javascript:alert(1)",
                                       {"presenter asked", "didClick"},
                                       {vastTrackingURL("companion-click-1"), vastTrackingURL("companion-click-2")},
                                       {"clickthroughFailed \"javascript:alert(1)\"",
                                        "companionInvalidClickTrackingURL \"bad url\""}}));

TEST_F(VASTBannerTest, ReadinessAndFailureReportedOffTheMainThreadAreHandledOnIt) {
  loadVAST();
  tick();
  std::thread platform([layer = &view->playerView()->layer()] { layer->setReadyForDisplay(true); });
  platform.join();
  EXPECT_FALSE(playing()) << "nothing before the main loop runs";
  EXPECT_EQ(events, Events{"didLoad"});
  env.runUntilIdle();
  EXPECT_TRUE(playing());
  EXPECT_EQ(events, (Events{"didLoad", "impression"}));

  std::thread failing([item = view->playerView()->player()->currentItem()] {
    PlatformError error;
    error.localizedDescription = "The media could not be decoded";
    item->fail(error);
  });
  failing.join();
  EXPECT_TRUE(unit->ready());
  env.runUntilIdle();
  EXPECT_EQ(events, (Events{"didLoad", "impression", "didFailToDisplay"}));
  EXPECT_EQ(unit->state(), AdState::failed);
  EXPECT_EQ(takeErrors(),
            std::vector<std::string>{"videoFailedToPlay \"Description: The media could not be decoded\""});
}

}  // namespace
}  // namespace QuorvelAds::testing
