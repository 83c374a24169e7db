// The view-through impression of an ad (ImpressionTracker) and the on-screen
// test of the visibility polls (isViewOnScreen).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/platform/ui/Window.h"
#include "QuorvelAds/services/ImpressionTracker.h"
#include "QuorvelAds/services/ViewOnScreen.h"
#include "support/TestEnvironment.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using testing::attributionCalls;
using testing::completeRecord;
using testing::fidelityEntry;
using testing::kViewThroughNonce;
using testing::TestEnvironment;
using Kind = AdAttribution::Call::Kind;

// One record variant: the change made to a complete record, whether the tracker built from it must
// be ready, and the feature level set before building it, the newest unless the case gives one.
struct TrackerCase {
  std::string name;
  std::function<void(Tolvar_SKAdNetwork&)> change;
  bool ready;
  OperatingSystemVersion featureLevel = FeatureLevel::kNewest;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const TrackerCase& trackerCase, std::ostream* os) { *os << trackerCase.name; }

class ImpressionTrackerBuildTest : public ::testing::TestWithParam<TrackerCase> {
 protected:
  TestEnvironment env;
};

// Readiness and the attribution calls are checked together: start then end must reach
// AdAttribution as exactly one start and one end when the tracker is ready, and not at all when it
// is not.
TEST_P(ImpressionTrackerBuildTest, IsReadyOnlyForACompleteViewThroughEntry) {
  const TrackerCase& trackerCase = GetParam();
  // Set before the tracker is built, since the 14.4 and 14.5 cases differ only in this level and
  // expect different readiness.
  FeatureLevel::set(trackerCase.featureLevel);
  Tolvar_SKAdNetwork record = completeRecord();
  trackerCase.change(record);

  ImpressionTracker tracker(record);
  EXPECT_EQ(tracker.ready(), trackerCase.ready);
  tracker.startImpression();
  tracker.endImpression();
  const std::vector<Kind> expected = {Kind::startImpression, Kind::endImpression};
  EXPECT_EQ(attributionCalls(), trackerCase.ready ? expected : std::vector<Kind>{});
}

void setDest(Tolvar_SKAdNetwork& record, const char* dest) { record.setDest(dest); }

INSTANTIATE_TEST_SUITE_P(
    Records, ImpressionTrackerBuildTest,
    ::testing::Values(
        TrackerCase{"complete", [](Tolvar_SKAdNetwork&) {}, true},
        TrackerCase{"feature level 14.4", [](Tolvar_SKAdNetwork&) {}, false, {14, 4, 0}},
        TrackerCase{"feature level 14.5", [](Tolvar_SKAdNetwork&) {}, true, {14, 5, 0}},
        TrackerCase{"no fidelities", [](Tolvar_SKAdNetwork& r) { r.mutableFidelities().clear(); }, false},
        TrackerCase{"no view-through entry",
                    [](Tolvar_SKAdNetwork& r) { r.setFidelities({fidelityEntry(1, kViewThroughNonce, "1", "s")}); },
                    false},
        // Only the first view-through entry counts, even when a later one is usable.
        TrackerCase{"fidelities 1, 0 with an empty timestamp, 0 valid",
                    [](Tolvar_SKAdNetwork& r) {
                      // The fidelity-1 entry is not view-through, so the first view-through entry
                      // is the one with the empty timestamp; the record is judged by it and the
                      // tracker is not ready, though the third entry would parse.
                      r.setFidelities({fidelityEntry(1, kViewThroughNonce, "1", "s"),
                                       fidelityEntry(0, kViewThroughNonce, "", "s"),
                                       fidelityEntry(0, kViewThroughNonce, "1700000000100", "s")});
                    },
                    false},
        // App Store identifiers are 64-bit: positive for the advertised app,
        // non-negative for the source; the campaign stays 32-bit.
        TrackerCase{"dest 3000000000", [](Tolvar_SKAdNetwork& r) { setDest(r, "3000000000"); }, true},
        TrackerCase{"dest empty", [](Tolvar_SKAdNetwork& r) { setDest(r, ""); }, false},
        TrackerCase{"dest with letters", [](Tolvar_SKAdNetwork& r) { setDest(r, "12ab"); }, false},
        TrackerCase{"dest 0", [](Tolvar_SKAdNetwork& r) { setDest(r, "0"); }, false},
        TrackerCase{"source 0", [](Tolvar_SKAdNetwork& r) { r.setSource("0"); }, true},
        TrackerCase{"source -1", [](Tolvar_SKAdNetwork& r) { r.setSource("-1"); }, false},
        TrackerCase{"campaign 2147483648", [](Tolvar_SKAdNetwork& r) { r.setCampaign("2147483648"); }, false},
        TrackerCase{"campaign empty", [](Tolvar_SKAdNetwork& r) { r.setCampaign(""); }, false}));

