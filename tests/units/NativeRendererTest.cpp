// The native renderer: the ad's texts into the host's labels, its images
// downloaded, decoded off the main thread and set on the host's image views
// on it; image failures reported to the unit, the host's views untouched.
#include "QuorvelAds/presentation/native/NativeRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"
#include "units/NativeAdFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::describe;
using testing::HostViewAdapter;
using testing::HostViews;
using testing::jpegImage;
using testing::kIconURL;
using testing::kMainImageURL;
using testing::nativeResponse;
using testing::pngImage;
using testing::TestEnvironment;

// The unit, as far as the renderer sees it.
class RecordingUnit final : public NativeRendererDelegate {
 public:
  void logError(const Tolvar_Error& error) override { errors.push_back(describe(error)); }
  std::vector<std::string> errors;
};

// An answer per image URL; any other request gets the transport's default.
using Answers = std::map<std::string, std::function<HTTPResult(const HTTPRequest&)>>;

std::function<HTTPResult(const HTTPRequest&)> body(Bytes bytes, int statusCode = 200) {
  return [bytes = std::move(bytes), statusCode](const HTTPRequest& request) {
    return RecordingTransport::response(request, statusCode, bytes);
  };
}

std::function<HTTPResult(const HTTPRequest&)> failure(HTTPErrorCode code) {
  return [code](const HTTPRequest&) { return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(code)}; };
}

Bytes truncated(Bytes bytes) {
  bytes.resize(bytes.size() - 10);
  return bytes;
}

// An image view's image as the test reads it.
std::string imageOf(const ImageView& view) {
  if (!view.image()) return "none";
  if (!view.image()->pixelSize()) return view.image()->name();
  return std::to_string(static_cast<int>(view.image()->pixelSize()->width)) + "x" +
         std::to_string(static_cast<int>(view.image()->pixelSize()->height));
}

// What was there before the render.
const Image kPrevious("placeholder", "placeholder.png");

class NativeRendererTest : public ::testing::Test {
 protected:
  NativeRendererTest() {
    views.mainImage->setImage(kPrevious);
    views.icon->setImage(kPrevious);
  }

  void answer(Answers answers) {
    env.transport().setAnswer([answers = std::move(answers)](const HTTPRequest& request) {
      const auto found = answers.find(request.url.absoluteString());
      return found != answers.end() ? found->second(request) : RecordingTransport::response(request, 200);
    });
  }

  std::shared_ptr<NativeRenderer> makeRenderer(std::uint64_t pixelLimit = kImagePixelLimit) {
    Ad ad;
    ad.native = native;
    return NativeRenderer::create(ad, adapter, unit, pixelLimit);
  }

  TestEnvironment env;
  Tolvar_Native native = nativeResponse().native();
  HostViews views = HostViews::all();
  std::shared_ptr<HostViewAdapter> adapter = std::make_shared<HostViewAdapter>(views);
  std::shared_ptr<RecordingUnit> unit = std::make_shared<RecordingUnit>();
};

TEST_F(NativeRendererTest, SetsTheTextsAndFetchesTheMainImageThenTheIcon) {
  makeRenderer()->render();
  EXPECT_EQ(views.description->text(), "Light every lantern in the valley.");
  EXPECT_EQ(views.title->text(), "Quest of the Lanterns");
  EXPECT_EQ(views.callToAction->text(), "Play now");
  const std::vector<HTTPRequest> requests = env.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url.absoluteString(), kMainImageURL);
  EXPECT_EQ(requests[1].url.absoluteString(), kIconURL);
  for (const HTTPRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.maximumResponseBytes, kImageByteLimit);
  }
}

TEST_F(NativeRendererTest, AnAdapterWithOnlyATitleGetsItsTitleAndNothingElseHappens) {
  native.setTitle("");
  HostViews titleOnly;
  titleOnly.title = std::make_shared<Label>();
  titleOnly.title->setText("host's placeholder");
  adapter = std::make_shared<HostViewAdapter>(titleOnly);
  makeRenderer()->render();
  env.runUntilIdle();
  EXPECT_EQ(titleOnly.title->text(), "");
  EXPECT_TRUE(env.requests().empty());
  EXPECT_TRUE(unit->errors.empty());
}

struct ImageCase {
  std::string name;
  std::function<void(Tolvar_Native&)> changeAd;
  Answers answers;
  std::uint64_t pixelLimit;
  std::string mainImage;
  std::string icon;
  std::vector<std::string> errors;
  std::vector<std::string> requested;
};

void PrintTo(const ImageCase& imageCase, std::ostream* os) { *os << imageCase.name; }

class NativeRendererImageTest : public NativeRendererTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(NativeRendererImageTest, SetsOrReports) {
  const ImageCase& imageCase = GetParam();
  if (imageCase.changeAd) imageCase.changeAd(native);
  answer(imageCase.answers);
  makeRenderer(imageCase.pixelLimit)->render();
  env.runUntilIdle();
  EXPECT_EQ(imageOf(*views.mainImage), imageCase.mainImage);
  EXPECT_EQ(imageOf(*views.icon), imageCase.icon);
  EXPECT_EQ(unit->errors, imageCase.errors);
  EXPECT_EQ(env.requestedURLs(), imageCase.requested);
}

const std::vector<std::string> kBoth = {kMainImageURL, kIconURL};

