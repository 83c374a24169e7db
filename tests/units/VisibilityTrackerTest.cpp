// The visibility poll of banner views and native ads (VisibilityTracker),
// with an owner that says what is on screen and notes, in order, what the
// tracker does: the view-through impression started and ended (as the
// platform heard it), `show` recorded, the ad displayed. Time is virtual:
// one turn of the poll is VisibilityTracker::kInterval of it.
#include "QuorvelAds/services/VisibilityTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "support/TestEnvironment.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::completeRecord;
using testing::TestEnvironment;
using Steps = std::vector<std::string>;
using Event = AdTimingLogger::Event;

class RecordingOwner final : public VisibilityTrackerDelegate, public std::enable_shared_from_this<RecordingOwner> {
 public:
  RecordingOwner() { resetTiming(); }

  // What the tracker did since the last call, in order.
  Steps takeSteps() {
    noteImpressionAndShow();
    Steps taken;
    taken.swap(steps_);
    return taken;
  }

  std::optional<bool> onScreen = false;
  // Like a native unit's, the impression exists only once the ad has.
  bool adArrived = true;
  // Like a banner view's unit: without it, no impression and no timing.
  bool unitGone = false;
  // Like a banner's ad that expired or whose video failed.
  bool failed = false;
  int asked = 0;
  std::function<void()> onDisplay;
  VisibilityTracker tracker{*this};

 private:
  std::optional<bool> adOnScreen() override {
    ++asked;
    return onScreen;
  }
  bool hasAd() const override { return adArrived; }
  bool adFailed() const override { return failed; }
  ImpressionTracker* viewThroughImpression() override { return adArrived && !unitGone ? &impression_ : nullptr; }
  AdTimingLogger* timingForShow() override { return unitGone ? nullptr : &timing_; }
  void displayAd() override {
    noteImpressionAndShow();
    steps_.push_back(adArrived ? "display" : "display without the ad");
    if (onDisplay) onDisplay();
  }

  // The attribution calls since the last note, then `show` if it was
  // recorded (the timing is put back before `show` each time).
  void noteImpressionAndShow() {
    const std::vector<AdAttribution::Call::Kind> calls = testing::attributionCalls();
    for (std::size_t i = attributionNoted_; i < calls.size(); ++i) {
      steps_.push_back(calls[i] == AdAttribution::Call::Kind::startImpression ? "start" : "end");
    }
    attributionNoted_ = calls.size();
    if (timing_.currentEvent() == Event::show) steps_.push_back("show");
    resetTiming();
  }
  void resetTiming() {
    timing_.setCurrentEvent(Event::response);
    timing_.setAt(EventLoop::main().now());
  }

  ImpressionTracker impression_{completeRecord()};
  AdTimingLogger timing_{nullptr};
  Steps steps_;
  std::size_t attributionNoted_ = 0;
};

// What a scenario does, then what the tracker did.
enum class Op {
  seen,       // a turn of the poll with the ad on screen
  unseen,     // a turn with it off screen
  blank,      // a turn with nothing to look at
  arrive,     // the ad arrives (no turn)
  detach,     // stopAndHide
  attach,     // start again (no turn)
  ownerGoes,  // endImpressionUnderWay
  fail,       // the ad fails (no turn)
};

