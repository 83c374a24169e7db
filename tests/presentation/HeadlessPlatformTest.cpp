// The calls with which a host plays the system's part: each acts on the page,
// video, sheet or alert it names, and on nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/device/LinuxDevicePlatform.h"
#include "QuorvelAds/platform/media/PlayerView.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/ui/AlertController.h"
#include "QuorvelAds/presentation/video/VideoPlayerView.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "presentation/HTMLViewFixture.h"
#include "support/NestedValues.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

// The fixture's page, on top of an older page in the same window.
class HeadlessPlatformPageTest : public HTMLViewFixture {
 protected:
  // A second page with an owner of its own, put behind the fixture's view, so that each test can
  // check that the platform's calls reach only the topmost page. Its own first load finishes with
  // the fixture's.
  HeadlessPlatformPageTest() {
    below->loadMarkup("<html><body>below</body></html>");
    below->setDelegate(belowOwner);
    below->setFrame(Rect(0, 0, 320, 50));
    env.window()->addSubview(below);
    env.window()->sendSubviewToBack(*below);
  }

  // The test window: every HeadlessPlatform call here searches it for the page to act on.
  View& container() { return *env.window(); }

  std::shared_ptr<RecordingHTMLViewDelegate> belowOwner = std::make_shared<RecordingHTMLViewDelegate>();
  std::shared_ptr<HTMLView> below = HTMLView::create({kClickHost});
};

// finishFirstLoad() also lets the page below finish its load, so its owner's record is cleared as
// well before anything is checked.
TEST_F(HeadlessPlatformPageTest, PlaysTheTopmostPageOfTheContainer) {
  finishFirstLoad();
  belowOwner->calls.clear();
  EXPECT_EQ(HeadlessPlatform::pageMarkup(container()), "<html><body>ad</body></html>");

  const DynamicValue::Dictionary open{{"command", "open"}, {"url", "https://click.example/c"}};
  EXPECT_TRUE(HeadlessPlatform::postScriptMessage(container(), "qvMRAIDBridge", open));
  EXPECT_FALSE(
      HeadlessPlatform::postScriptMessage(container(), "noSuchHandler", DynamicValue::Dictionary{{"command", "close"}}));
  // tapPage() reaches the page itself (its tap count is 1) and the view's tap handling, so the
  // second open, coming after the tap, is a click-through.
  EXPECT_TRUE(HeadlessPlatform::tapPage(container()));
  EXPECT_EQ(web().pageTapCount(), 1u);
  EXPECT_TRUE(HeadlessPlatform::postScriptMessage(container(), "qvMRAIDBridge", open));
  // The first open came before any tap.
  EXPECT_EQ(owner->calls, (std::vector<std::string>{
                              "logError navigationWithoutUserInteraction, \"https://click.example/c\"",
                              "userTapped",
                              "clickThrough https://click.example/c",
                          }));
  // Nothing meant for the topmost page reached the one below it.
  EXPECT_TRUE(belowOwner->calls.empty());
}

