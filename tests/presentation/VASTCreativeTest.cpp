// The VAST creative that the VAST banner and the VAST interstitial both
// compose, driven by the steps its owners call: display, progress, the end
// screen, pausing, the end screen's clicks, and what reaches the ad's unit.
// The unit is a recorder that counts its impression with a GET of its own,
// as a unit does, so that the order of the creative's requests and the
// unit's shows. Time is virtual.
#include "QuorvelAds/presentation/video/VASTCreative.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/web/HeadlessWebView.h"
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"
#include "support/TestEnvironment.h"
#include "support/TrackingFanOut.h"
#include "support/VASTFixtures.h"

namespace QuorvelAds::testing {
namespace {

using Calls = std::vector<std::string>;
using CompanionType = Tolvar_VAST_Companion_CompanionType;
using CreativeEvent = VASTTracking::CreativeEvent;

constexpr const char* kVideoURL = "https://cdn.example/creative.mp4";
constexpr const char* kUnitImpressionURL = "https://tracking.example/impression/unit";
constexpr const char* kCompanionClickthroughURL = "https://advertiser.example/companion";
const std::string kViewable(kViewableCall);
const std::string kNotViewable(kNotViewableCall);

// The unit of the ad: its impression is a GET of its own impression URL; its
// clicks and errors ("<reason> \"<message>\"") are noted.
class RecordingUnit final : public VASTCreativeDelegate {
 public:
  void trackImpression() override { HTTPClient().get(*URL::parse(kUnitImpressionURL), nullptr); }
  bool handleClick(const URL& url, StepCalls&) override {
    clicks.push_back(url.absoluteString());
    return true;
  }
  void logError(const Tolvar_Error& error) override {
    errors.push_back(protobuf::enumDisplayText(error.sdkError().reason()) + " \"" + error.sdkError().message() + "\"");
  }

  Calls clicks;
  Calls errors;
};

class VASTCreativeTest : public ::testing::Test {
 protected:
  // The creative of `vast` for the unit, its end screen hidden as its owners
  // keep it until the video ends; no owner hears its player view or its end
  // screen's page, whose load the main loop finishes.
  std::shared_ptr<VASTCreative> make(const Tolvar_VAST& vast = sampleVAST(kVideoURL)) {
    Ad ad;
    ad.vast = vast;
    std::shared_ptr<VASTCreative> creative = VASTCreative::create(ad, *URL::parse(kVideoURL), unit, {}, {});
    creative->endscreenView()->setHidden(true);
    env.runUntilIdle();
    return creative;
  }

  static bool playing(const VASTCreative& creative) {
    return creative.playerView()->player()->timeControlStatus() == Player::TimeControlStatus::playing;
  }

  // The URLs requested since the last call.
  Calls takeFetched() {
    env.runUntilIdle();
    Calls fetched = env.requestedURLs();
    env.transport().reset();
    return fetched;
  }

  // The viewability calls the end screen's page has heard, in order.
  static Calls viewabilityHeard(const VASTCreative& creative) {
    Calls heard;
    for (std::string_view script : static_cast<HeadlessWebView&>(*creative.endscreenView()->webView()).evaluatedScripts()) {
      if (script.starts_with(kMRAIDAdapterCallPrefix)) script.remove_prefix(kMRAIDAdapterCallPrefix.size());
      if (script == kViewableCall || script == kNotViewableCall) heard.emplace_back(script);
    }
    return heard;
  }

  TestEnvironment env;
  std::shared_ptr<RecordingUnit> unit = std::make_shared<RecordingUnit>();
};

// Display: the video plays unless it has finished, then the VAST
// impressions, the unit's impression and creativeView, in that order.
struct DisplayCase {
  std::string name;
  std::vector<std::string> impressionURLs;
  bool videoFinished;
  bool plays;
  Calls errors;
};

void PrintTo(const DisplayCase& displayCase, std::ostream* os) { *os << displayCase.name; }

class VASTCreativeDisplayTest : public VASTCreativeTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(VASTCreativeDisplayTest, PlaysThenCountsTheImpressions) {
  const DisplayCase& displayCase = GetParam();
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  vast.setImpressionUrls(displayCase.impressionURLs);
  const std::shared_ptr<VASTCreative> creative = make(vast);
  creative->playerView()->setPlaybackFinished(displayCase.videoFinished);
  EXPECT_FALSE(creative->videoStarted());

