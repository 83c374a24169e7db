// The native renderer: the ad's texts into the host's labels, its images
// downloaded a few at a time across the SDK (the image loader's places),
// decoded off the main thread and off the session's queue, and set on the
// host's image views on the main thread; image failures reported to the
// unit, the host's views untouched; a released ad's images dropped.
#include "QuorvelAds/presentation/native/NativeRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "platform/support/HeldQueue.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/InlineQueue.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"
#include "units/NativeAdFixtures.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::describe;
using testing::HeldQueue;
using testing::HoldingTransport;
using testing::HostViewAdapter;
using testing::HostViews;
using testing::InlineQueue;
using testing::jpegImage;
using testing::kIconURL;
using testing::kImpressionURL;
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
    return NativeRenderer::create(ad, unit, pixelLimit);
  }
  void render(std::uint64_t pixelLimit = kImagePixelLimit) {
    makeRenderer(pixelLimit)->render(NativeRenderer::viewsOf(*adapter));
  }

  TestEnvironment env;
  Tolvar_Native native = nativeResponse().native();
  HostViews views = HostViews::all();
  std::shared_ptr<HostViewAdapter> adapter = std::make_shared<HostViewAdapter>(views);
  std::shared_ptr<RecordingUnit> unit = std::make_shared<RecordingUnit>();
};

TEST_F(NativeRendererTest, SetsTheTextsAndFetchesTheMainImageThenTheIcon) {
  render();
  EXPECT_EQ(views.description->text(), "Light every lantern in the valley.");
  EXPECT_EQ(views.title->text(), "Quest of the Lanterns");
  EXPECT_EQ(views.callToAction->text(), "Play now");
  const std::vector<HTTPRequest> requests = env.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url.absoluteString(), kMainImageURL);
  EXPECT_EQ(requests[1].url.absoluteString(), kIconURL);
  for (const HTTPRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.maximumResponseBytes, kImagePlaceByteLimit);
  }
}

TEST_F(NativeRendererTest, AnAdapterWithOnlyATitleGetsItsTitleAndNothingElseHappens) {
  native.setTitle("");
  HostViews titleOnly;
  titleOnly.title = std::make_shared<Label>();
  titleOnly.title->setText("host's placeholder");
  adapter = std::make_shared<HostViewAdapter>(titleOnly);
  render();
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
  render(imageCase.pixelLimit);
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

// An image that memory ran out for is reported as such and lost; asked for
// again, it alone is fetched, and set. Any other failure is final.
TEST_F(NativeRendererTest, AnImageLostForWantOfMemoryIsReportedAndAskedForAgainAlone) {
  int iconAsks = 0;
  env.transport().setAnswer([&iconAsks](const HTTPRequest& request) {
    if (request.url.absoluteString() == kMainImageURL) {
      return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::cannotConnectToHost)};
    }
    if (++iconAsks == 1) {
      return HTTPResult{std::nullopt, std::nullopt,
                        makeHTTPError(HTTPErrorCode::unknown, std::string(kHTTPOutOfMemory))};
    }
    return RecordingTransport::response(request, 200, jpegImage(3, 3));
  });
  const std::shared_ptr<NativeRenderer> renderer = makeRenderer();
  renderer->render(NativeRenderer::viewsOf(*adapter));
  env.runUntilIdle();
  EXPECT_EQ(imageOf(*views.icon), "placeholder");
  EXPECT_TRUE(renderer->hasLostImages());
  EXPECT_EQ(unit->errors,
            (std::vector<std::string>{
                "creativeMainImageDownloadFailure \"Could not connect to the server. https://cdn.example/main.png\"",
                "creativeIconDownloadFailure \"out of memory https://cdn.example/icon.jpg\""}));

  views.title->setText("changed by the host");
  renderer->draw(renderer->prepareAgain(NativeRenderer::viewsOf(*adapter)));
  env.runUntilIdle();
  EXPECT_EQ(imageOf(*views.icon), "3x3");
  EXPECT_EQ(imageOf(*views.mainImage), "placeholder");
  EXPECT_EQ(views.title->text(), "changed by the host");
  EXPECT_FALSE(renderer->hasLostImages());
  EXPECT_EQ(env.requestedURLs(), (std::vector<std::string>{kMainImageURL, kIconURL, kIconURL}));
  EXPECT_EQ(unit->errors.size(), 2u);
}

// Waits until every task posted so far to the shared session's callback
// queue, and then to the image loader's decode queue, has run.
void drainImageQueues() {
  for (TaskQueue* queue : {&HTTPSession::shared()->callbackQueue(), &CreativeImageLoader::shared()->decodeQueue()}) {
    std::promise<void> reached;
    queue->post([&reached] { reached.set_value(); });
    ASSERT_EQ(reached.get_future().wait_for(10s), std::future_status::ready);
  }
}

