// The demo's host where memory runs out, in the shared test environment: its
// own code (demo/) against the SDK's units, which load the demo's ads from
// bid payloads, behind stand-ins whose calls that the headers say may throw
// std::bad_alloc having changed nothing do so. The host says so in its
// transcript and goes on as the integration guide has it:
// - the native ad (HomeScreenNativeAd.h): renderAd called again a moment
//   later, and left out when memory does not suffice after a few tries (the
//   host writes the texts itself, and the ad, seen and clicked without its
//   images, ends the story as not expected). Images that have not come a
//   second after renderAd are asked for again with renderAd (which asks
//   again for those lost to memory on their way), each second, and after
//   ten the host goes on without them;
// - the rewarded unified interstitial (InterstitialScenes.h): showAdWith
//   made again a moment later, and the ad given up when memory does not
//   suffice after a few tries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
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
#include "demo/InterstitialScenes.h"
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

// The host's transcript, and what left it (the main loop's run hands on what
// the host's code throws).
struct HostRun {
  std::vector<std::string> lines;
  std::string text;
  std::optional<std::string> escaped;
};

// Plays the host: `start`, then the main loop in steps of 50 ms of virtual
// time until `over` or 20 s. The answers to the requests of one step reach
// the main loop at the next, from `answersHeldFor` on (the test holds the
// transport's answers).
HostRun playHost(testing::TestEnvironment& env, const std::function<void()>& start, const std::function<bool()>& over,
                 std::chrono::milliseconds answersHeldFor = {}) {
  HostRun run;
  ::testing::internal::CaptureStdout();
  try {
    start();
    const std::chrono::milliseconds step(50);
    for (std::chrono::milliseconds at(0); at < std::chrono::seconds(20) && !over(); at += step) {
      EventLoop::main().runFor(step);
      if (at >= answersHeldFor) env.letAnswersArrive();
      EventLoop::main().runUntilIdle();
    }
  } catch (const std::exception& exception) {
    run.escaped = exception.what();
  }
  std::istringstream transcript(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(transcript, line);) {
    run.lines.push_back(line);
    run.text += line + "\n";
  }
  return run;
}