  creative->display();
  EXPECT_TRUE(creative->videoStarted());
  EXPECT_EQ(playing(*creative), displayCase.plays);
  EXPECT_EQ(takeFetched(), (Calls{vastTrackingURL("impression-1"), vastTrackingURL("impression-2"), kUnitImpressionURL,
                                  vastTrackingURL("creativeView")}));
  EXPECT_EQ(unit->errors, displayCase.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Impressions, VASTCreativeDisplayTest,
    ::testing::Values(DisplayCase{"two impression URLs",
                                  {vastTrackingURL("impression-1"), vastTrackingURL("impression-2")},
                                  false,
                                  true,
                                  {}},
                      DisplayCase{"a malformed one among them: reported, and the others still go",
                                  {vastTrackingURL("impression-1"), "not a url", vastTrackingURL("impression-2")},
                                  false,
                                  true,
                                  {"vastInvalidImpressionURL \"not a url\""}},
                      DisplayCase{"a video that has finished: not played again",
                                  {vastTrackingURL("impression-1"), vastTrackingURL("impression-2")},
                                  true,
                                  false,
                                  {}}));

// Progress reports of the playing video, by the fractions played: each tick
// tracks start and every quartile it has reached that no tick before it
// tracked, in order, so that a tick late by more than a quarter (a stalled
// main loop) loses none.
struct ProgressCase {
  std::string name;
  std::vector<double> tickSeconds;
  MediaTime duration;
  Calls tracked;
  // The last tick's.
  std::optional<double> fraction;
};

void PrintTo(const ProgressCase& progressCase, std::ostream* os) { *os << progressCase.name; }

class VASTCreativeProgressTest : public VASTCreativeTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(VASTCreativeProgressTest, TracksEveryQuarterReachedOnceInOrder) {
  const ProgressCase& progressCase = GetParam();
  const std::shared_ptr<VASTCreative> creative = make();
  std::optional<double> fraction;
  for (const double seconds : progressCase.tickSeconds) {
    fraction = creative->progress(MediaTime::fromSeconds(seconds, 600), progressCase.duration);
  }
  EXPECT_EQ(takeFetched(), progressCase.tracked);
  ASSERT_EQ(fraction.has_value(), progressCase.fraction.has_value());
  if (fraction) {
    EXPECT_DOUBLE_EQ(*fraction, *progressCase.fraction);
  }
}

const MediaTime kTwentySeconds = MediaTime::fromSeconds(20, 600);
const Calls kStartAndQuartiles{vastTrackingURL("start"), vastTrackingURL("firstQuartile"), vastTrackingURL("midpoint"),
                               vastTrackingURL("thirdQuartile")};

// The first `count` of start and the quartiles.
Calls firstProgressEvents(std::size_t count) {
  return Calls(kStartAndQuartiles.begin(), kStartAndQuartiles.begin() + static_cast<std::ptrdiff_t>(count));
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, VASTCreativeProgressTest,
    ::testing::Values(
        ProgressCase{"the start", {0}, kTwentySeconds, firstProgressEvents(1), 0},
        ProgressCase{"every frame up to just before a quarter",
                     {0, 1, 2, 3, 4.99},
                     kTwentySeconds,
                     firstProgressEvents(1),
                     4.99 / 20},
        ProgressCase{"exactly a quarter", {0, 5}, kTwentySeconds, firstProgressEvents(2), 0.25},
        ProgressCase{"just before half", {0, 9.99}, kTwentySeconds, firstProgressEvents(2), 9.99 / 20},
        ProgressCase{"half", {0, 10}, kTwentySeconds, firstProgressEvents(3), 0.5},
        ProgressCase{"three quarters", {0, 15}, kTwentySeconds, kStartAndQuartiles, 0.75},
        ProgressCase{"ticks that skip quarters", {2, 12, 19}, kTwentySeconds, kStartAndQuartiles, 0.95},
        ProgressCase{"a first tick at half: start and the first quartile before it",
                     {10},
                     kTwentySeconds,
                     firstProgressEvents(3),
                     0.5},
        ProgressCase{"the end", {0, 20}, kTwentySeconds, kStartAndQuartiles, 1},
        ProgressCase{"past the end", {21}, kTwentySeconds, kStartAndQuartiles, 21.0 / 20},
        ProgressCase{
            "back to the start (a replay): nothing again", {19, 0, 6}, kTwentySeconds, kStartAndQuartiles, 6.0 / 20},
        ProgressCase{"a duration of 0", {0, 5}, MediaTime::zero(), {}, std::nullopt},
        ProgressCase{"an unknown duration", {5}, MediaTime::indefinite(), {}, std::nullopt}));

// The end screen taking the video's place: at the end of the video, with
// complete before or after the companion's creativeView as the owner says,
// and after start and every quartile that no tick reached; or skipped to,
// which tracks neither complete nor the quarters not reached.
struct EndscreenCase {
  std::string name;
  // The progress ticks before, in seconds of 20.
  std::vector<double> tickSeconds;
  std::function<void(VASTCreative&)> show;
  Calls tracked;
};

void PrintTo(const EndscreenCase& endscreenCase, std::ostream* os) { *os << endscreenCase.name; }

class VASTCreativeEndscreenTest : public VASTCreativeTest, public ::testing::WithParamInterface<EndscreenCase> {};

TEST_P(VASTCreativeEndscreenTest, TakesTheVideosPlaceAndIsTracked) {
  const std::shared_ptr<VASTCreative> creative = make();
  creative->display();
  for (const double seconds : GetParam().tickSeconds) {
    creative->progress(MediaTime::fromSeconds(seconds, 600), kTwentySeconds);
  }
  takeFetched();

  GetParam().show(*creative);
  EXPECT_TRUE(creative->playerView()->isHidden());
  EXPECT_TRUE(creative->endscreenShowing());
  EXPECT_EQ(viewabilityHeard(*creative), Calls{kViewable});
  EXPECT_EQ(takeFetched(), GetParam().tracked);

  // The video again (a replay): the page hears that it is out of sight.
  creative->showVideo();
  EXPECT_FALSE(creative->playerView()->isHidden());
  EXPECT_FALSE(creative->endscreenShowing());
  EXPECT_EQ(viewabilityHeard(*creative), (Calls{kViewable, kNotViewable}));
  EXPECT_EQ(takeFetched(), Calls{});
}

void finishCompleteFirst(VASTCreative& creative) { creative.finish(VASTCreative::CompleteOrder::beforeEndscreen); }
void finishCompleteLast(VASTCreative& creative) { creative.finish(VASTCreative::CompleteOrder::afterEndscreen); }

const std::vector<double> kEveryQuarter{0, 5, 10, 15};
const std::vector<double> kOneTenth{2};
const std::string kComplete = vastTrackingURL("complete");
const std::string kCompanionView = vastTrackingURL("companion-creativeView");
const Calls kQuartiles(kStartAndQuartiles.begin() + 1, kStartAndQuartiles.end());

Calls followedBy(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, VASTCreativeEndscreenTest,
    ::testing::Values(EndscreenCase{"the end, complete first (the banner)",
                                    kEveryQuarter,
                                    finishCompleteFirst,
                                    {kComplete, kCompanionView}},
                      EndscreenCase{"the end, complete last (the interstitial)",
                                    kEveryQuarter,
                                    finishCompleteLast,
                                    {kCompanionView, kComplete}},
                      EndscreenCase{"the end after a tick at a tenth: the quartiles first (the banner)",
                                    kOneTenth,
                                    finishCompleteFirst,
                                    followedBy(kQuartiles, {kComplete, kCompanionView})},
                      EndscreenCase{"the end after a tick at a tenth: the quartiles first (the interstitial)",
                                    kOneTenth,
                                    finishCompleteLast,
                                    followedBy(kQuartiles, {kCompanionView, kComplete})},
                      EndscreenCase{"the end without a tick: start and every quartile first",
                                    {},
                                    finishCompleteFirst,
                                    followedBy(kStartAndQuartiles, {kComplete, kCompanionView})},
                      EndscreenCase{"skipped to: no complete, no quarter the video did not reach",
                                    kOneTenth,
                                    [](VASTCreative& creative) { creative.showEndscreen(); },
                                    {kCompanionView}}));

// The player as it stands once the video has played to its end.
void playToTheEnd(VASTCreative& creative) {
  creative.playerView()->player()->pause();
  creative.playerView()->setPlaybackFinished(true);
}

// The app leaving and coming back, by where the creative stands.
struct PauseCase {
  std::string name;
  // Brings the creative there.
  std::function<void(VASTCreative&)> reach;
  bool playsAfterResume;
  Calls tracked;
  Calls heard;
};

void PrintTo(const PauseCase& pauseCase, std::ostream* os) { *os << pauseCase.name; }

class VASTCreativePauseTest : public VASTCreativeTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(VASTCreativePauseTest, PausesAndResumesWhatShows) {
  const PauseCase& pauseCase = GetParam();
  const std::shared_ptr<VASTCreative> creative = make();
  pauseCase.reach(*creative);
  takeFetched();
  const std::size_t heardBefore = viewabilityHeard(*creative).size();