TEST_F(NativeRendererTest, AnImageAnsweredOffTheMainThreadIsSetOnTheMainThread) {
  answer({{kMainImageURL, body(pngImage(4, 4))}, {kIconURL, body(jpegImage(4, 4))}});
  render();
  env.transport().waitUntilAnswered();
  drainImageQueues();
  // Answered, and decoded on the loader's queue; nothing set yet.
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

// An image for a unit that is gone: nothing is set or reported.
TEST_F(NativeRendererTest, TheRequestsKeepTheRendererAndTheViewsAndLetThemGoOnTheMainThread) {
  const auto destroyedOnMainThread = std::make_shared<std::optional<bool>>();
  HostViews mainImageOnly;
  mainImageOnly.mainImage = std::make_shared<WatchedImageView>(destroyedOnMainThread);
  adapter = std::make_shared<HostViewAdapter>(mainImageOnly);
  answer({{kMainImageURL, body(Bytes{'n', 'o'})}});
  render();
  // The host lets go of its views and its adapter, and the unit is gone.
  mainImageOnly = {};
  adapter.reset();
  unit.reset();
  env.transport().waitUntilAnswered();
  drainImageQueues();
  EXPECT_FALSE(destroyedOnMainThread->has_value());

  EventLoop::main().runUntilIdle();
  EXPECT_EQ(*destroyedOnMainThread, std::optional(true));
}

// One native ad of the host's among several: its unit, its views and its
// image URLs.
struct HostAd {
  explicit HostAd(int number)
      : mainImageURL("https://cdn.example/ad" + std::to_string(number) + "/main.png"),
        iconURL("https://cdn.example/ad" + std::to_string(number) + "/icon.jpg") {
    views.mainImage->setImage(kPrevious);
    views.icon->setImage(kPrevious);
  }

  std::string mainImageURL;
  std::string iconURL;
  std::shared_ptr<RecordingUnit> unit = std::make_shared<RecordingUnit>();
  HostViews views = HostViews::all();
  std::shared_ptr<HostViewAdapter> adapter = std::make_shared<HostViewAdapter>(views);
};

// Renders `ad`, with `base`'s texts, through `loader`, and lets go of the
// renderer, as the unit does.
void renderThrough(const std::shared_ptr<CreativeImageLoader>& loader, const Tolvar_Native& base, const HostAd& ad) {
  Tolvar_Native adNative = base;
  Tolvar_Native_Image mainImage;
  mainImage.setUrl(ad.mainImageURL);
  adNative.setMainImage(mainImage);
  Tolvar_Native_Image icon;
  icon.setUrl(ad.iconURL);
  adNative.setIcon(icon);
  Ad loaded;
  loaded.native = adNative;
  NativeRenderer::create(loaded, ad.unit, kImagePixelLimit, loader)->render(NativeRenderer::viewsOf(*ad.adapter));
}

// Images through a loader of the SDK's places whose decodes wait for the test.
class NativeRendererPlacesTest : public NativeRendererTest {
 protected:
  void render(const HostAd& ad) { renderThrough(loader, native, ad); }

  void runDecode() {
    EXPECT_TRUE(decodes->runNext());
    env.runUntilIdle();
  }

  // Images set or reported so far.
  static std::size_t finished(const std::vector<HostAd>& ads) {
    std::size_t count = 0;
    for (const HostAd& ad : ads) {
      count += (imageOf(*ad.views.mainImage) != "placeholder") + (imageOf(*ad.views.icon) != "placeholder") +
               ad.unit->errors.size();
    }
    return count;
  }

  const std::shared_ptr<HeldQueue> decodes = std::make_shared<HeldQueue>();
  const std::shared_ptr<CreativeImageLoader> loader = std::make_shared<CreativeImageLoader>(decodes);
};

TEST_F(NativeRendererPlacesTest, BodiesFetchedOrWaitingForTheirDecodeNeverPassThePlaces) {
  std::vector<HostAd> ads;
  Answers answers;
  // The first ads take the places, both images each; the others wait, and
  // get places in turn: each ad's main image, then each one's icon.
  const int fillingThePlaces = static_cast<int>(kImagePlaceLimit / 2);
  std::vector<std::string> inTurn;
  std::vector<std::string> icons;
  for (int number = 0; number < 10; ++number) {
    const HostAd& ad = ads.emplace_back(number);
    answers[ad.mainImageURL] = body(pngImage(2, 2));
    // The last filling ad's icon cannot be fetched: its place passes on at
    // once.
    answers[ad.iconURL] =
        number == fillingThePlaces - 1 ? failure(HTTPErrorCode::cannotConnectToHost) : body(jpegImage(1, 1));
    inTurn.push_back(ad.mainImageURL);
    (number < fillingThePlaces ? inTurn : icons).push_back(ad.iconURL);
  }
  inTurn.insert(inTurn.end(), icons.begin(), icons.end());
  answer(answers);
  // The session's queue, where the failed icon gives its place back, waits
  // until every ad has asked for its images: the place then goes to the
  // next image in turn, not to whichever ad happens to ask just then.
  std::promise<void> everyAdAsked;
  HTTPSession::shared()->callbackQueue().post([asked = everyAdAsked.get_future().share()] { asked.wait(); });
  for (const HostAd& ad : ads) render(ad);
  everyAdAsked.set_value();
  env.runUntilIdle();
  // The failed icon's place went to the next ad's main image.
  EXPECT_EQ(env.requests().size(), kImagePlaceLimit + 1);
  EXPECT_EQ(loader->waitingCount(), 2 * ads.size() - kImagePlaceLimit - 1);

  for (;;) {
    // Every image asked for and not finished holds a place: its body is on
    // its way or waits for its decode.
    EXPECT_EQ(env.requests().size() - finished(ads), loader->placesHeld());
    EXPECT_LE(loader->placesHeld(), kImagePlaceLimit);
    EXPECT_LE(decodes->size(), loader->placesHeld());
    if (decodes->size() == 0) break;
    runDecode();
  }

  EXPECT_EQ(env.requestedURLs(), inTurn);
  for (const HTTPRequest& request : env.requests()) EXPECT_EQ(request.maximumResponseBytes, kImagePlaceByteLimit);
  for (int number = 0; number < static_cast<int>(ads.size()); ++number) {
    SCOPED_TRACE(number);
    const bool failedIcon = number == fillingThePlaces - 1;
    EXPECT_EQ(imageOf(*ads[number].views.mainImage), "2x2");
    EXPECT_EQ(imageOf(*ads[number].views.icon), failedIcon ? "placeholder" : "1x1");
    EXPECT_EQ(ads[number].unit->errors.size(), failedIcon ? 1u : 0u);
  }
  EXPECT_EQ(loader->placesHeld(), 0u);
  EXPECT_EQ(loader->waitingCount(), 0u);
}

TEST_F(NativeRendererPlacesTest, ASlowDecodeDoesNotHoldTheSessionsNextCompletion) {
  const HostAd ad(1);
  answer({{ad.mainImageURL, body(pngImage(4, 4))}, {ad.iconURL, body(jpegImage(3, 3))}});
  render(ad);
  env.runUntilIdle();
  ASSERT_EQ(decodes->size(), 2u);

  // The ad's impression, on the shared session, while both images decode.
  bool impressionAnswered = false;
  HTTPClient().get(*URL::parse(kImpressionURL), onMainLoop([&impressionAnswered](HTTPResult result) {
    impressionAnswered = result.response.has_value();
  }));
  env.runUntilIdle();
  EXPECT_TRUE(impressionAnswered);
  EXPECT_EQ(imageOf(*ad.views.mainImage), "placeholder");

  runDecode();
  runDecode();
  EXPECT_EQ(imageOf(*ad.views.mainImage), "4x4");
  EXPECT_EQ(imageOf(*ad.views.icon), "3x3");
}

// Twenty ads whose images each take seconds to decode, one after the other:
// the last wait minutes for their places, and are set all the same. An
// image's wait has no limit: its places come free as the decodes ahead of it
// end.
TEST_F(NativeRendererPlacesTest, ImagesBehindSlowDecodesAreAllSetHoweverLongTheyWait) {
  std::vector<HostAd> ads;
  Answers answers;
  for (int number = 0; number < 20; ++number) {
    const HostAd& ad = ads.emplace_back(number);
    answers[ad.mainImageURL] = body(pngImage(2, 2));
    answers[ad.iconURL] = body(jpegImage(1, 1));
  }
  answer(answers);
  const MonotonicTime asked = EventLoop::main().now();
  for (const HostAd& ad : ads) render(ad);
  env.runUntilIdle();
  while (decodes->size() > 0) {
    env.advance(10s);  // a decode within the decoding limits, seconds long
    runDecode();
  }
  EXPECT_GT(EventLoop::main().now() - asked, kGetTimeLimit);
  for (const HostAd& ad : ads) {
    EXPECT_EQ(imageOf(*ad.views.mainImage), "2x2");
    EXPECT_EQ(imageOf(*ad.views.icon), "1x1");
    EXPECT_TRUE(ad.unit->errors.empty());
  }
  EXPECT_EQ(loader->placesHeld(), 0u);
}

TEST_F(NativeRendererPlacesTest, TheImagesOfAReleasedAdHoldNoPlace) {
  // The first ads fill the places; then one whose images wait, and another.
  const std::size_t fillingThePlaces = kImagePlaceLimit / 2;
  std::vector<HostAd> ads;
  Answers answers;
  for (std::size_t number = 0; number < fillingThePlaces + 2; ++number) {
    const HostAd& ad = ads.emplace_back(static_cast<int>(number));
    answers[ad.mainImageURL] = body(pngImage(2, 2));
    answers[ad.iconURL] = body(pngImage(2, 2));
  }
  answer(answers);
  for (const HostAd& ad : ads) render(ad);
  env.runUntilIdle();
  ASSERT_EQ(decodes->size(), kImagePlaceLimit);
  ASSERT_EQ(loader->waitingCount(), 4u);

  // The host lets go of the first ad, whose bodies wait for their decode,
  // and of the one whose images wait for a place.
  HostAd& waiting = ads[fillingThePlaces];
  const HostAd& another = ads.back();
  ads[0].unit.reset();
  waiting.unit.reset();
  runDecode();
  runDecode();
  // Neither decoded nor fetched: the places went to the last ad, and
  // nothing holds the waiting ad's renderer (nor, through it, the host's
  // views) any longer.
  std::vector<std::string> requested;
  for (std::size_t number = 0; number < fillingThePlaces; ++number) {
    requested.push_back(ads[number].mainImageURL);
    requested.push_back(ads[number].iconURL);
  }
  requested.push_back(another.mainImageURL);
  requested.push_back(another.iconURL);
  EXPECT_EQ(env.requestedURLs(), requested);
  EXPECT_EQ(loader->waitingCount(), 0u);
  EXPECT_EQ(waiting.adapter.use_count(), 1);
  for (const HostAd* released : {&ads[0], &waiting}) {
    EXPECT_EQ(imageOf(*released->views.mainImage), "placeholder");
    EXPECT_EQ(imageOf(*released->views.icon), "placeholder");
  }

  while (decodes->size() > 0) runDecode();
  EXPECT_EQ(imageOf(*another.views.mainImage), "2x2");
  EXPECT_EQ(imageOf(*another.views.icon), "2x2");
  EXPECT_EQ(loader->placesHeld(), 0u);
}

// An answer of `bytes` bytes, played as the transport plays it: past the
// request's byte limit, the GET fails as too large (the test's body stands
// for one of that size).
std::function<HTTPResult(const HTTPRequest&)> ofSize(std::size_t bytes) {
  return [bytes](const HTTPRequest& request) {
    if (bytes > request.maximumResponseBytes) {
      return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(HTTPErrorCode::responseTooLarge)};
    }
    return RecordingTransport::response(request, 200, pngImage(2, 2));
  };
}

