// The App Store overlay of an interstitial: the creative's parameters as
// prepared, the values presented with the ad's, when present does nothing,
// and the overlay's events.
#include "QuorvelAds/services/SKOverlayHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "support/TestEnvironment.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using testing::completeRecord;
using testing::kClickThroughNonce;
using testing::TestEnvironment;
using Events = std::vector<std::string>;

// Differs from the nonces in the shared records, so the expected UUID below can only have come
// from the creative's dictionary.
constexpr const char* kCreativeNonce = "C0FFEE00-1234-4ABC-8DEF-0123456789AB";

// The owning controller: notes every call, in a log that outlives it.
class RecordingController final : public SKOverlayHelperDelegate {
 public:
  // Holds a reference: the fixture declares events before controller, so the log is built first
  // and destroyed last.
  explicit RecordingController(Events& events) : events(events) {}
  void overlayPrepared() override { events.push_back("overlayPrepared"); }
  void overlayWillPresent() override { events.push_back("overlayWillPresent"); }
  // Records whether the presented config was dismissible, so the tests see which settings reached
  // the delegate.
  void overlayDidPresent(const SKOverlayConfig& config) override {
    events.push_back(std::string("overlayDidPresent ") + (config.dismissible ? "dismissible" : "fixed"));
  }
  void overlayFinished() override { events.push_back("overlayFinished"); }
  void overlayDidDismiss() override { events.push_back("overlayDidDismiss"); }
  // The message is quoted so an empty one still shows, as in overlayFailed invalidSkanParams "".
  void overlayFailed(const Tolvar_Error& error) override {
    events.push_back("overlayFailed " + protobuf::enumDisplayText(error.sdkError().reason()) + " \"" +
                     error.sdkError().message() + "\"");
  }

  Events& events;
};

class SKOverlayHelperTest : public ::testing::Test {
 protected:
  // Every helper gets the fixture's controller; WithoutAControllerStateStillChanges resets that
  // pointer and then expects no events.
  std::shared_ptr<SKOverlayHelper> makeHelper(const Tolvar_SKAdNetwork& record = completeRecord()) {
    std::shared_ptr<SKOverlayHelper> helper = SKOverlayHelper::create(record);
    helper->setDelegate(controller);
    return helper;
  }

  // Uses the kept scene, so it still finds an overlay after a test sets the window's scene to
  // null.
  std::shared_ptr<StoreOverlay> presented() const { return StoreOverlay::presentedIn(*scene); }

  TestEnvironment env;
  // The key window's scene (kept here: a test may detach it from the window).
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  Events events;
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>(events);
};