  creative->pause();
  EXPECT_FALSE(playing(*creative));
  creative->resume();
  EXPECT_EQ(playing(*creative), pauseCase.playsAfterResume);
  EXPECT_EQ(takeFetched(), pauseCase.tracked);
  const Calls heard = viewabilityHeard(*creative);
  EXPECT_EQ(Calls(heard.begin() + static_cast<std::ptrdiff_t>(heardBefore), heard.end()), pauseCase.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, VASTCreativePauseTest,
    ::testing::Values(PauseCase{"before the video started: nothing to pause, nothing started",
                                [](VASTCreative&) {},
                                false,
                                {},
                                {}},
                      PauseCase{"during the video",
                                [](VASTCreative& creative) { creative.display(); },
                                true,
                                {vastTrackingURL("pause"), vastTrackingURL("resume")},
                                {}},
                      PauseCase{"a video at its end: not played again",
                                [](VASTCreative& creative) {
                                  creative.display();
                                  playToTheEnd(creative);
                                },
                                false,
                                {vastTrackingURL("pause"), vastTrackingURL("resume")},
                                {}},
                      PauseCase{"the end screen: its page hears it, the player is left alone",
                                [](VASTCreative& creative) {
                                  creative.display();
                                  playToTheEnd(creative);
                                  creative.finish(VASTCreative::CompleteOrder::beforeEndscreen);
                                },
                                false,
                                {},
                                {kNotViewable, kViewable}}));

// A tap on the end screen, by the companion's type and click-through URL.
struct TapCase {
  std::string name;
  CompanionType type;
  std::string clickthroughURL;
  Calls clicks;
  Calls fetched;
  Calls errors;
};

void PrintTo(const TapCase& tapCase, std::ostream* os) { *os << tapCase.name; }

class VASTCreativeTapTest : public VASTCreativeTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(VASTCreativeTapTest, ClicksOnlyForAStaticCompanion) {
  const TapCase& tapCase = GetParam();
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  Tolvar_VAST_Companion& companion = vast.mutableCompanion();
  companion.setType(tapCase.type);
  companion.setClickthroughURL(tapCase.clickthroughURL);
  companion.setClickTrackingUrls({vastTrackingURL("companion-click-1"), "bad url", vastTrackingURL("companion-click-2")});
  const std::shared_ptr<VASTCreative> creative = make(vast);