// The byte limits, in MiB, of the requests of `url`.
std::vector<std::size_t> limitsOfRequests(const std::vector<HTTPRequest>& requests, const std::string& url) {
  std::vector<std::size_t> limits;
  for (const HTTPRequest& request : requests) {
    if (request.url.absoluteString() == url) limits.push_back(request.maximumResponseBytes / kMebibyte);
  }
  return limits;
}

// A main image over a place's byte limit is fetched again, whole, in the
// large place; one over the whole limit fails there.
TEST_F(NativeRendererPlacesTest, AnImageOverAPlacesLimitIsFetchedAgainInTheLargePlace) {
  struct Case {
    std::size_t mainImageBytes;
    std::vector<std::size_t> limits;
    std::string mainImage;
    std::vector<std::string> errors;
  };
  const HostAd ad(1);
  const std::size_t inAPlace = kImagePlaceByteLimit / kMebibyte;
  const std::size_t whole = kImageByteLimit / kMebibyte;
  for (const Case& c : {
           Case{kImagePlaceByteLimit, {inAPlace}, "2x2", {}},
           Case{kImagePlaceByteLimit + 1, {inAPlace, whole}, "2x2", {}},
           Case{kImageByteLimit + 1,
                {inAPlace, whole},
                "placeholder",
                {"creativeMainImageDownloadFailure \"The server's answer was too large. " + ad.mainImageURL + "\""}},
       }) {
    SCOPED_TRACE(c.mainImageBytes);
    ad.views.mainImage->setImage(kPrevious);
    ad.unit->errors.clear();
    env.transport().reset();
    answer({{ad.mainImageURL, ofSize(c.mainImageBytes)}, {ad.iconURL, body(jpegImage(1, 1))}});
    render(ad);
    env.runUntilIdle();
    while (decodes->size() > 0) runDecode();
    EXPECT_EQ(limitsOfRequests(env.requests(), ad.mainImageURL), c.limits);
    EXPECT_EQ(limitsOfRequests(env.requests(), ad.iconURL), std::vector<std::size_t>{inAPlace});
    EXPECT_EQ(imageOf(*ad.views.mainImage), c.mainImage);
    EXPECT_EQ(imageOf(*ad.views.icon), "1x1");
    EXPECT_EQ(ad.unit->errors, c.errors);
    EXPECT_EQ(loader->placesHeld(), 0u);
  }
}