INSTANTIATE_TEST_SUITE_P(
    Images, NativeRendererImageTest,
    ::testing::Values(
        ImageCase{"a PNG main image and a JPEG icon",
                  nullptr,
                  {{kMainImageURL, body(pngImage(12, 7))}, {kIconURL, body(jpegImage(5, 5))}},
                  kImagePixelLimit,
                  "12x7",
                  "5x5",
                  {},
                  kBoth},
        // The status is not looked at: the body is what counts.
        ImageCase{"an image that comes with status 404", nullptr,
                  {{kMainImageURL, body(pngImage(2, 2), 404)}, {kIconURL, body(jpegImage(1, 1))}}, kImagePixelLimit,
                  "2x2", "1x1", {}, kBoth},
        ImageCase{"no icon in the ad, an icon view in the adapter",
                  [](Tolvar_Native& ad) { ad.clearIcon(); },
                  {{kMainImageURL, body(pngImage(2, 2))}},
                  kImagePixelLimit,
                  "2x2",
                  "placeholder",
                  {"creativeInvalidIconURL \"\""},
                  {kMainImageURL}},
        ImageCase{"a main image URL that is not a URL",
                  [](Tolvar_Native& ad) {
                    Tolvar_Native_Image image;
                    image.setUrl("not a url");
                    ad.setMainImage(image);
                  },
                  {{kIconURL, body(jpegImage(1, 1))}},
                  kImagePixelLimit,
                  "placeholder",
                  "1x1",
                  {"creativeInvalidMainImageURL \"not a url\""},
                  {kIconURL}},
        ImageCase{"a main image answered with an HTML page",
                  nullptr,
                  {{kMainImageURL, body(Bytes{'<', 'h', 't', 'm', 'l', '>'}, 404)}, {kIconURL, body(jpegImage(1, 1))}},
                  kImagePixelLimit,
                  "placeholder",
                  "1x1",
                  {"mainImageBitmapDecodingError \"unable to decode image https://cdn.example/main.png\""},
                  kBoth},
        ImageCase{"a truncated JPEG icon",
                  nullptr,
                  {{kMainImageURL, body(pngImage(2, 2))}, {kIconURL, body(truncated(jpegImage(16, 16)))}},
                  kImagePixelLimit,
                  "2x2",
                  "placeholder",
                  {"iconBitmapDecodingError \"unable to decode image https://cdn.example/icon.jpg\""},
                  kBoth},
        ImageCase{"the icon's server cannot be reached",
                  nullptr,
                  {{kMainImageURL, body(pngImage(2, 2))}, {kIconURL, failure(HTTPErrorCode::cannotConnectToHost)}},
                  kImagePixelLimit,
                  "2x2",
                  "placeholder",
                  {"creativeIconDownloadFailure \"Could not connect to the server. https://cdn.example/icon.jpg\""},
                  kBoth},
        // With a limit of 6 pixels: 3x2 decodes, 7x1 is refused.
        ImageCase{"a main image at a small limit, an icon one pixel over it",
                  nullptr,
                  {{kMainImageURL, body(pngImage(3, 2))}, {kIconURL, body(jpegImage(7, 1))}},
                  6,
                  "3x2",
                  "placeholder",
                  {"iconBitmapDecodingError \"unable to decode image https://cdn.example/icon.jpg\""},
                  kBoth}));

// Waits until every task posted to the shared session's callback queue so
// far has run.
void drainSessionQueue() {
  std::promise<void> reached;
  HTTPSession::shared()->callbackQueue().post([&reached] { reached.set_value(); });
  ASSERT_EQ(reached.get_future().wait_for(10s), std::future_status::ready);
}

TEST_F(NativeRendererTest, AnImageAnsweredOffTheMainThreadIsSetOnTheMainThread) {
  answer({{kMainImageURL, body(pngImage(4, 4))}, {kIconURL, body(jpegImage(4, 4))}});
  makeRenderer()->render();
  env.transport().waitUntilAnswered();
  drainSessionQueue();
  // Answered and decoded on the session's queue; nothing set yet.
  EXPECT_EQ(imageOf(*views.mainImage), "placeholder");
  EXPECT_EQ(imageOf(*views.icon), "placeholder");
  EventLoop::main().runUntilIdle();
  EXPECT_EQ(imageOf(*views.mainImage), "4x4");
  EXPECT_EQ(imageOf(*views.icon), "4x4");
}

// An image view of the host's that notes whether it was destroyed on the
// main thread.
class WatchedImageView final : public ImageView {
 public:
  explicit WatchedImageView(std::shared_ptr<std::optional<bool>> destroyedOnMainThread)
      : destroyedOnMainThread_(std::move(destroyedOnMainThread)) {}
  ~WatchedImageView() override { *destroyedOnMainThread_ = isMainThread(); }

 private:
  const std::shared_ptr<std::optional<bool>> destroyedOnMainThread_;
};

// Data that does not decode, for a unit that is gone: the error is dropped.
TEST_F(NativeRendererTest, TheRequestsKeepTheRendererAndTheViewsAndLetThemGoOnTheMainThread) {
  const auto destroyedOnMainThread = std::make_shared<std::optional<bool>>();
  HostViews mainImageOnly;
  mainImageOnly.mainImage = std::make_shared<WatchedImageView>(destroyedOnMainThread);
  adapter = std::make_shared<HostViewAdapter>(mainImageOnly);
  answer({{kMainImageURL, body(Bytes{'n', 'o'})}});
  makeRenderer()->render();
  // The host lets go of its views and its adapter, and the unit is gone.
  mainImageOnly = {};
  adapter.reset();
  unit.reset();
  env.transport().waitUntilAnswered();
  drainSessionQueue();
  EXPECT_FALSE(destroyedOnMainThread->has_value());

  EventLoop::main().runUntilIdle();
  EXPECT_EQ(*destroyedOnMainThread, std::optional(true));
}

}  // namespace
}  // namespace QuorvelAds
