// The demo's native ad (demo/HomeScreenNativeAd.h) where memory runs out, in
// the shared test environment: the host's own code against the SDK's native
// unit, which loads the demo's ad from a bid payload and whose renderAd may
// throw std::bad_alloc having changed nothing, as its header says. The host
// says so in its transcript and goes on as the integration guide has it:
// renderAd called again a moment later, and left out when memory does not
// suffice after a few tries (the host writes the texts itself, and the ad,
// seen and clicked without its images, ends the story as not expected).
// Images that have not come a second after renderAd are asked for again
// with renderAd (which asks again for those lost to memory on their way),
// and after a few seconds the host goes on without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/QuorvelAds.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "demo/HomeScreenNativeAd.h"
#include "demo/PlatformPlayer.h"
#include "support/BidPayloads.h"
#include "support/ImageFixtures.h"
#include "support/NativeFixtures.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds {
namespace {

constexpr const char* kMainImageURL = "https://cdn.example/native-main.png";
constexpr const char* kIconURL = "https://cdn.example/native-icon.jpg";
constexpr const char* kClickthroughURL = "https://advertiser.example/landing";

std::string nativeAdPayload() {
  Tolvar_AdResponse response;
  response.setId("native-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
  response.setImpressionURL("https://tracking.example/impression/native-1");
  response.setExpirationSeconds(3600);
  response.setNative(testing::sampleNative(kMainImageURL, kIconURL, kClickthroughURL));
  return testing::payloadOf(response);
}

// The SDK's native unit, loading the ad of nativeAdPayload whatever the host
// asks for; its first `renderAdThrows` renderAd calls run out of memory
// before they reach the unit.
class NativeUnitShortOfMemory final : public QVNative {
 public:
  explicit NativeUnitShortOfMemory(int renderAdThrows) : renderAdThrows_(renderAdThrows) {}

  std::shared_ptr<QVNativeDelegate> delegate() const override { return unit_->delegate(); }
  void setDelegate(std::weak_ptr<QVNativeDelegate> delegate) override { unit_->setDelegate(std::move(delegate)); }
  std::shared_ptr<QVNativeViewAdapter> viewAdapter() const override { return unit_->viewAdapter(); }
  void setViewAdapter(std::weak_ptr<QVNativeViewAdapter> adapter) override {
    unit_->setViewAdapter(std::move(adapter));
  }
  bool ready() const override { return unit_->ready(); }
  void requestAd(std::optional<std::string>) override { unit_->requestAd(nativeAdPayload()); }
  void prepareWithViewAdapter(QVNativeViewAdapter& adapter) override { unit_->prepareWithViewAdapter(adapter); }
  void populateWithAdapter(QVNativeAdAdapter& adapter) override { unit_->populateWithAdapter(adapter); }
  void renderAd() override {
    if (++renderAdCalls <= renderAdThrows_) throw std::bad_alloc();
    unit_->renderAd();
  }

  int renderAdCalls = 0;

 private:
  const int renderAdThrows_;
  const std::shared_ptr<QVNative> unit_ = Quorvel::initNativeAdUnitFor("demo-native");
};

struct Case {
  const char* name;
  int renderAdThrows;
  // The answers to the SDK's GETs reach it only after this long.
  std::chrono::milliseconds answersHeldFor;
  // The images' host answers 404.
  bool imagesMissing;
  // The host's lines about its native ad, in their order (others between).
  std::vector<std::string> lines;
  int renderAdCalls;
  bool imagesShown;
  // How the part's story ended: none for as expected.
  std::optional<std::string> failure;
};

const std::string kNative = "native demo-native: ";
const std::string kTexts =
    kNative +
    "the views show the title \"Quest of the Lanterns\", the description \"Light every lantern in the valley.\" and "
    "the call to action \"Play now\"";
const std::string kImages = kNative + "the main image shows, 40 x 21 pixels (/native-main.png)";
const std::string kRenderAdAgain =
    kNative + "renderAd ran out of memory: nothing drawn; the host calls it again in a moment";
const std::string kImagesAskedAgain =
    kNative + "the images have not come yet: renderAd again, which asks again for those lost for want of memory";
const std::vector<std::string> kClick = {
    "platform: the user taps the native ad's call to action",
    kNative + "qvNativeWillLeaveApplication",
    kNative + "qvNativeClickDidTrigger",
    std::string("platform: the system opens ") + kClickthroughURL + " outside the app",
};

std::vector<std::string> concatenated(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Whether `expected` are lines of `lines`, in this order.
::testing::AssertionResult hasLinesInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return ::testing::AssertionFailure() << "missing, or out of order: \"" << line << "\"";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

TEST(DemoNativeAdTest, GoesOnWhenRenderAdRunsOutOfMemory) {
  const std::vector<Case> cases = {
      {"renderAd runs out of memory once: called again, it draws the ad", 1, std::chrono::milliseconds(0), false,
       concatenated({kNative + "renderAd", kRenderAdAgain, kNative + "renderAd", kTexts, kImages}, kClick), 2, true,
       std::nullopt},
      {"renderAd runs out of memory at every try: left out, the ad is clicked without its images", 100,
       std::chrono::milliseconds(0), false,
       concatenated({kRenderAdAgain, kRenderAdAgain, kRenderAdAgain,
                     kNative + "renderAd ran out of memory 4 times: the host leaves it out",
                     kNative + "the host writes the ad's texts into its views itself; the ad shows without its images"},
                    kClick),
       4, false, "the native ad showed without its images"},
      {"the images come late: renderAd again a second on, and the ad is drawn whole once they come", 0,
       std::chrono::milliseconds(1200), false, concatenated({kTexts, kImagesAskedAgain, kImages}, kClick), 2, true,
       std::nullopt},
      {"the images do not come: asked for again each second, then the ad is clicked without them", 0,
       std::chrono::milliseconds(0), true,
       concatenated({kTexts, kImagesAskedAgain, kImagesAskedAgain, kImagesAskedAgain,
                     kNative + "the images have not come in 4 seconds: the ad shows without them"},
                    kClick),
       4, false, "the native ad showed without its images"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestEnvironment env;
    env.transport().setAnswer([&c](const HTTPRequest& request) {
      const std::string url = request.url.absoluteString();
      if (c.imagesMissing && (url == kMainImageURL || url == kIconURL))
        return RecordingTransport::response(request, 404);
      if (url == kMainImageURL) return RecordingTransport::response(request, 200, testing::pngImage(40, 21));
      if (url == kIconURL) return RecordingTransport::response(request, 200, testing::jpegImage(16, 16));
      return RecordingTransport::response(request, 200);
    });
    // Answers reach the main loop only where the steps below let them.
    env.transport().holdAnswers(true);
    std::optional<std::pair<bool, std::string>> ended;
    auto unit = std::make_shared<NativeUnitShortOfMemory>(c.renderAdThrows);
    {
      QuorvelDemo::PlatformPlayer platform;
      auto native = std::make_shared<QuorvelDemo::HomeScreenNativeAd>(
          platform, [&](bool succeeded, std::string_view outcome) { ended.emplace(succeeded, outcome); },
          [unit](std::string_view) { return unit; });
      ::testing::internal::CaptureStdout();
      // What leaves the host (the main loop's run hands it on) ends the
      // capture first, so that the failure shows.
      std::optional<std::string> escaped;
      try {
        native->open();
        const std::chrono::milliseconds step(50);
        for (std::chrono::milliseconds at(0); at < std::chrono::seconds(10) && !ended; at += step) {
          EventLoop::main().runFor(step);
          if (at >= c.answersHeldFor) env.letAnswersArrive();
          EventLoop::main().runUntilIdle();
        }
      } catch (const std::exception& exception) {
        escaped = exception.what();
      }
      std::istringstream transcript(::testing::internal::GetCapturedStdout());
      std::vector<std::string> lines;
      for (std::string line; std::getline(transcript, line);) lines.push_back(line);
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      ASSERT_FALSE(escaped) << *escaped << " left the host\n" << text;

      EXPECT_TRUE(hasLinesInOrder(lines, concatenated({kNative + "requestAd", kNative + "qvNativeDidLoad",
                                                       kNative + "prepareWithViewAdapter: the views become "
                                                                 "tappable and watched"},
                                                      c.lines)))
          << text;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), kNative + "qvNativeImpressionDidTrigger"), 1) << text;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), kNative + "qvNativeClickDidTrigger"), 1) << text;
      EXPECT_EQ(unit->renderAdCalls, c.renderAdCalls);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), kImages), c.imagesShown ? 1 : 0) << text;
      ASSERT_TRUE(ended) << text;
      EXPECT_EQ(ended->first, !c.failure);
      EXPECT_EQ(ended->second, c.failure.value_or(""));
      native->close();
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