// Messages of every shape a script posts: booleans, numbers, lists and
// objects reach the page's bridge as it reads them; a text that is not valid
// UTF-8 arrives mended, as a script's strings always are.
TEST_F(HeadlessPlatformPageTest, PlaysMessagesOfEveryShape) {
  // The bytes \xfe and \xff are not valid UTF-8; the owner hears each replaced by U+FFFD, in keys
  // as well as in values. The position "bottom-raised" is heard as bottomRaised, and the metric's
  // 2 is heard as its enum's display text.
  finishFirstLoad();
  const std::vector<DynamicValue::Dictionary> messages = {
      {{"command", "setOrientationProperties"}, {"allowOrientationChange", false}, {"forceOrientation", "landscape"}},
      {{"command", "prepareStoreOverlayView"},
       {"dismissible", true},
       {"position", "bottom-raised"},
       {"eventTrackers", DynamicValue::List{"https://tracking.example/o"}},
       {"skParams",
        DynamicValue::Dictionary{
            {"adNetworkPayloadVersion", "4.0"},
            {"nested \xfe", DynamicValue::List{1, "b\xff", DynamicValue::Dictionary{{"y", 2}, {"z\xff", nullptr}}}}}}},
      {{"command", "quorvelTrackWrapperEvent"},
       {"event", "metric"},
       {"metric", std::int32_t{2}},
       {"valueDouble", 2.5}},
      {{"command", "quorvelTrackWrapperEvent"},
       {"event", "adFailed"},
       {"reason", static_cast<std::int64_t>(Tolvar_SDKError::Reason::videoFailedToPlay)},
       {"message", "bad \xff byte"}},
  };
  for (const DynamicValue::Dictionary& message : messages) {
    // Each post succeeds, since the topmost page has a handler named qvMRAIDBridge.
    EXPECT_TRUE(HeadlessPlatform::postScriptMessage(container(), "qvMRAIDBridge", message));
  }
  EXPECT_EQ(owner->calls, (std::vector<std::string>{
                              "setOrientationProperties false landscape",
                              "prepareStoreOverlay true bottomRaised [\"https://tracking.example/o\"] "
                              "{\"adNetworkPayloadVersion\": \"4.0\", "
                              "\"nested \uFFFD\": [1, \"b\uFFFD\", {\"y\": 2, \"z\uFFFD\": null}]}",
                              "logMetric " + protobuf::enumDisplayText(static_cast<Tolvar_SDKMetricType>(2)) +
                                  ", double 2.5",
                              "adFailed videoFailedToPlay, \"bad \uFFFD byte\"",
                          }));
}