  creative->companionTapped();
  EXPECT_EQ(unit->clicks, tapCase.clicks);
  EXPECT_EQ(takeFetched(), tapCase.fetched);
  EXPECT_EQ(unit->errors, tapCase.errors);
}

const Calls kCompanionClickTracking{vastTrackingURL("companion-click-1"), vastTrackingURL("companion-click-2")};

INSTANTIATE_TEST_SUITE_P(
    Companions, VASTCreativeTapTest,
    ::testing::Values(TapCase{"static",
                              CompanionType::static_p,
                              kCompanionClickthroughURL,
                              {kCompanionClickthroughURL},
                              kCompanionClickTracking,
                              {"companionInvalidClickTrackingURL \"bad url\""}},
                      TapCase{"static with a malformed click-through URL",
                              CompanionType::static_p,
                              "https://advertiser example/",
                              {},
                              {},
                              {"companionInvalidClickthroughURL \"https://advertiser example/\""}},
                      // The unit's click handling refuses it; the click is
                      // tracked all the same.
                      TapCase{"static with a javascript: click-through URL",
                              CompanionType::static_p,
                              "javascript:alert(1)",
                              {"javascript:alert(1)"},
                              kCompanionClickTracking,
                              {"companionInvalidClickTrackingURL \"bad url\""}},
                      TapCase{"html: its page clicks by itself",
                              CompanionType::html,
                              kCompanionClickthroughURL,
                              {},
                              {},
                              {}}));

TEST_F(VASTCreativeTest, APagesOwnClickThroughClicksWhateverTheCompanion) {
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  vast.mutableCompanion().setType(CompanionType::html);
  const std::shared_ptr<VASTCreative> creative = make(vast);
  creative->companionClickThrough(*URL::parse("https://advertiser.example/from-the-page"));
  EXPECT_EQ(unit->clicks, Calls{"https://advertiser.example/from-the-page"});
  EXPECT_EQ(takeFetched(), kCompanionClickTracking);
}

// The creative's own fan-outs, each with one URL, the limit, and the limit
// and a thousand: the impressions at display, the end screen's click
// tracking at a tap.
struct FanOut {
  const char* name;
  // The reason of the list's invalid URLs, as its reports show it.
  const char* reason;
  std::function<void(Tolvar_VAST&, const std::vector<std::string>& urls)> give;
  std::function<void(VASTCreative&)> run;
};

void PrintTo(const FanOut& fanOut, std::ostream* os) { *os << fanOut.name; }

const FanOut kFanOuts[] = {
    {"the VAST impressions", "vastInvalidImpressionURL",
     [](Tolvar_VAST& vast, const std::vector<std::string>& urls) { vast.setImpressionUrls(urls); },
     [](VASTCreative& creative) { creative.display(); }},
    {"the end screen's click tracking", "companionInvalidClickTrackingURL",
     [](Tolvar_VAST& vast, const std::vector<std::string>& urls) {
       vast.mutableCompanion().setClickTrackingUrls(urls);
     },
     [](VASTCreative& creative) { creative.companionTapped(); }},
};

class VASTCreativeFanOutTest : public VASTCreativeTest,
                               public ::testing::WithParamInterface<std::tuple<FanOut, std::size_t>> {};

TEST_P(VASTCreativeFanOutTest, TakesTheFirstURLsInOrderAndReportsALongerListOnce) {
  const auto& [fanOut, listed] = GetParam();
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  fanOut.give(vast, fanOutURLs(listed));
  const std::shared_ptr<VASTCreative> creative = make(vast);
  fanOut.run(*creative);
  EXPECT_EQ(fanOutOnly(takeFetched()), expectedFanOut(listed));
  EXPECT_EQ(unit->errors, expectedFanOutErrors(listed, fanOut.reason));
}

INSTANTIATE_TEST_SUITE_P(Lists, VASTCreativeFanOutTest,
                         ::testing::Combine(::testing::ValuesIn(kFanOuts), ::testing::ValuesIn(kFanOutSizes)));

TEST_F(VASTCreativeTest, ATrackingFailureGoesToTheUnitsReporter) {
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  Tolvar_VAST_Creative_TrackingEvent malformed;
  malformed.setType(CreativeEvent::creativeView);
  malformed.setUri("not a url");
  vast.mutableCreative().mutableTrackingEvents().push_back(malformed);
  const std::shared_ptr<VASTCreative> creative = make(vast);
  creative->display();
  env.runUntilIdle();
  EXPECT_EQ(unit->errors, Calls{"vastTrackingError \"Malformed URL: not a url\""});
}

// A unit released while its creative still shows: the creative goes on
// with its own tracking, and counts, clicks and fetches nothing for the
// unit.
TEST_F(VASTCreativeTest, OnceTheUnitIsGoneOnlyTheCreativesOwnTrackingGoes) {
  Tolvar_VAST vast = sampleVAST(kVideoURL);
  vast.mutableCompanion().setClickthroughURL("not a url");
  const std::shared_ptr<VASTCreative> creative = make(vast);
  unit.reset();

  creative->display();
  EXPECT_TRUE(playing(*creative));
  creative->companionTapped();
  creative->companionClickThrough(*URL::parse(kCompanionClickthroughURL));
  EXPECT_EQ(takeFetched(), Calls{vastTrackingURL("creativeView")});
}

}  // namespace
}  // namespace QuorvelAds::testing