// Many ads whose main images are over a place's limit: their whole bodies
// take the large place one at a time, each until it has been decoded, while
// their icons go through the other places.
TEST_F(NativeRendererPlacesTest, LargeBodiesTakeTheLargePlaceOneAtATime) {
  std::vector<HostAd> ads;
  Answers answers;
  for (int number = 0; number < 4; ++number) {
    const HostAd& ad = ads.emplace_back(number);
    answers[ad.mainImageURL] = ofSize(kImagePlaceByteLimit + 1);
    answers[ad.iconURL] = body(jpegImage(1, 1));
  }
  answer(answers);
  for (const HostAd& ad : ads) render(ad);
  env.runUntilIdle();
  const auto wholeGETs = [&] {
    const std::vector<HTTPRequest> requests = env.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const HTTPRequest& request) { return request.maximumResponseBytes == kImageByteLimit; });
  };
  const auto mainImagesSet = [&] {
    return std::count_if(ads.begin(), ads.end(),
                         [](const HostAd& ad) { return imageOf(*ad.views.mainImage) == "2x2"; });
  };
  EXPECT_EQ(wholeGETs(), 1);
  EXPECT_EQ(loader->waitingCount(), ads.size() - 1);
  while (decodes->size() > 0) {
    // The whole GET in flight, or its body waiting for its decode, is the
    // only one.
    EXPECT_EQ(wholeGETs(), mainImagesSet() + 1);
    runDecode();
  }
  EXPECT_EQ(mainImagesSet(), static_cast<long>(ads.size()));
  EXPECT_EQ(finished(ads), 2 * ads.size());
  EXPECT_EQ(loader->placesHeld(), 0u);
}