TEST(DemoHostTest, NativeAdGoesOnWhenRenderAdRunsOutOfMemory) {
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
       concatenated(
           concatenated({kTexts}, std::vector<std::string>(9, kImagesAskedAgain)),
           concatenated({kNative + "the images have not come in 10 seconds: the ad shows without them"}, kClick)),
       10, false, "the native ad showed without its images"},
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
    env.transport().holdAnswers(true);
    std::optional<std::pair<bool, std::string>> ended;
    auto unit = std::make_shared<NativeUnitShortOfMemory>(c.renderAdThrows);
    {
      QuorvelDemo::PlatformPlayer platform;
      auto native = std::make_shared<QuorvelDemo::HomeScreenNativeAd>(
          platform, [&](bool succeeded, std::string_view outcome) { ended.emplace(succeeded, outcome); },
          [unit](std::string_view) { return unit; });
      const HostRun run = playHost(
          env, [&] { native->open(); }, [&] { return ended.has_value(); }, c.answersHeldFor);
      const std::vector<std::string>& lines = run.lines;
      const std::string& text = run.text;
      ASSERT_FALSE(run.escaped) << *run.escaped << " left the host\n" << text;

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

// The rewarded unified ad of the demo's scene: its page links to the click
// host, the App Store item comes up at its click, and the page must grant the
// reward before it may close without the warning.
std::string rewardedUnifiedPayload() {
  Tolvar_AdResponse response;
  response.setId("unified-1");
  response.setPublisherCreativeType(Tolvar_PublisherCreativeType::html);
  response.setLogicalSize(Rtb_LogicalSize::l320X480);
  response.setUnifiedHtml("<html><body><a href=\"https://click.example/unified-1\">Get the game</a></body></html>");
  response.setImpressionURL("https://tracking.example/impression/unified-1");
  response.setValidClickHosts({"click.example"});
  Tolvar_AdResponse_Reward reward;
  reward.setWarningTitle("Leave without your coins?");
  reward.setWarningMessage("Play to the end to earn 50 coins.");
  reward.setWarningClose("Leave");
  reward.setWarningContinue("Keep playing");
  reward.setDelaySeconds(5);
  response.setReward(reward);
  response.setBundle("1234567892");
  response.setExpirationSeconds(3600);
  return testing::payloadOf(response);
}

// The SDK's interstitial unit, whose first `showAdWithThrows` showAdWith
// calls run out of memory before they reach it.
class InterstitialUnitShortOfMemory final : public QVInterstitial {
 public:
  explicit InterstitialUnitShortOfMemory(int showAdWithThrows) : showAdWithThrows_(showAdWithThrows) {}

  std::shared_ptr<QVInterstitialDelegate> delegate() const override { return unit_->delegate(); }
  void setDelegate(std::weak_ptr<QVInterstitialDelegate> delegate) override { unit_->setDelegate(std::move(delegate)); }
  bool ready() const override { return unit_->ready(); }
  void requestAd(std::optional<std::string> payload) override { unit_->requestAd(std::move(payload)); }
  void showAdWith(ViewController& presenter) override {
    if (++showAdWithCalls <= showAdWithThrows_) throw std::bad_alloc();
    unit_->showAdWith(presenter);
  }

  int showAdWithCalls = 0;

 private:
  const int showAdWithThrows_;
  const std::shared_ptr<QVInterstitial> unit_ = Quorvel::initInterstitialAdUnitFor("demo-rewarded-unified");
};

TEST(DemoHostTest, InterstitialGoesOnWhenShowAdWithRunsOutOfMemory) {
  const std::string unit = "interstitial demo-rewarded-unified: ";
  const std::string show = unit + "showAdWith the root view controller";
  const std::string showAgain =
      unit + "showAdWith ran out of memory: nothing shown, the ad is still ready; the host shows it again in a moment";
  struct ShowCase {
    const char* name;
    int showAdWithThrows;
    std::vector<std::string> lines;
    int showAdWithCalls;
    std::optional<std::string> failure;
  };
  const std::vector<ShowCase> cases = {
      {"showAdWith runs out of memory once: made again, the ad shows and closes as expected",
       1,
       {show, showAgain, show, unit + "qvInterstitialWillShow", unit + "qvInterstitialDidShow",
        unit + "qvInterstitialWillRewardUser", unit + "qvInterstitialClickDidTrigger", unit + "qvInterstitialWillHide",
        unit + "qvInterstitialDidHide"},
       2,
       std::nullopt},
      {"showAdWith runs out of memory at every try: the host gives the ad up",
       100,
       {show, showAgain, show, showAgain, show, showAgain, show,
        unit + "showAdWith ran out of memory 4 times: the host gives the ad up"},
       4,
       "memory did not suffice to show the ad"},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestEnvironment env;
    env.transport().holdAnswers(true);
    std::optional<std::optional<std::string>> done;
    auto interstitial = std::make_shared<InterstitialUnitShortOfMemory>(c.showAdWithThrows);
    {
      QuorvelDemo::PlatformPlayer platform;
      const std::shared_ptr<QuorvelDemo::InterstitialScene> scene =
          QuorvelDemo::makeRewardedUnifiedScene(platform, "demo-rewarded-unified", rewardedUnifiedPayload(),
                                                [interstitial](std::string_view) { return interstitial; });
      const HostRun run = playHost(
          env,
          [&] {
            scene->run([&](std::optional<std::string_view> failure) {
              done.emplace(failure ? std::optional<std::string>(*failure) : std::nullopt);
            });
          },
          [&] { return done.has_value(); });
      ASSERT_FALSE(run.escaped) << *run.escaped << " left the host\n" << run.text;

      EXPECT_TRUE(hasLinesInOrder(run.lines, c.lines)) << run.text;
      EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), unit + "qvInterstitialWillShow"), c.failure ? 0 : 1)
          << run.text;
      EXPECT_EQ(interstitial->showAdWithCalls, c.showAdWithCalls);
      ASSERT_TRUE(done) << run.text;
      EXPECT_EQ(*done, c.failure);
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