struct Step {
  Op op;
  Steps did;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  bool adArrived = true;
  bool unitGone = false;
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class VisibilityTrackerTest : public ::testing::Test {
 protected:
  // One turn of the poll, with the ad on screen or not.
  void turn(std::optional<bool> onScreen) {
    owner->onScreen = onScreen;
    env.advance(VisibilityTracker::kInterval);
  }

  TestEnvironment env;
  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
};

class VisibilityScenarioTest : public VisibilityTrackerTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(VisibilityScenarioTest, DoesWhatEachStepCallsFor) {
  const Scenario& scenario = GetParam();
  owner->adArrived = scenario.adArrived;
  owner->unitGone = scenario.unitGone;
  owner->tracker.start(owner);
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    const Step& step = scenario.steps[i];
    switch (step.op) {
      case Op::seen: turn(true); break;
      case Op::unseen: turn(false); break;
      case Op::blank: turn(std::nullopt); break;
      case Op::arrive: owner->adArrived = true; break;
      case Op::detach: owner->tracker.stopAndHide(); break;
      case Op::attach: owner->tracker.start(owner); break;
      case Op::ownerGoes: owner->tracker.endImpressionUnderWay(); break;
      case Op::fail: owner->failed = true; break;
    }
    EXPECT_EQ(owner->takeSteps(), step.did) << "step " << i + 1;
  }
}

const Steps kFirstSighting = {"start", "show", "display"};
const Steps kSighting = {"start", "show"};
const Steps kSightingWithoutTheAd = {"show", "display without the ad"};
const Steps kEnd = {"end"};
const Steps kNothing = {};

INSTANTIATE_TEST_SUITE_P(
    Scenarios, VisibilityScenarioTest,
    ::testing::Values(
        Scenario{"each change starts or ends the impression, and the ad is displayed once",
                 {{Op::seen, kFirstSighting},
                  {Op::seen, kNothing},
                  {Op::unseen, kEnd},
                  {Op::unseen, kNothing},
                  {Op::seen, kSighting},
                  {Op::unseen, kEnd},
                  {Op::seen, kSighting}}},
        Scenario{"a turn with nothing to look at changes nothing",
                 {{Op::blank, kNothing},
                  {Op::seen, kFirstSighting},
                  {Op::blank, kNothing},
                  {Op::unseen, kEnd},
                  {Op::blank, kNothing},
                  {Op::seen, kSighting}}},
        // A banner view taken out of its superview and put back.
        Scenario{"detached: hidden at once and the poll stops; attached again, it goes on",
                 {{Op::seen, kFirstSighting},
                  {Op::detach, kEnd},
                  {Op::seen, kNothing},
                  {Op::detach, kNothing},
                  {Op::attach, kNothing},
                  {Op::seen, kSighting}}},
        Scenario{"detached before it was ever seen: nothing",
                 {{Op::detach, kNothing}, {Op::attach, kNothing}, {Op::seen, kFirstSighting}}},
        // Native views prepared and seen before the load result: the first
        // sighting goes through and its display fails; the ad that arrives
        // while they are seen is displayed at the next turn.
        Scenario{"seen before the ad: the first sighting goes through, later ones wait for it",
                 {{Op::seen, kSightingWithoutTheAd},
                  {Op::unseen, kNothing},
                  {Op::seen, kNothing},
                  {Op::seen, kNothing},
                  {Op::arrive, kNothing},
                  {Op::seen, kFirstSighting},
                  {Op::seen, kNothing},
                  {Op::unseen, kEnd}},
                 false},
        Scenario{"seen before the ad, which arrives while hidden: the next sighting displays it",
                 {{Op::seen, kSightingWithoutTheAd},
                  {Op::unseen, kNothing},
                  {Op::arrive, kNothing},
                  {Op::unseen, kNothing},
                  {Op::seen, kFirstSighting}},
                 false},
        Scenario{"never seen before the ad arrives: its first sighting displays it",
                 {{Op::unseen, kNothing}, {Op::arrive, kNothing}, {Op::seen, kFirstSighting}},
                 false},
        // A banner view whose unit is gone.
        Scenario{"without the unit the impression and show are skipped, the display comes",
                 {{Op::seen, {"display"}}, {Op::unseen, kNothing}, {Op::seen, kNothing}},
                 true,
                 true},
        Scenario{"the owner going while its displayed ad is seen ends the impression",
                 {{Op::seen, kFirstSighting}, {Op::ownerGoes, kEnd}}},
        Scenario{"the owner going while the ad is hidden ends nothing",
                 {{Op::seen, kFirstSighting}, {Op::unseen, kEnd}, {Op::ownerGoes, kNothing}}},
        // The ad arrived after a sighting without it: its impression was
        // never started, so there is none to end.
        Scenario{"the owner going before the seen ad was displayed ends nothing",
                 {{Op::seen, kSightingWithoutTheAd}, {Op::arrive, kNothing}, {Op::ownerGoes, kNothing}},
                 false},
        // A banner's ad that failed before it was seen: nothing starts, so
        // nothing ends.
        Scenario{"a failed ad's sightings count nothing",
                 {{Op::fail, kNothing},
                  {Op::seen, kNothing},
                  {Op::unseen, kNothing},
                  {Op::seen, kNothing},
                  {Op::detach, kNothing},
                  {Op::ownerGoes, kNothing}}},
        Scenario{"an impression started before the failure still ends, and none starts after it",
                 {{Op::seen, kFirstSighting},
                  {Op::fail, kNothing},
                  {Op::seen, kNothing},
                  {Op::unseen, kEnd},
                  {Op::seen, kNothing},
                  {Op::unseen, kNothing}}},
        // The owner ends it at the failure: the hiding afterwards ends
        // nothing more.
        Scenario{"an impression ended at the failure ends once",
                 {{Op::seen, kFirstSighting}, {Op::fail, kNothing}, {Op::ownerGoes, kEnd}, {Op::detach, kNothing}}}));