// Images through a loader of the SDK's places whose GETs go over a session
// made as the shared one, on a transport that holds each until the test ends
// it: as its host answers, or as the curl transport does when the host does
// not answer (at the stall limit it was given), answers too slowly, or what
// the GET is for is gone.
class ImagePlacesTest : public NativeRendererTest {
 protected:
  void render(const HostAd& ad) { renderThrough(loader, native, ad); }
  // Whether both of `ad`'s images are set.
  static bool shown(const HostAd& ad) {
    return imageOf(*ad.views.mainImage) == "2x2" && imageOf(*ad.views.icon) == "2x2";
  }
  // Answers each of `ad`'s images in flight.
  void answer(const HostAd& ad) {
    for (const std::string& url : {ad.mainImageURL, ad.iconURL}) {
      if (transport->inFlight(url) > 0) transport->answered(url)(HoldingTransport::ok(url, pngImage(2, 2)));
    }
    env.runUntilIdle();
  }
  // `heldFor` passes: the GETs of `hostile` hosts that were in flight all
  // along end as timed out, as the transport ends them.
  void letGo(const std::vector<HostAd>& hostile, Duration heldFor) {
    std::vector<std::string> inFlight;
    for (const HostAd& ad : hostile) {
      for (const std::string& url : {ad.mainImageURL, ad.iconURL}) {
        if (transport->inFlight(url) > 0) inFlight.push_back(url);
      }
    }
    env.advance(heldFor);
    for (const std::string& url : inFlight) {
      EXPECT_EQ(transport->idleTimeoutOf(url), kImageStallLimit) << url;
      EXPECT_EQ(transport->totalTimeoutOf(url), kImageTransferTimeLimit) << url;
      transport->fail(url, HTTPErrorCode::timedOut);
    }
    env.runUntilIdle();
  }

  const std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
  const std::shared_ptr<InlineQueue> inline_ = std::make_shared<InlineQueue>();
  const std::shared_ptr<HTTPSession> session =
      std::make_shared<HTTPSession>(HTTPSession::shared()->configuration(), transport, inline_);
  const std::shared_ptr<CreativeImageLoader> loader = std::make_shared<CreativeImageLoader>(inline_, session);
};

// Ads whose images sit on hostile hosts, then another ad. A host that never
// answers is let go at the stall limit; one that answers too slowly by the
// transport's rate floor, or at the latest at the image's time limit, its
// place held that long. The places go round the ads, so the other ad's
// images come after a round or two of the hostile ones (first come, its main
// image would wait for every hostile ad before it), and its GETs still get
// their whole time limit: the wait for a place is not counted in it.
struct HostileCase {
  std::string name;
  int hostileAds;
  Duration heldFor;
  int roundsBeforeMainImage;
  int roundsBeforeIcon;
};

void PrintTo(const HostileCase& hostileCase, std::ostream* os) { *os << hostileCase.name; }