// Worked: campaign "17" as text and the timestamp 1.5 are dropped, the source 0.0 becomes the
// integer 0, the nonce text becomes a UUID, and the unknown "custom" key is kept. Prepare alone
// gives only overlayPrepared.
TEST_F(SKOverlayHelperTest, PrepareKeepsCreativeValuesOfTheRightKindOnly) {
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper();
  helper->prepare(false, StoreOverlayPosition::bottomRaised, {"https://ads.example/overlay-shown"},
                  DynamicValue::Dictionary{
                      {"adNetworkCampaignId", "17"},  // digits as text: dropped
                      {"id", std::int64_t{3'000'000'000}},
                      {"adNetworkSourceAppStoreIdentifier", 0.0},
                      {"adNetworkImpressionTimestamp", 1.5},  // not an integer: dropped
                      {"adNetworkNonce", kCreativeNonce},
                      {"adNetworkPayloadVersion", "4.0"},
                      {"custom", true},
                  });

  EXPECT_EQ(events, Events{"overlayPrepared"});
  const SKOverlayConfig& config = helper->overlayConfig();
  EXPECT_FALSE(config.dismissible);
  EXPECT_EQ(config.position, StoreOverlayPosition::bottomRaised);
  EXPECT_EQ(config.eventTrackers, std::vector<std::string>{"https://ads.example/overlay-shown"});
  const DynamicValue::Dictionary expected{
      {"id", std::int64_t{3'000'000'000}},
      {"adNetworkSourceAppStoreIdentifier", std::int64_t{0}},
      {"adNetworkNonce", *UUID::parse(kCreativeNonce)},
      {"adNetworkPayloadVersion", "4.0"},
      {"custom", true},
  };
  // Compared with ==, and on a mismatch the dictionary is printed with debugDescription.
  EXPECT_TRUE(config.skParams == expected) << DynamicValue(config.skParams).debugDescription();
}

// Per key, the creative's value beats the ad's.
struct MergeCase {
  std::string name;
  DynamicValue::Dictionary creative;
  std::string key;
  DynamicValue presented;
};

void PrintTo(const MergeCase& mergeCase, std::ostream* os) { *os << mergeCase.name; }

class SKOverlayMergeTest : public SKOverlayHelperTest, public ::testing::WithParamInterface<MergeCase> {};

// The record is completeRecord, whose campaign is "42"; the creative's value replaces the ad's
// only when its type fits, and numbers are converted to the presented type.
TEST_P(SKOverlayMergeTest, PresentsTheCreativesValueElseTheAds) {
  const MergeCase& mergeCase = GetParam();
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper();
  helper->prepare(true, StoreOverlayPosition::bottom, {}, mergeCase.creative);
  helper->present("1234567890");

  ASSERT_NE(presented(), nullptr);
  const DynamicValue* value = presented()->configuration().additionalValue(mergeCase.key);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, mergeCase.presented) << value->debugDescription();
}

// Worked: "17" as text loses to the ad's 42 and 17.0 wins as int32 17; a nonce that is not a UUID
// gives the record's click-through entry's nonce, not the record's own; item 3000000000 stays
// int64; with no creative item, id comes from the app identifier passed to present.
INSTANTIATE_TEST_SUITE_P(
    Values, SKOverlayMergeTest,
    ::testing::Values(
        MergeCase{"campaign as digit text: the ad's", {{"adNetworkCampaignId", "17"}}, "adNetworkCampaignId",
                  std::int32_t{42}},
        MergeCase{"campaign as a number: the creative's", {{"adNetworkCampaignId", 17.0}}, "adNetworkCampaignId",
                  std::int32_t{17}},
        MergeCase{"nonce not a UUID: the ad's click-through nonce", {{"adNetworkNonce", "nonce"}}, "adNetworkNonce",
                  *UUID::parse(kClickThroughNonce)},
        MergeCase{"creative item 3000000000: kept", {{"id", std::int64_t{3'000'000'000}}}, "id",
                  std::int64_t{3'000'000'000}},
        MergeCase{"no creative item: the bundle", {}, "id", std::int64_t{1'234'567'890}},
        MergeCase{"signature: the creative's", {{"adNetworkAttributionSignature", "creative"}},
                  "adNetworkAttributionSignature", "creative"}));

// An empty record and a creative holding only "custom": the presented values hold the item alone,
// as an int64 taken from the app identifier, and present itself adds no event.
TEST_F(SKOverlayHelperTest, PresentsInTheKeyWindowsSceneWithThePreparedSettings) {
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper(Tolvar_SKAdNetwork());
  helper->prepare(false, StoreOverlayPosition::bottomRaised, {}, DynamicValue::Dictionary{{"custom", 1}});
  helper->present("1234567890");

  EXPECT_TRUE(helper->isOverlayVisible());
  const std::shared_ptr<StoreOverlay> overlay = presented();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->delegate(), helper);
  const StoreOverlayAppConfiguration& configuration = overlay->configuration();
  EXPECT_EQ(configuration.appIdentifier(), "1234567890");
  EXPECT_EQ(configuration.position(), StoreOverlayPosition::bottomRaised);
  EXPECT_FALSE(configuration.userDismissible());
  // Without attribution data only the item; creative keys beyond the eight stay out.
  EXPECT_TRUE(configuration.additionalValues() == (DynamicValue::Dictionary{{"id", std::int64_t{1'234'567'890}}}))
      << DynamicValue(configuration.additionalValues()).debugDescription();
  EXPECT_EQ(events, Events{"overlayPrepared"});
}

// An unusable campaign in the ad's record reports invalidSkanParams with an empty message, yet the
// overlay still comes up; its values are the creative's alone, without even the item id.
TEST_F(SKOverlayHelperTest, UnusableAdDataFailButTheOverlayComesUpWithTheCreativesValues) {
  Tolvar_SKAdNetwork record = completeRecord();
  record.setCampaign("campaign");
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper(record);
  helper->prepare(true, StoreOverlayPosition::bottom, {}, DynamicValue::Dictionary{{"adNetworkId", "creative"}});
  helper->present("1234567890");

  EXPECT_EQ(events, (Events{"overlayPrepared", "overlayFailed invalidSkanParams \"\""}));
  ASSERT_NE(presented(), nullptr);
  EXPECT_TRUE(presented()->configuration().additionalValues() ==
              (DynamicValue::Dictionary{{"adNetworkId", "creative"}}));
}

// Situations in which present does nothing at all, not even overlayFailed.
struct SilentCase {
  std::string name;
  std::string appIdentifier;
  std::function<void(TestEnvironment&, SKOverlayHelper&)> before;
};

void PrintTo(const SilentCase& silentCase, std::ostream* os) { *os << silentCase.name; }

class SKOverlaySilentTest : public SKOverlayHelperTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SKOverlaySilentTest, PresentDoesNothing) {
  const SilentCase& silentCase = GetParam();
  // The record has no nonce of its own and no fidelity entries, so events must stay empty even
  // with ad data lacking every nonce.
  Tolvar_SKAdNetwork unusable = completeRecord();
  unusable.setNonce("");
  unusable.mutableFidelities().clear();
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper(unusable);
  silentCase.before(env, *helper);
  // For the second-present case the first overlay is already up, so before is non-null and
  // visible; the second present must leave both as they were.
  const std::shared_ptr<StoreOverlay> before = presented();
  const bool visibleBefore = helper->isOverlayVisible();
  // Clears whatever before's own present recorded, so only the tested present is judged.
  events.clear();

  helper->present(silentCase.appIdentifier);
  EXPECT_EQ(presented(), before);
  EXPECT_EQ(helper->isOverlayVisible(), visibleBefore);
  // The streamed message is only evaluated when the check fails, so front() is only reached on a
  // non-empty list.
  EXPECT_TRUE(events.empty()) << events.front();
}

const auto kNothingBefore = [](TestEnvironment&, SKOverlayHelper&) {};

// Covers the app identifier checks, a window that lost key status, a key window without a scene,
// and a second present while the first overlay is up.
INSTANTIATE_TEST_SUITE_P(
    Situations, SKOverlaySilentTest,
    ::testing::Values(
        SilentCase{"empty app identifier", "", kNothingBefore},
        SilentCase{"lettered app identifier", "12ab", kNothingBefore},
        SilentCase{"app identifier 0", "0", kNothingBefore},
        SilentCase{"no key window", "1234567890",
                   [](TestEnvironment& env, SKOverlayHelper&) { env.takeKeyStatusAway(); }},
        SilentCase{"no window scene", "1234567890",
                   [](TestEnvironment& env, SKOverlayHelper&) { env.window()->setWindowScene(nullptr); }},
        SilentCase{"second present while the first is up", "1234567890",
                   [](TestEnvironment&, SKOverlayHelper& helper) { helper.present("1234567890"); }}));

// Each StoreOverlay callback is logged under its own name and forwarded: will-start-presentation
// to overlayWillPresent, did-finish-presentation to overlayDidPresent, will-start-dismissal to
// overlayFinished, did-finish-dismissal to overlayDidDismiss. Visibility stays true until the
// dismissal finishes.
TEST_F(SKOverlayHelperTest, EventsReachTheControllerAndTrackVisibility) {
  ScopedLogCapture capture(sdkLog());
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper();
  // No prepare here, so the default config is presented, and it shows as dismissible.
  helper->present("1234567890");
  const std::shared_ptr<StoreOverlay> overlay = presented();
  ASSERT_NE(overlay, nullptr);
  std::vector<bool> visible;

  overlay->sendWillStartPresentation();
  visible.push_back(helper->isOverlayVisible());
  overlay->sendDidFinishPresentation();
  overlay->sendWillStartDismissal();
  visible.push_back(helper->isOverlayVisible());
  overlay->sendDidFinishDismissal();
  visible.push_back(helper->isOverlayVisible());
  // StoreKit may announce a presentation the helper no longer expects.
  overlay->sendWillStartPresentation();
  // The late announcement is still forwarded and makes the overlay visible again.
  visible.push_back(helper->isOverlayVisible());

  EXPECT_EQ(events, (Events{"overlayWillPresent", "overlayDidPresent dismissible", "overlayFinished",
                            "overlayDidDismiss", "overlayWillPresent"}));
  EXPECT_EQ(visible, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"storeOverlayWillStartPresentation", "storeOverlayDidFinishPresentation",
                                      "storeOverlayWillStartDismissal", "storeOverlayDidFinishDismissal",
                                      "storeOverlayWillStartPresentation"}));
}

// A load failure clears visibility and reports skOverlayFailedToLoad, with the platform error's
// description prefixed by "Description: "; a later present then makes a new overlay rather than
// treating the failed one as up.
TEST_F(SKOverlayHelperTest, AfterALoadFailureItPresentsAnew) {
  ScopedLogCapture capture(sdkLog());
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper();
  helper->present("1234567890");
  const std::shared_ptr<StoreOverlay> first = presented();
  ASSERT_NE(first, nullptr);
  first->sendDidFailToLoad(PlatformError{"SKErrorDomain", 0, "No overlay", std::nullopt, nullptr});
  EXPECT_FALSE(helper->isOverlayVisible());

  helper->present("1234567890");
  EXPECT_TRUE(helper->isOverlayVisible());
  ASSERT_NE(presented(), nullptr);
  EXPECT_NE(presented(), first);
  EXPECT_EQ(events, Events{"overlayFailed skOverlayFailedToLoad \"Description: No overlay\""});
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"storeOverlayDidFailToLoad"});
}

// With the controller gone, a finished dismissal still clears visibility, and no event lands in
// the log.
TEST_F(SKOverlayHelperTest, WithoutAControllerStateStillChanges) {
  const std::shared_ptr<SKOverlayHelper> helper = makeHelper();
  helper->present("1234567890");
  controller.reset();
  presented()->sendDidFinishDismissal();
  EXPECT_FALSE(helper->isOverlayVisible());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace QuorvelAds