// A body nested far deeper than recursion would have stack for is mended
// and handed over as any other: one within the bridge's size limit is read,
// one past it refused.
TEST_F(HeadlessPlatformPageTest, PlaysMessagesNestedToAnyDepth) {
  // A body 25,000 levels deep is read and its close heard; one 100,000 levels deep is refused as
  // larger than the size limit that the log message names.
  finishFirstLoad();
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {25'000, "close"},
      {100'000, "logError mraidJsCallEmpty, \"Message body larger than 262144 bytes\""},
  };
  for (const auto& [depth, heard] : cases) {
    SCOPED_TRACE(depth);
    // The record is cleared and the body rebuilt for each depth, so each case is judged on its
    // own.
    owner->calls.clear();
    DynamicValue::Dictionary body{{"command", "close"}};
    body.set("nested", nestedValue(depth, "bad \xff byte", "k\xff"));
    EXPECT_TRUE(HeadlessPlatform::postScriptMessage(container(), "qvMRAIDBridge", body));
    EXPECT_EQ(owner->calls, std::vector<std::string>{heard});
  }
}

// pageScripts() returns the calls run in the page, each with the adapter call prefix, in order:
// the feature call of the first load, then the viewable call, then the not-viewable call.
TEST_F(HeadlessPlatformPageTest, ReadsTheScriptsTheSDKRanInThePageInOrder) {
  finishFirstLoad();
  view->setViewable(true);
  view->setViewable(false);
  const std::string prefix(kMRAIDAdapterCallPrefix);
  EXPECT_EQ(HeadlessPlatform::pageScripts(container()),
            (std::vector<std::string>{prefix + supportedFeaturesCall(), prefix + std::string(kViewableCall),
                                      prefix + std::string(kNotViewableCall)}));
}

// The page's own navigations after its first load: a main-frame load leaves
// the page (here refused: no tap came before it); a sub-frame load of
// another site goes ahead; a new window is never made, its URL handled as a
// main-frame load.
TEST_F(HeadlessPlatformPageTest, PlaysThePagesOwnNavigationsAndNewWindows) {
  // The page below has its own first load finish too, so its record is cleared as in the other
  // tests.
  finishFirstLoad();
  belowOwner->calls.clear();
  const URL click = *URL::parse("https://click.example/c");
  // false: the main-frame load after the first load is refused, since no tap came before it.
  EXPECT_FALSE(HeadlessPlatform::pageNavigates(container(), click, HeadlessPlatform::Frame::main));
  EXPECT_TRUE(HeadlessPlatform::pageNavigates(container(), *URL::parse("https://frames.example/f"),
                                              HeadlessPlatform::Frame::sub));
  // The tap lets the new window's URL out, and as a click-host URL it is reported as a
  // click-through, not opened.
  ASSERT_TRUE(HeadlessPlatform::tapPage(container()));
  EXPECT_TRUE(HeadlessPlatform::pageOpensNewWindow(container(), click));
  EXPECT_EQ(owner->calls, (std::vector<std::string>{
                              "logError navigationWithoutUserInteraction, \"https://click.example/c\"",
                              "userTapped",
                              "clickThrough https://click.example/c",
                          }));
  EXPECT_TRUE(belowOwner->calls.empty());
}

// A first load that fails before commit counts as loaded (the page may still
// draw); one that fails after commit does not; a failure needs a load in
// flight.
TEST_F(HeadlessPlatformPageTest, FailsTheLoadBeforeOrAfterCommit) {
  // afterCommit runs first because its failure leaves the first load unfinished, so the
  // beforeCommit round still fails a first load. Each round holds the load, lets it start, and
  // fails it once; a second failure finds nothing in flight.
  for (const auto failure : {HeadlessPlatform::LoadFailure::afterCommit, HeadlessPlatform::LoadFailure::beforeCommit}) {
    ASSERT_TRUE(HeadlessPlatform::holdPageLoad(container()));
    env.runUntilIdle();
    EXPECT_TRUE(HeadlessPlatform::failPageLoad(container(), failure, "The network connection was lost."));
    EXPECT_FALSE(HeadlessPlatform::failPageLoad(container(), failure, "nothing in flight"));
    EXPECT_EQ(view->initialLoadComplete(), failure == HeadlessPlatform::LoadFailure::beforeCommit);
    // A new load, so that the next round has a load to hold.
    view->loadMarkup("<html><body>again</body></html>");
  }
}

// The fixture's first load is held before the main loop turns, so it stays unfinished until
// finishPageLoad() releases it.
TEST_F(HeadlessPlatformPageTest, HoldsAndFinishesTheLoadAndSaysWhetherThePageShows) {
  ASSERT_TRUE(HeadlessPlatform::holdPageLoad(container()));
  env.runUntilIdle();
  EXPECT_FALSE(view->initialLoadComplete());
  EXPECT_TRUE(HeadlessPlatform::finishPageLoad(container()));
  EXPECT_TRUE(view->initialLoadComplete());
  EXPECT_FALSE(HeadlessPlatform::finishPageLoad(container()));  // none waits any more

  // pageShown() is true for the page as the fixture shows it and false once its view is hidden.
  EXPECT_TRUE(HeadlessPlatform::pageShown(container()));
  view->setHidden(true);
  EXPECT_FALSE(HeadlessPlatform::pageShown(container()));
}

// A bare View with no page or video in it: every call reports that it did nothing, returning
// false, an empty list or std::nullopt.
TEST(HeadlessPlatform, WithoutAPageOrVideoNothingIsPlayed) {
  TestEnvironment env;
  View empty;
  EXPECT_FALSE(HeadlessPlatform::tapPage(empty));
  EXPECT_EQ(HeadlessPlatform::pageMarkup(empty), std::nullopt);
  EXPECT_FALSE(
      HeadlessPlatform::postScriptMessage(empty, "qvMRAIDBridge", DynamicValue::Dictionary{{"command", "close"}}));
  EXPECT_EQ(HeadlessPlatform::pageScripts(empty), std::vector<std::string>{});
  const URL url = *URL::parse("https://click.example/c");
  EXPECT_FALSE(HeadlessPlatform::pageNavigates(empty, url, HeadlessPlatform::Frame::main));
  EXPECT_FALSE(HeadlessPlatform::pageOpensNewWindow(empty, url));
  EXPECT_FALSE(HeadlessPlatform::holdPageLoad(empty));
  EXPECT_FALSE(HeadlessPlatform::finishPageLoad(empty));
  EXPECT_FALSE(HeadlessPlatform::failPageLoad(empty, HeadlessPlatform::LoadFailure::beforeCommit, "no page"));
  EXPECT_FALSE(HeadlessPlatform::pageShown(empty));
  EXPECT_FALSE(HeadlessPlatform::loadVideo(empty, 1s, Size{16, 9}));
  EXPECT_FALSE(HeadlessPlatform::videoPlayedToItsEnd(empty));
}

// The system's settings reach what the SDK reads: the feature level its
// branches follow, and the app's orientations on the Linux device.
TEST(HeadlessPlatform, SetsTheFeatureLevelAndTheAppsOrientations) {
  // The major, minor and optional patch numbers become FeatureLevel's current version: 13.7 is at
  // least 13.7 and below 14.
  TestEnvironment env;
  HeadlessPlatform::setFeatureLevel(13, 7);
  EXPECT_TRUE(FeatureLevel::isAtLeast(13, 7));
  EXPECT_FALSE(FeatureLevel::isAtLeast(14));
  HeadlessPlatform::setFeatureLevel(14, 5, 1);
  EXPECT_EQ(FeatureLevel::current(), (OperatingSystemVersion{14, 5, 1}));

  LinuxDevicePlatform& linux = LinuxDevicePlatform::shared();
  // The shared device platform lasts beyond this test, so its orientations are saved here and
  // restored at the end.
  const InterfaceOrientationMask before = linux.supportedInterfaceOrientations(nullptr);
  HeadlessPlatform::setSupportedInterfaceOrientations(kOrientationLandscapeLeft);
  EXPECT_EQ(linux.supportedInterfaceOrientations(nullptr), kOrientationLandscapeLeft);
  HeadlessPlatform::setSupportedInterfaceOrientations(before);
}

// The video view is 400 by 300 inside a 400 by 400 container, and its asset was loaded before
// loadVideo() gives it a 2s length and a 1280 by 720 picture.
TEST(HeadlessPlatform, LoadsTheVideoWhichThenPlaysToItsEnd) {
  TestEnvironment env;
  auto container = std::make_shared<View>(Rect(0, 0, 400, 400));
  auto video = std::make_shared<VideoPlayerView>();
  video->setFrame(Rect(0, 0, 400, 300));
  container->addSubview(video);
  video->loadAsset(Asset::withURL(*URL::parse("https://cdn.example/video.mp4")));

  ASSERT_TRUE(HeadlessPlatform::loadVideo(*container, 2s, Size{1280, 720}));
  EXPECT_EQ(video->player()->status(), Player::Status::readyToPlay);
  EXPECT_EQ(video->player()->currentItem()->status(), PlayerItem::Status::readyToPlay);
  EXPECT_DOUBLE_EQ(video->player()->currentItem()->duration().seconds(), 2.0);
  EXPECT_TRUE(video->layer().isReadyForDisplay());
  // A 16:9 picture across the width of a 4:3 view, centred.
  EXPECT_EQ(video->layer().videoRect(), Rect(0, 37.5, 400, 225));

  // Playing from the start, the 2s video has not ended at 1900ms and has ended once 100ms more
  // bring it to 2s.
  video->player()->play();
  env.advance(1900ms);
  EXPECT_FALSE(HeadlessPlatform::videoPlayedToItsEnd(*container));
  env.advance(100ms);
  EXPECT_TRUE(HeadlessPlatform::videoPlayedToItsEnd(*container));
}

// A video is found as the platform's player view, whichever view draws it.
TEST(HeadlessPlatform, LoadsTheVideoOfAnyPlayerView) {
  // The player view gets its item directly; a 1 by 1 picture scaled into the 200 by 200 square
  // view fills it exactly.
  TestEnvironment env;
  auto container = std::make_shared<View>(Rect(0, 0, 200, 200));
  auto video = std::make_shared<PlayerView>();
  video->setFrame(Rect(0, 0, 200, 200));
  container->addSubview(video);
  video->player()->replaceCurrentItem(std::make_shared<PlayerItem>(
      Asset::withURL(*URL::parse("https://cdn.example/video.mp4")), std::vector<std::string>{}));

  ASSERT_TRUE(HeadlessPlatform::loadVideo(*container, 1s, Size{1, 1}));
  EXPECT_EQ(video->player()->currentItem()->status(), PlayerItem::Status::readyToPlay);
  EXPECT_TRUE(video->layer().isReadyForDisplay());
  EXPECT_EQ(video->layer().videoRect(), Rect(0, 0, 200, 200));
}

// Counts how many times the sheet told its delegate that it finished.
class RecordingSheetDelegate final : public ProductSheetDelegate {
 public:
  void productViewControllerDidFinish(ProductSheet&) override { ++finished; }
  int finished = 0;
};

// Both calls refuse a controller that is not a product sheet. The product's load completes once,
// with success, and the sheet closes only after it has been presented and the main loop has run;
// closing it tells the delegate once.
TEST(HeadlessPlatform, CompletesAndClosesAProductSheetOnly) {
  TestEnvironment env;
  auto sheet = std::make_shared<ProductSheet>();
  auto delegate = std::make_shared<RecordingSheetDelegate>();
  sheet->setDelegate(delegate);
  std::optional<bool> loaded;
  sheet->loadProduct({}, [&](bool ok, std::optional<PlatformError>) { loaded = ok; });
  ViewController plain;
  EXPECT_FALSE(HeadlessPlatform::completeProductLoad(plain));
  EXPECT_FALSE(HeadlessPlatform::closeProductSheet(plain));

  EXPECT_TRUE(HeadlessPlatform::completeProductLoad(*sheet));
  EXPECT_EQ(loaded, true);
  EXPECT_FALSE(HeadlessPlatform::completeProductLoad(*sheet));  // loaded already

  EXPECT_FALSE(HeadlessPlatform::closeProductSheet(*sheet));  // not on screen: the tap lands nowhere
  ASSERT_TRUE(env.rootViewController()->present(sheet, true));
  env.runUntilIdle();
  EXPECT_TRUE(HeadlessPlatform::closeProductSheet(*sheet));
  EXPECT_EQ(delegate->finished, 1);
}

// Pressing needs an alert controller that has been presented and an action with that exact title;
// "Close" matches none.
TEST(HeadlessPlatform, PressesAnActionOfAnAlertOnScreen) {
  TestEnvironment env;
  auto alert = std::make_shared<AlertController>("Title", "Message", AlertController::Style::alert);
  std::vector<std::string> pressed;
  alert->addAction({"Keep playing", AlertController::Action::Style::cancel, [&] { pressed.push_back("keep"); }});
  ViewController plain;
  EXPECT_FALSE(HeadlessPlatform::pressAlertAction(plain, "Keep playing"));
  EXPECT_FALSE(HeadlessPlatform::pressAlertAction(*alert, "Keep playing"));  // not presented

  ASSERT_TRUE(env.rootViewController()->present(alert, true));
  env.runUntilIdle();
  EXPECT_FALSE(HeadlessPlatform::pressAlertAction(*alert, "Close"));
  EXPECT_TRUE(HeadlessPlatform::pressAlertAction(*alert, "Keep playing"));
  // The action's handler is checked only after the main loop has run, so it is not required to run
  // within the press itself.
  env.runUntilIdle();
  EXPECT_EQ(pressed, std::vector<std::string>{"keep"});
}

}  // namespace
}  // namespace QuorvelAds::testing