class HostileImagesTest : public ImagePlacesTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileImagesTest, AnotherAdsImagesComeAfterARoundOrTwoWithTheirWholeTimeLimit) {
  const HostileCase& c = GetParam();
  std::vector<HostAd> hostile;
  for (int number = 0; number < c.hostileAds; ++number) render(hostile.emplace_back(number));
  const HostAd another(100);
  const MonotonicTime asked = EventLoop::main().now();
  render(another);
  env.runUntilIdle();
  answer(another);
  int rounds = 0;
  std::optional<int> mainImageSet;
  if (imageOf(*another.views.mainImage) == "2x2") mainImageSet = 0;
  while (!shown(another) && rounds < 10) {
    letGo(hostile, c.heldFor);
    ++rounds;
    answer(another);
    if (!mainImageSet && imageOf(*another.views.mainImage) == "2x2") mainImageSet = rounds;
  }
  EXPECT_EQ(mainImageSet, c.roundsBeforeMainImage);
  EXPECT_EQ(rounds, c.roundsBeforeIcon);
  EXPECT_EQ(EventLoop::main().now() - asked, rounds * c.heldFor);
  for (const std::string& url : {another.mainImageURL, another.iconURL}) {
    EXPECT_EQ(transport->totalTimeoutOf(url), kImageTransferTimeLimit) << url;
  }
  EXPECT_TRUE(another.unit->errors.empty());
  // The hostile ads' images still waiting get their turns.
  while (transport->inFlight() > 0) letGo(hostile, c.heldFor);
  for (const HostAd& ad : hostile) {
    EXPECT_EQ(ad.unit->errors,
              (std::vector<std::string>{
                  "creativeMainImageDownloadFailure \"The request timed out. " + ad.mainImageURL + "\"",
                  "creativeIconDownloadFailure \"The request timed out. " + ad.iconURL + "\""}));
  }
  EXPECT_EQ(loader->placesHeld(), 0u);
  EXPECT_EQ(loader->waitingCount(), 0u);
  EXPECT_LE(transport->peak(), kImagePlaceLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostileImagesTest,
    ::testing::Values(
        // The places are enough for one such ad and another.
        HostileCase{"one ad whose images hang", 1, kImageStallLimit, 0, 0},
        // 2.5 s, within 15.
        HostileCase{"four ads whose images hang", 4, kImageStallLimit, 1, 1},
        // 5 s.
        HostileCase{"eight ads whose images hang", 8, kImageStallLimit, 1, 2},
        // A host that drips its answer let go only at the time limit (the
        // transport's rate floor lets it go within seconds): one round, 15 s
        // of waiting, and a whole limit after it all the same.
        HostileCase{"four ads whose images drip until their time limit", 4, kImageTransferTimeLimit, 1, 1}));

// Images whose GETs wait in the session, behind two ads' trackers that hold
// their host's places there, hold their image places no longer than their
// time limit, counted from the places: then they end unsent, and their
// places go to the images waiting for one, here another ad's on another
// host, which get their whole limit all the same.
TEST_F(ImagePlacesTest, AnImageWaitingInTheSessionHoldsItsPlaceNoLongerThanItsTimeLimit) {
  const std::string host = "https://cdn.example/";
  for (int ad = 0; ad < 2; ++ad) {
    HTTPClient trackers(session, TransferOwner::unique());
    for (int i = 0; i < 4; ++i) trackers.get(*URL::parse(host + "t" + std::to_string(ad) + "/" + std::to_string(i)), nullptr);
  }
  ASSERT_EQ(transport->inFlight(), kHostTransferLimit);
  std::vector<HostAd> waiting;
  for (int number = 0; number < static_cast<int>(kImagePlaceLimit / 2); ++number) render(waiting.emplace_back(number));
  HostAd another(100);
  another.mainImageURL = "https://other.example/main.png";
  another.iconURL = "https://other.example/icon.png";
  render(another);
  env.runUntilIdle();
  EXPECT_EQ(loader->placesHeld(), kImagePlaceLimit);
  EXPECT_EQ(loader->waitingCount(), 2u);

  env.advance(kImageTimeLimit - 1ms);
  EXPECT_EQ(transport->inFlight(another.mainImageURL), 0u);
  env.advance(1ms);
  ASSERT_EQ(transport->inFlight(another.mainImageURL), 1u);
  EXPECT_EQ(transport->totalTimeoutOf(another.mainImageURL), kImageTransferTimeLimit);
  answer(another);
  EXPECT_TRUE(shown(another));
  for (const HostAd& ad : waiting) {
    std::vector<std::string> errors = ad.unit->errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "creativeIconDownloadFailure \"The request timed out. " + ad.iconURL + "\"",
                          "creativeMainImageDownloadFailure \"The request timed out. " + ad.mainImageURL + "\""}));
  }
  EXPECT_EQ(loader->placesHeld(), 0u);
  transport->completeAll();
}

// Ads released by the host while their images are fetched or wait: the GETs
// in flight are no longer needed and end as cancelled, which frees their
// places in the session and the loader at once; their waiting images take
// no place, so another ad's images start without waiting for a stall.
TEST_F(ImagePlacesTest, AReleasedAdsFetchesAreCancelledAndFreeTheirPlaces) {
  std::vector<HostAd> released;
  std::vector<std::string> started;
  for (std::size_t number = 0; number < kImagePlaceLimit / 2 + 1; ++number) {
    const HostAd& ad = released.emplace_back(static_cast<int>(number));
    render(ad);
    if (number < kImagePlaceLimit / 2) started.insert(started.end(), {ad.mainImageURL, ad.iconURL});
  }
  env.runUntilIdle();
  ASSERT_EQ(transport->inFlight(), kImagePlaceLimit);
  for (HostAd& ad : released) ad.unit.reset();
  const HostAd another(100);
  render(another);
  env.runUntilIdle();
  EXPECT_EQ(loader->waitingCount(), 4u);

  EXPECT_EQ(transport->cancelUnneeded(), kImagePlaceLimit);
  env.runUntilIdle();
  started.insert(started.end(), {another.mainImageURL, another.iconURL});
  EXPECT_EQ(transport->started(), started);
  answer(another);
  EXPECT_TRUE(shown(another));
  EXPECT_EQ(loader->placesHeld(), 0u);
  EXPECT_EQ(loader->waitingCount(), 0u);
  for (HostAd& ad : released) {
    EXPECT_EQ(imageOf(*ad.views.mainImage), "placeholder");
    // Nothing of the loader holds the renderer, nor through it the host's views.
    EXPECT_EQ(ad.adapter.use_count(), 1);
  }
}

