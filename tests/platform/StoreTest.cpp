// The headless App Store stand-ins: the product sheet's load and close
// control, and the overlay's per-scene records.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/platform/store/ProductSheet.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

using testing::TestEnvironment;

// Records the address of each sheet that reports it finished, so a test can check both which sheet
// called and how many times.
class Closer : public ProductSheetDelegate {
 public:
  void productViewControllerDidFinish(ProductSheet& sheet) override { finished.push_back(&sheet); }
  std::vector<ProductSheet*> finished;
};

// completeLoad gives true only while a load is pending, and completing it runs that load's
// callback once with the outcome and the error's description.
TEST(ProductSheetTest, CompletesThePendingLoadOnce) {
  TestEnvironment env;
  auto sheet = std::make_shared<ProductSheet>();
  // No loadProduct yet, so there is nothing to complete and the call gives false.
  EXPECT_FALSE(sheet->completeLoad(true));

  std::vector<std::string> outcomes;
  // 3'000'000'000 is past the 32-bit range and is held as std::int64_t; productParameters must
  // give back the same dictionary unchanged.
  sheet->loadProduct(DynamicValue::Dictionary{{"id", std::int64_t{3'000'000'000}}},
                     [&](bool loaded, std::optional<PlatformError> error) {
                       outcomes.push_back(std::string(loaded ? "loaded" : "failed") +
                                          (error ? " " + error->localizedDescription : ""));
                     });
  EXPECT_TRUE(sheet->isLoading());
  EXPECT_EQ(sheet->productParameters(), (DynamicValue::Dictionary{{"id", std::int64_t{3'000'000'000}}}));
  // The pending load ends as failed, so the callback receives loaded false and the error, and
  // records "failed not found".
  EXPECT_TRUE(sheet->completeLoad(false, PlatformError{"SKErrorDomain", 5, "not found", std::nullopt, nullptr}));
  // The load was already completed, so this finds nothing pending: it gives false and leaves
  // outcomes with one entry.
  EXPECT_FALSE(sheet->completeLoad(true));
  EXPECT_FALSE(sheet->isLoading());
  EXPECT_EQ(outcomes, std::vector<std::string>{"failed not found"});
}

TEST(ProductSheetTest, ItsCloseButtonTellsTheDelegateAndDismissesNothing) {
  TestEnvironment env;
  // A top inset of 47 means the close button must be laid out at or below y 47, as checked after
  // the run.
  env.window()->setSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
  auto sheet = std::make_shared<ProductSheet>();
  auto closer = std::make_shared<Closer>();
  sheet->setDelegate(closer);
  ASSERT_TRUE(env.rootViewController()->present(sheet, true));
  env.runUntilIdle();

  EXPECT_GE(sheet->closeButton()->frame().minY(), 47);
  EXPECT_TRUE(env.tap(*sheet->closeButton()));
  EXPECT_EQ(closer->finished, std::vector<ProductSheet*>{sheet.get()});
  // The tap only told the delegate; the sheet is still presented by the root controller, so
  // dismissing it is left to the delegate.
  EXPECT_EQ(sheet->presentingViewController(), env.rootViewController());

  // This drops the test's only reference to the delegate; the next tap must still succeed even
  // though no delegate hears it.
  closer.reset();
  EXPECT_TRUE(env.tap(*sheet->closeButton()));  // a delegate that is gone hears nothing
}

// Each scene keeps the overlay presented last and counts each dismissOverlay call, even a call
// made when nothing is presented.
TEST(StoreOverlayTest, RecordsPresentationsAndDismissalsPerScene) {
  TestEnvironment env;
  const std::shared_ptr<WindowScene> scene = env.window()->windowScene();
  auto first = std::make_shared<StoreOverlay>(StoreOverlayAppConfiguration("1", StoreOverlayPosition::bottom));
  auto second = std::make_shared<StoreOverlay>(StoreOverlayAppConfiguration("2", StoreOverlayPosition::bottomRaised));
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), nullptr);

  first->present(scene);
  second->present(scene);
  // Presenting the second overlay replaces the first as the scene's record.
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), second);
  StoreOverlay::dismissOverlay(scene);
  // Nothing is presented at this point, yet the call still counts, which gives a count of 2.
  StoreOverlay::dismissOverlay(scene);
  EXPECT_EQ(StoreOverlay::presentedIn(*scene), nullptr);
  EXPECT_EQ(StoreOverlay::dismissalCount(*scene), 2);

  // A scene of its own for another window: nothing recorded there.
  const std::shared_ptr<Window> other = Window::create(env.application());
  // A new window gets a scene of its own, whose record starts at 0.
  EXPECT_EQ(StoreOverlay::dismissalCount(*other->windowScene()), 0);
}

TEST(StoreOverlayTest, AdditionalValuesAreSetAndClearedByKey) {
  StoreOverlayAppConfiguration configuration("3000000000", StoreOverlayPosition::bottom);
  // A configuration that sets nothing is user-dismissible.
  EXPECT_TRUE(configuration.userDismissible());
  configuration.setAdditionalValue(DynamicValue(std::int32_t{7}), "adNetworkCampaignId");
  configuration.setAdditionalValue(DynamicValue("v"), "adNetworkPayloadVersion");
  // The value comes first and the key second; std::nullopt removes the key, and removing "id",
  // which was never set, changes nothing.
  configuration.setAdditionalValue(std::nullopt, "adNetworkCampaignId");
  configuration.setAdditionalValue(std::nullopt, "id");
  EXPECT_EQ(configuration.additionalValues(), (DynamicValue::Dictionary{{"adNetworkPayloadVersion", "v"}}));
}

}  // namespace
}  // namespace QuorvelAds