TEST_F(VisibilityTrackerTest, AsksEveryTenthOfASecondFromTheStart) {
  env.advance(1s);
  EXPECT_EQ(owner->asked, 0);
  EXPECT_FALSE(owner->tracker.timer());

  owner->tracker.start(owner);
  env.advance(99ms);
  EXPECT_EQ(owner->asked, 0);
  env.advance(1ms);
  EXPECT_EQ(owner->asked, 1);
  env.advance(1s);
  EXPECT_EQ(owner->asked, 11);

  // Starting a running poll changes nothing.
  owner->tracker.start(owner);
  env.advance(50ms);
  owner->tracker.start(owner);
  env.advance(50ms);
  EXPECT_EQ(owner->asked, 12);
}

TEST_F(VisibilityTrackerTest, TheAdCountsAsDisplayedOnlyOnceSeenWithTheAd) {
  owner->adArrived = false;
  owner->tracker.start(owner);
  turn(true);
  EXPECT_TRUE(owner->tracker.visible());
  EXPECT_FALSE(owner->tracker.displayed());

  // The owner reads it while it displays the ad.
  bool displayedWhileDisplaying = false;
  owner->onDisplay = [&] { displayedWhileDisplaying = owner->tracker.displayed(); };
  owner->adArrived = true;
  turn(true);
  EXPECT_TRUE(displayedWhileDisplaying);
  EXPECT_TRUE(owner->tracker.displayed());
}

TEST_F(VisibilityTrackerTest, ReleasingTheOwnerEndsThePoll) {
  owner->tracker.start(owner);
  const std::weak_ptr<PausableTimer> timer = owner->tracker.timer();
  owner.reset();
  EXPECT_TRUE(timer.expired());
  env.advance(1s);
}

TEST_F(VisibilityTrackerTest, AnOwnerReleasedDuringATurnLivesUntilTheTurnEnds) {
  const std::weak_ptr<RecordingOwner> watched = owner;
  bool aliveInTheCallback = false;
  owner->onDisplay = [&] {
    owner.reset();
    aliveInTheCallback = !watched.expired();
  };
  owner->tracker.start(owner);
  owner->onScreen = true;
  env.advance(VisibilityTracker::kInterval);
  EXPECT_TRUE(aliveInTheCallback);
  EXPECT_TRUE(watched.expired());
  env.advance(1s);
}

}  // namespace
}  // namespace QuorvelAds