// Images through the SDK's places whose hosts the transport plays on the
// main loop's clock, a tick at a time as the curl transport's worker wakes:
// what a host sends reaches the image's GET (its limits and its task), and
// a GET whose task was cancelled ends as cancelled.
class ImageTurnsTest : public ImagePlacesTest {
 protected:
  static constexpr Duration kTick = 100ms;

  ImageTurnsTest() {
    transport->clock = [] { return EventLoop::main().now(); };
  }

  // `ad`'s host answers both its images as `answer`.
  void answerAs(const HostAd& ad, testing::HostAnswer answer) {
    transport->answerAs(ad.mainImageURL.substr(0, ad.mainImageURL.rfind('/') + 1), std::move(answer));
  }
  // A host that answers at once and sends the body just above the rate
  // floor (1.5 KiB/s), without end and without announcing its length.
  void drips(const HostAd& ad) {
    answerAs(ad, {0ms, 200, std::nullopt, flowing(1.5 * kTransferRateFloor), std::nullopt, std::nullopt});
  }
  static std::function<std::uint64_t(Duration)> flowing(double bytesPerSecond) {
    return [=](Duration since) {
      return static_cast<std::uint64_t>(bytesPerSecond * std::chrono::duration<double>(since).count());
    };
  }

  // Plays ticks until `done` holds, at most `limit`; after each, `everyTick`.
  void playUntil(const std::function<bool()>& done, Duration limit, const std::function<void()>& everyTick = {}) {
    for (Duration played{}; played < limit && !done(); played += kTick) {
      env.advance(kTick);
      transport->playUntil(EventLoop::main().now());
      transport->cancelUnneeded();
      env.runUntilIdle();
      if (everyTick) everyTick();
    }
  }
  // Plays until every image has ended.
  void playToTheEnd() {
    playUntil([&] { return transport->inFlight() == 0 && loader->waitingCount() == 0; }, 5min);
  }

  // How many GETs of `url` started.
  std::size_t starts(const std::string& url) const {
    const std::vector<std::string> started = transport->started();
    return static_cast<std::size_t>(std::count(started.begin(), started.end(), url));
  }
};

// Ads whose image hosts drip without end and announce no length, which only
// an image's time limit would let go: each image on its first turn gives its
// place back after a window to the other ads waiting for theirs, and goes
// back in line, so another ad's images start within a few windows: its
// main image once the ads ahead of it in the round have had a window each
// (six at a time), its icon once they have had one for their second image.
struct DrippingCase {
  int hostileAds;
  int windowsBeforeMainImage;
  int windowsBeforeIcon;
};

void PrintTo(const DrippingCase& c, std::ostream* os) { *os << c.hostileAds << " ads"; }

class DrippingImagesTest : public ImageTurnsTest, public ::testing::WithParamInterface<DrippingCase> {};

TEST_P(DrippingImagesTest, AnotherAdsImagesStartWithinWindowsAndTheDrippingOnesEndInTheirSecondTurn) {
  const DrippingCase& c = GetParam();
  std::vector<HostAd> hostile;
  hostile.reserve(static_cast<std::size_t>(c.hostileAds));
  for (int number = 0; number < c.hostileAds; ++number) {
    drips(hostile.emplace_back(number));
    render(hostile.back());
  }
  const HostAd another(100);
  const MonotonicTime asked = EventLoop::main().now();
  render(another);
  std::optional<Duration> mainImageSet;
  std::optional<Duration> iconSet;
  const auto note = [&] {
    answer(another);
    const Duration since = EventLoop::main().now() - asked;
    if (!mainImageSet && imageOf(*another.views.mainImage) == "2x2") mainImageSet = since;
    if (!iconSet && imageOf(*another.views.icon) == "2x2") iconSet = since;
  };
  note();
  playUntil([&] { return shown(another); }, 20 * kImageRateWindow, note);
  ASSERT_TRUE(mainImageSet && iconSet);
  EXPECT_EQ(*mainImageSet, c.windowsBeforeMainImage * kImageRateWindow);
  EXPECT_EQ(*iconSet, c.windowsBeforeIcon * kImageRateWindow);
  EXPECT_TRUE(another.unit->errors.empty());

  // Each dripping image gave its place back at most once (the last to get
  // their first turns, with none waiting behind them, not at all), and its
  // second GET, which keeps its place, ends at its time limit.
  playToTheEnd();
  for (const HostAd& ad : hostile) {
    EXPECT_LE(starts(ad.mainImageURL), 2u) << ad.mainImageURL;
    EXPECT_LE(starts(ad.iconURL), 2u) << ad.iconURL;
    std::vector<std::string> errors = ad.unit->errors;
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "creativeIconDownloadFailure \"The request timed out. " + ad.iconURL + "\"",
                          "creativeMainImageDownloadFailure \"The request timed out. " + ad.mainImageURL + "\""}));
  }
  EXPECT_EQ(starts(hostile.front().mainImageURL), 2u);
  EXPECT_EQ(loader->placesHeld(), 0u);
  EXPECT_LE(transport->peak(), kImagePlaceLimit);
}