// Each test gets its own TestEnvironment, so recorded attribution calls start empty.
class ImpressionTrackerTest : public ::testing::Test {
 protected:
  TestEnvironment env;
};

// The dest of 3000000000 is past the 32-bit signed range (2147483647 at most), so this shows the
// advertised identifier is read as 64-bit; the other fields come from completeRecord and its
// view-through entry.
TEST_F(ImpressionTrackerTest, FillsTheImpressionFromTheRecordAndItsViewThroughEntry) {
  Tolvar_SKAdNetwork record = completeRecord();
  record.setDest("3000000000");
  ImpressionTracker tracker(record);
  ASSERT_TRUE(tracker.ready());

  const AdImpression& impression = *tracker.skai();
  EXPECT_EQ(impression.version(), "4.0");
  EXPECT_EQ(impression.adNetworkIdentifier(), "k2m8tq4xpn.skadnetwork");
  EXPECT_EQ(impression.adCampaignIdentifier(), 42);
  EXPECT_EQ(impression.advertisedAppStoreItemIdentifier(), 3'000'000'000);
  EXPECT_EQ(impression.adImpressionIdentifier(), kViewThroughNonce);
  EXPECT_EQ(impression.sourceAppStoreItemIdentifier(), 3'000'000'001);
  EXPECT_EQ(impression.timestamp(), 1'700'000'000'100);
  EXPECT_EQ(impression.signature(), "view-signature");
}

// With no record the tracker keeps one empty impression: the second read returns the same pointer,
// not a fresh empty one.
TEST_F(ImpressionTrackerTest, AnImpressionNotReadyIsEmptyAndKeptFromItsFirstRead) {
  ImpressionTracker tracker(std::nullopt);
  EXPECT_FALSE(tracker.ready());
  const std::shared_ptr<AdImpression> first = tracker.skai();
  EXPECT_EQ(*first, AdImpression());
  EXPECT_EQ(tracker.skai(), first);
}

// End only answers a pending start: an end with nothing started or a second end in a row adds no
// call, and a new start clears finished until its own end.
TEST_F(ImpressionTrackerTest, EndsOnceAfterEachStart) {
  ImpressionTracker tracker(completeRecord());
  // Nothing was started: nothing to end.
  tracker.endImpression();
  EXPECT_TRUE(AdAttribution::calls().empty());
  tracker.startImpression();
  tracker.endImpression();
  tracker.endImpression();
  EXPECT_TRUE(tracker.finished());
  tracker.startImpression();
  EXPECT_FALSE(tracker.finished());
  tracker.endImpression();
  EXPECT_EQ(attributionCalls(), (std::vector<Kind>{Kind::startImpression, Kind::endImpression, Kind::startImpression,
                                                   Kind::endImpression}));
  // Every call carries the tracker's one impression object, compared by pointer.
  for (const AdAttribution::Call& call : AdAttribution::calls()) EXPECT_EQ(call.impression, tracker.skai());
}

// The level is lowered after a ready tracker was built, so start and end also check the level when
// called, not only at construction.
TEST_F(ImpressionTrackerTest, BelowFeatureLevel14_5AReadyTrackerStartsAndEndsNothing) {
  ImpressionTracker tracker(completeRecord());
  ASSERT_TRUE(tracker.ready());
  FeatureLevel::set({14, 4, 0});
  tracker.startImpression();
  tracker.endImpression();
  EXPECT_TRUE(AdAttribution::calls().empty());
}

// The on-screen test. Views hang in the key window's root view (which fills
// the window) inside a container at (20, 40), unless the case moves them.
struct OnScreenScene {
  // References into the running test, so a case's change can move or hide the view or container,
  // take key status away, or park a second window in the fixture.
  View& view;
  View& container;
  TestEnvironment& env;
  std::shared_ptr<Window>& otherWindow;  // kept for the length of the test
};

// A view's frame is in the container's coordinates, so the window sees it shifted by (20, 40).
struct OnScreenCase {
  std::string name;
  Rect frame;
  std::function<void(OnScreenScene&)> change;
  bool onScreen;
};

void PrintTo(const OnScreenCase& onScreenCase, std::ostream* os) { *os << onScreenCase.name; }

// otherWindow lives in the fixture so a window made inside a case's change outlives that lambda
// until isViewOnScreen has run.
class ViewOnScreenTest : public ::testing::TestWithParam<OnScreenCase> {
 protected:
  TestEnvironment env;
  std::shared_ptr<Window> otherWindow;
};

// Builds the scene the cases assume, applies the case's change, then checks the one answer.
TEST_P(ViewOnScreenTest, NeedsASizeVisibilityTheKeyWindowAndOverlap) {
  const OnScreenCase& onScreenCase = GetParam();
  const Rect window = env.window()->frame();
  // A window at the origin lets container coordinates plus (20, 40) be read as window coordinates
  // in the edge cases.
  ASSERT_EQ(window.origin, Point{});
  // Sized so the container's right and bottom edges meet the window's, leaving only the window's
  // edges to cut the view.
  auto container = std::make_shared<View>(Rect(20, 40, window.width() - 20, window.height() - 40));
  env.rootViewController()->view()->addSubview(container);
  auto view = std::make_shared<View>(onScreenCase.frame);
  container->addSubview(view);
  OnScreenScene scene{*view, *container, env, otherWindow};
  onScreenCase.change(scene);

  EXPECT_EQ(isViewOnScreen(view.get()), onScreenCase.onScreen);
}

// The bottom-edge cases measure from this height: a view at y kScreen.height - 41 sits at
// kScreen.height - 1 in the window, one point inside.
const Size kScreen = testing::FakeDevicePlatform().screen;
// For cases that vary only the frame.
const std::function<void(OnScreenScene&)> kUnchanged = [](OnScreenScene&) {};

// Edge example: a frame at x -69 sits at x -49 in the window and reaches x 1, one point of
// overlap; at x -70 it ends at x 0 and only touches.
INSTANTIATE_TEST_SUITE_P(
    Views, ViewOnScreenTest,
    ::testing::Values(
        OnScreenCase{"inside", Rect(10, 10, 50, 50), kUnchanged, true},
        OnScreenCase{"zero width", Rect(10, 10, 0, 50), kUnchanged, false},
        OnScreenCase{"zero height", Rect(10, 10, 50, 0), kUnchanged, false},
        OnScreenCase{"hidden", Rect(10, 10, 50, 50), [](OnScreenScene& s) { s.view.setHidden(true); },
                     false},
        OnScreenCase{"no superview", Rect(10, 10, 50, 50),
                     [](OnScreenScene& s) { s.view.removeFromSuperview(); }, false},
        OnScreenCase{"not in a window", Rect(10, 10, 50, 50),
                     [](OnScreenScene& s) { s.container.removeFromSuperview(); }, false},
        OnScreenCase{"in a window that is not the key window", Rect(10, 10, 50, 50),
                     [](OnScreenScene& scene) {
                       // A new window that is not made key; moving the container into it keeps the
                       // view in a window, just not the key one.
                       scene.otherWindow = Window::create(scene.env.application());
                       scene.otherWindow->addSubview(scene.container.shared_from_this());
                     },
                     false},
        OnScreenCase{"no key window", Rect(10, 10, 50, 50),
                     [](OnScreenScene& s) { s.env.takeKeyStatusAway(); }, false},
        // The container starts at x 20: x -70 to -20 lies left of the window,
        // touching its edge.
        OnScreenCase{"wholly outside, touching the left edge", Rect(-70, 10, 50, 50),
                     kUnchanged, false},
        OnScreenCase{"wholly below", Rect(10, kScreen.height, 50, 50), kUnchanged, false},
        OnScreenCase{"one point inside the left edge", Rect(-69, 10, 50, 50), kUnchanged,
                     true},
        OnScreenCase{"one point inside the bottom edge", Rect(10, kScreen.height - 41, 50, 50),
                     kUnchanged, true},
        // Transparency and hidden superviews are not looked at.
        OnScreenCase{"transparent", Rect(10, 10, 50, 50), [](OnScreenScene& s) { s.view.setAlpha(0); },
                     true},
        OnScreenCase{"in a hidden superview", Rect(10, 10, 50, 50),
                     [](OnScreenScene& s) { s.container.setHidden(true); }, true}));

// A null view is answered false.
TEST(ViewOnScreen, NoViewIsNotOnScreen) {
  TestEnvironment env;
  EXPECT_FALSE(isViewOnScreen(nullptr));
}

}  // namespace
}  // namespace QuorvelAds