INSTANTIATE_TEST_SUITE_P(Ads, DrippingImagesTest,
                         ::testing::Values(
                             // Three ads hold the places; five and the other one wait.
                             DrippingCase{8, 1, 2},
                             // Thirteen ads are ahead of it in the round.
                             DrippingCase{16, 3, 5}));

// An honest image that comes slowly, on a link that others' images wait for:
// it gives its place back once, when its length does not show it whole
// within another window, and its second GET keeps its place until it is
// whole. With nothing else waiting, or whole within another window, it
// keeps its place from the start.
struct SlowImageCase {
  std::string name;
  bool othersWait;
  bool announced;
  // How long its body takes to come, at an even rate.
  Duration takes;
  std::size_t starts;
};

void PrintTo(const SlowImageCase& c, std::ostream* os) { *os << c.name; }

class SlowImageTest : public ImageTurnsTest, public ::testing::WithParamInterface<SlowImageCase> {};

TEST_P(SlowImageTest, GivesItsPlaceBackAtMostOnceAndIsSet) {
  const SlowImageCase& c = GetParam();
  const Bytes jpeg = jpegImage(640, 640);
  const double bytesPerSecond = static_cast<double>(jpeg.size()) / std::chrono::duration<double>(c.takes).count();
  ASSERT_GT(bytesPerSecond, 2 * kTransferRateFloor);
  const HostAd slow(0);
  answerAs(slow, {0ms, 200, c.announced ? std::optional<std::uint64_t>(jpeg.size()) : std::nullopt,
                  flowing(bytesPerSecond), jpeg.size(), jpeg});
  render(slow);
  std::vector<HostAd> waiting;
  if (c.othersWait) {
    waiting.reserve(8);
    for (int number = 1; number <= 8; ++number) {
      drips(waiting.emplace_back(number));
      render(waiting.back());
    }
  }
  playToTheEnd();
  EXPECT_EQ(imageOf(*slow.views.mainImage), "640x640");
  EXPECT_EQ(imageOf(*slow.views.icon), "640x640");
  EXPECT_TRUE(slow.unit->errors.empty());
  EXPECT_EQ(starts(slow.mainImageURL), c.starts);
  EXPECT_EQ(starts(slow.iconURL), c.starts);
  EXPECT_EQ(loader->placesHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SlowImageTest,
    ::testing::Values(SlowImageCase{"alone, of no announced length", false, false, 4 * kImageRateWindow, 1},
                      SlowImageCase{"others waiting, whole within another window", true, true,
                                    kImageRateWindow * 3 / 2, 1},
                      SlowImageCase{"others waiting, announcing more than another window brings", true, true,
                                    4 * kImageRateWindow, 2},
                      SlowImageCase{"others waiting, of no announced length", true, false, 4 * kImageRateWindow, 2}));

// An ad released by the host while its images wait for their second turn:
// they are dropped when it would come, unheard and never fetched again, and
// nothing of the loader holds its renderer.
TEST_F(ImageTurnsTest, AReleasedAdsImagesWaitingForASecondTurnAreDropped) {
  HostAd released(0);
  drips(released);
  render(released);
  std::vector<HostAd> waiting;
  waiting.reserve(8);
  for (int number = 1; number <= 8; ++number) {
    drips(waiting.emplace_back(number));
    render(waiting.back());
  }
  playUntil([&] { return transport->inFlight(released.mainImageURL) + transport->inFlight(released.iconURL) == 0; },
            2 * kImageRateWindow);
  ASSERT_EQ(starts(released.mainImageURL), 1u);
  released.unit.reset();
  playToTheEnd();
  EXPECT_EQ(starts(released.mainImageURL), 1u);
  EXPECT_EQ(starts(released.iconURL), 1u);
  EXPECT_EQ(imageOf(*released.views.mainImage), "placeholder");
  EXPECT_EQ(imageOf(*released.views.icon), "placeholder");
  EXPECT_EQ(released.adapter.use_count(), 1);
  EXPECT_EQ(loader->placesHeld(), 0u);
  EXPECT_EQ(loader->waitingCount(), 0u);
}

}  // namespace
}  // namespace QuorvelAds
