// Native ads' images where memory runs out: every allocation of the image
// loader's steps failed in turn, that one alone and every one from it on,
// where the steps run: on the main loop, which asks for the images as a
// native ad's renderer does, and where their GETs end and their bodies
// decode (the transport's thread, the session's callback queue and the
// decode queue, which the test's thread plays here, the session delivering
// inline). After each run, memory back and every transfer and decode ended:
// every image of an ad that lives heard exactly one outcome (the one it
// hears when nothing fails, or an error), none heard two, every place is
// back and a new image starts at once; nothing aborted. The same where the
// images whose GETs have held their places a window give them back to the
// images waiting for their first turns and wait for second turns. And a
// native unit's renderAd swept the same way, below. Time is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "QuorvelAds/services/VisibilityTracker.h"
#include "QuorvelAds/units/NativeAdUnit.h"
#include "platform/support/HeldQueue.h"
#include "platform/support/InlineQueue.h"
#include "protobuf/failing_allocator.h"
#include "support/ImageFixtures.h"
#include "support/TestEnvironment.h"
#include "units/HostsThatNote.h"
#include "units/NativeAdFixtures.h"

namespace QuorvelAds {
namespace {

using testing::AllocationFailure;
using testing::HeldQueue;

constexpr long kMostAllocationsTried = 20000;
constexpr std::size_t kTransferRoom = 64;

// What was made of an image.
enum class Outcome { none, image, downloadFailed, notDecodable, withoutData };

// What an image heard, noted without allocating.
struct Heard {
  int times = 0;
  Outcome outcome = Outcome::none;
  std::int64_t errorCode = 0;
  ImageDecodeFailure decodeFailure = ImageDecodeFailure::unknownFormat;
};

Outcome outcomeOf(const CreativeImageOutcome& outcome) {
  switch (outcome.index()) {
    case 0: return Outcome::image;
    case 1: return Outcome::downloadFailed;
    case 2: return Outcome::notDecodable;
    default: return Outcome::withoutData;
  }
}

// Answers for URLs, each answered in turn with the next of its answers.
using Answers = std::map<std::string, std::deque<HTTPResult>, std::less<>>;

// A transport that holds each transfer until the test answers it, oldest
// first, with answers made before the run, so that answering allocates
// nothing of the test's; one no longer needed (HTTPRequest::task) ends as
// cancelled, as the curl transport ends it. Answers as a transport does: a completion that
// throws hears an error (CompletionDelivery.h).
class HeldTransport final : public HTTPTransport {
 public:
  explicit HeldTransport(Answers answers) : answers_(std::move(answers)) { held_.reserve(kTransferRoom); }

  void perform(HTTPRequest request, HTTPTransferLimits /*limits*/, HTTPCompletion completion) override {
    const std::lock_guard lock(mutex_);
    if (held_.size() == held_.capacity()) throw std::bad_alloc();
    held_.push_back(Held{std::move(request), std::move(completion)});
  }

  // Answers the oldest transfer held; false when none is.
  bool answerOldest() {
    std::optional<Held> held;
    {
      const std::lock_guard lock(mutex_);
      if (held_.empty()) return false;
      held.emplace(std::move(held_.front()));
      held_.erase(held_.begin());
    }
    if (!held->request.isNeeded()) {
      deliverError(held->completion, HTTPErrorCode::cancelled, kTransferNoLongerNeeded);
      return true;
    }
    const auto found = answers_.find(held->request.url.absoluteString());
    if (found == answers_.end() || found->second.empty()) {
      ADD_FAILURE() << held->request.url.absoluteString() << " was not to be asked for again";
      deliverError(held->completion, HTTPErrorCode::unknown);
      return true;
    }
    HTTPResult answer = std::move(found->second.front());
    found->second.pop_front();
    deliverResult(held->completion, std::move(answer));
    return true;
  }

  std::size_t heldCount() const {
    const std::lock_guard lock(mutex_);
    return held_.size();
  }

  // How many of `url`'s answers are still to give (the test's thread only).
  std::size_t answersLeft(const std::string& url) const {
    const auto found = answers_.find(url);
    return found == answers_.end() ? 0 : found->second.size();
  }

  // The hosts of the transfers held have begun their answers (their status
  // lines came), of no announced length.
  void beginAnswers() {
    const std::lock_guard lock(mutex_);
    for (Held& held : held_) {
      if (held.request.task) held.request.task->responseBegan(true);
    }
  }

 private:
  struct Held {
    HTTPRequest request;
    HTTPCompletion completion;
  };

  mutable std::mutex mutex_;
  std::vector<Held> held_;
  Answers answers_;
};

HTTPResult ok(const std::string& url, testing::Bytes body) {
  return HTTPResult{std::move(body), HTTPResponse{*URL::parse(url), 200, {}}, std::nullopt};
}

HTTPResult failed(HTTPErrorCode code) { return HTTPResult{std::nullopt, std::nullopt, makeHTTPError(code)}; }

std::deque<HTTPResult> one(HTTPResult answer) {
  std::deque<HTTPResult> answers;
  answers.push_back(std::move(answer));
  return answers;
}

// A completion that notes what it hears in `heard`.
CreativeImageLoader::Completion noting(Heard& heard) {
  return [heard = &heard](CreativeImageOutcome outcome) {
    ++heard->times;
    heard->outcome = outcomeOf(outcome);
    if (const auto* failure = std::get_if<ImageDownloadFailed>(&outcome)) {
      heard->errorCode = failure->error.domain == kHTTPErrorDomain ? failure->error.code : -1;
    }
    if (const auto* notDecodable = std::get_if<ImageNotDecodable>(&outcome))
      heard->decodeFailure = notDecodable->failure;
  };
}

// One image of an ad, and what it is to hear when nothing fails.
struct AdImage {
  explicit AdImage(URL imageURL) : url(std::move(imageURL)) {}

  URL url;
  Outcome expected = Outcome::image;
  HTTPErrorCode expectedError = HTTPErrorCode::unknown;
  Heard heard;
  CreativeImageLoader::Completion completion;
};

struct NativeAd {
  std::shared_ptr<int> unit = std::make_shared<int>();
  TransferOwner transferOwner = TransferOwner::unique();
  std::vector<AdImage> images;
};

// A loader of one place of 64 KiB and one large place, whose GETs go to
// `transport` over a session that delivers at once, where they end, and
// whose decodes wait in `decodes`: the test's thread plays every step.
std::shared_ptr<CreativeImageLoader> loaderOver(const std::shared_ptr<HeldTransport>& transport,
                                                const std::shared_ptr<HeldQueue>& decodes) {
  return std::make_shared<CreativeImageLoader>(
      decodes,
      std::make_shared<HTTPSession>(HTTPSession::sharedConfiguration(), transport,
                                    std::make_shared<testing::InlineQueue>()),
      CreativeImagePlaces{.count = 1, .byteLimit = 64 * 1024, .largeCount = 1});
}

const std::string kAfterwards = "https://cdn.example/afterwards.png";

// Three native ads, a main image and an icon each, through a loader of one
// place of 64 KiB and one large place, so that images wait and take turns:
// the first ad's main image is larger than a place takes, is refused there
// and fetched again whole in the large place; the second ad's icon is on a
// host that cannot be reached; the host releases the third ad once its
// images are asked for, so that they are dropped.
class NativeAdImages {
 public:
  NativeAdImages() {
    const testing::Bytes png = testing::pngImage(3, 2);
    Answers answers;
    const auto add = [&](NativeAd& ad, const std::string& url, std::deque<HTTPResult> given) {
      answers.emplace(url, std::move(given));
      ad.images.emplace_back(*URL::parse(url));
    };
    std::deque<HTTPResult> tooLargeThenWhole;
    tooLargeThenWhole.push_back(failed(HTTPErrorCode::responseTooLarge));
    tooLargeThenWhole.push_back(ok("https://cdn.example/ad0/main.png", png));
    add(ads_[0], "https://cdn.example/ad0/main.png", std::move(tooLargeThenWhole));
    add(ads_[0], "https://cdn.example/ad0/icon.jpg",
        one(ok("https://cdn.example/ad0/icon.jpg", testing::jpegImage(2, 2))));
    add(ads_[1], "https://cdn.example/ad1/main.png", one(ok("https://cdn.example/ad1/main.png", png)));
    add(ads_[1], "https://cdn.example/ad1/icon.jpg", one(failed(HTTPErrorCode::cannotConnectToHost)));
    ads_[1].images.back().expected = Outcome::downloadFailed;
    ads_[1].images.back().expectedError = HTTPErrorCode::cannotConnectToHost;
    for (const char* url : {"https://cdn.example/ad2/main.png", "https://cdn.example/ad2/icon.jpg"}) {
      add(ads_[2], url, one(ok(url, png)));
    }
    answers.emplace(kAfterwards, one(ok(kAfterwards, png)));
    // Made before the run: a completion of one pointer is kept inside its
    // function object, and a call of it allocates nothing.
    for (NativeAd& ad : ads_) {
      for (AdImage& image : ad.images) image.completion = noting(image.heard);
    }
    afterwards_.completion = noting(afterwards_.heard);
    transport_ = std::make_shared<HeldTransport>(std::move(answers));
    loader_ = loaderOver(transport_, decodes_);
  }

  NativeAdImages(const NativeAdImages&) = delete;
  NativeAdImages& operator=(const NativeAdImages&) = delete;

  // The main loop's steps: each ad's main image, then its icon, asked for as
  // its renderer asks.
  void ask() {
    for (NativeAd& ad : ads_) {
      for (AdImage& image : ad.images) {
        loader_->load(image.url, kImagePixelLimit, ad.unit, ad.transferOwner, image.completion);
      }
    }
  }

  void releaseTheThirdAd() { ads_[2].unit.reset(); }

  // The images in the places have held them a window, their hosts having
  // begun to answer: they give them back to the images waiting for their
  // first turns, their GETs cancelled. Only the main loop's timers run.
  void endTheTurns() {
    transport_->beginAnswers();
    EventLoop::main().runFor(kImageRateWindow);
  }

  // The steps of the transport's thread, the session's queue and the decode
  // queue: the oldest transfer answered, else the next decode run, until
  // neither is left.
  void answerUntilIdle() {
    while (transport_->answerOldest() || decodes_->runNext()) {
    }
  }

  void expectWhole() {
    for (const NativeAd& ad : ads_) {
      for (const AdImage& image : ad.images) {
        SCOPED_TRACE(image.url.absoluteString());
        if (!ad.unit) {
          // Dropped unheard, or failed before its ad went.
          EXPECT_LE(image.heard.times, 1);
          continue;
        }
        ASSERT_EQ(image.heard.times, 1);
        const bool asExpected = image.heard.outcome == image.expected &&
                                (image.expected != Outcome::downloadFailed ||
                                 image.heard.errorCode == static_cast<std::int64_t>(image.expectedError));
        // Memory that ran out: an error where the image could not go on, or
        // an image that could not be decoded within its memory.
        const bool failedForMemory = (image.heard.outcome == Outcome::downloadFailed &&
                                      image.heard.errorCode == static_cast<std::int64_t>(HTTPErrorCode::unknown)) ||
                                     (image.heard.outcome == Outcome::notDecodable &&
                                      image.heard.decodeFailure == ImageDecodeFailure::outOfMemory);
        EXPECT_TRUE(asExpected || failedForMemory) << static_cast<int>(image.heard.outcome);
      }
    }
    EXPECT_EQ(loader_->placesHeld(), 0u);
    EXPECT_EQ(loader_->waitingCount(), 0u);
    EXPECT_EQ(transport_->heldCount(), 0u);
    EXPECT_EQ(decodes_->size(), 0u);

    // A new image starts at once, and is set.
    loader_->load(afterwards_.url, kImagePixelLimit, ads_[0].unit, ads_[0].transferOwner, afterwards_.completion);
    EXPECT_EQ(transport_->heldCount(), 1u);
    answerUntilIdle();
    EXPECT_EQ(afterwards_.heard.times, 1);
    EXPECT_EQ(afterwards_.heard.outcome, Outcome::image);
    EXPECT_EQ(loader_->placesHeld(), 0u);
  }

 private:
  NativeAd ads_[3];
  AdImage afterwards_{*URL::parse(kAfterwards)};
  std::shared_ptr<HeldQueue> decodes_ = std::make_shared<HeldQueue>();
  std::shared_ptr<HeldTransport> transport_;
  std::shared_ptr<CreativeImageLoader> loader_;
};

// Where the failure is armed: the main loop's steps, those of the threads
// where the GETs end and the bodies decode, or the turns' end and the GETs
// it cancels.
enum class Stretch { asking, answering, turning };

struct SweepCase {
  Stretch stretch;
  AllocationFailure mode;
};

std::string describe(const SweepCase& c) {
  const char* stretches[] = {"asking", "answering", "turning"};
  return std::string(stretches[static_cast<int>(c.stretch)]) +
         (c.mode == AllocationFailure::once ? ", one allocation" : ", every allocation from one on");
}

TEST(NativeImageAllocationTest, EveryImageHearsOnceAndEveryPlaceComesBackWhereverMemoryRunsOut) {
  testing::TestEnvironment env;
  for (const SweepCase& c :
       {SweepCase{Stretch::asking, AllocationFailure::once}, SweepCase{Stretch::asking, AllocationFailure::fromThenOn},
        SweepCase{Stretch::answering, AllocationFailure::once},
        SweepCase{Stretch::answering, AllocationFailure::fromThenOn},
        SweepCase{Stretch::turning, AllocationFailure::once},
        SweepCase{Stretch::turning, AllocationFailure::fromThenOn}}) {
    SCOPED_TRACE(describe(c));
    const long failedRuns = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      NativeAdImages run;
      bool failureCame = false;
      if (c.stretch == Stretch::asking) {
        testing::armAllocationFailure(c.mode, n);
        run.ask();
        failureCame = testing::disarmAllocationFailure();
        run.releaseTheThirdAd();
      } else if (c.stretch == Stretch::answering) {
        run.ask();
        run.releaseTheThirdAd();
        testing::armAllocationFailure(c.mode, n);
        run.answerUntilIdle();
        failureCame = testing::disarmAllocationFailure();
      } else {
        run.ask();
        testing::armAllocationFailure(c.mode, n);
        run.endTheTurns();
        run.answerUntilIdle();
        failureCame = testing::disarmAllocationFailure();
        run.releaseTheThirdAd();
      }
      run.answerUntilIdle();
      run.expectWhole();
      return failureCame && !::testing::Test::HasFatalFailure();
    });
    EXPECT_GT(failedRuns, 0) << "no allocation of the steps failed";
    EXPECT_NE(failedRuns, -1) << "the steps take more allocations than the sweep tries";
  }
}

// ---------------------------------------------------------------------------
// A native ad drawn by its unit's renderAd where memory runs out: every
// allocation of renderAd and of its images' way failed in turn, that one
// alone and every one from it on, on the main loop and where the images' GETs
// end and their bodies decode (played by the test's thread, as above): the
// loader's steps, the completions that take the outcomes to the main loop and
// the main loop's setting them. renderAd either draws the whole ad (texts
// set, views prepared, images asked for) or throws having changed nothing,
// neither the host's views nor the unit; an image lost on its way leaves its
// view as it was. The poll's first turn, which finds the views on screen,
// runs out of memory too (its display is then tried again at the next
// turn). Memory back, the host's next renderAd draws the whole ad, and its
// impression comes once, its URL fetched at most once.

const std::string kTitle = "Quest of the Lanterns";
constexpr std::size_t kAnswersPerImage = 4;
const std::string kPlaceholder = "host's placeholder";

class RenderedNativeAd {
 public:
  RenderedNativeAd(testing::TestEnvironment& env, testing::Heard& heard) : env_(env) {
    // Answers for the first asks and for the asks again of images lost.
    Answers answers;
    for (const auto& [url, image] : {std::pair{std::string(testing::kMainImageURL), testing::pngImage(3, 2)},
                                     std::pair{std::string(testing::kIconURL), testing::jpegImage(2, 2)}}) {
      std::deque<HTTPResult>& given = answers[url];
      for (std::size_t i = 0; i < kAnswersPerImage; ++i) given.push_back(ok(url, image));
    }
    transport_ = std::make_shared<HeldTransport>(std::move(answers));
    loader_ = loaderOver(transport_, decodes_);
    host_ = std::make_shared<testing::NativeHost>(heard);
    unit = NativeAdUnit::create("sweep", loader_);
    unit->setDelegate(host_);
    unit->requestAd(testing::payloadOf(testing::nativeResponse()));
    env.runUntilIdle();
    for (const std::shared_ptr<Label>& label : labels()) label->setText(kPlaceholder);
    for (const std::shared_ptr<ImageView>& view : {views_.mainImage, views_.icon}) view->setImage(kPlaceholderImage);
    views_.addTo(*env.rootViewController()->view());
    unit->setViewAdapter(adapter_);
  }

  // The host's call; gives whether it threw.
  bool render() {
    try {
      unit->renderAd();
      return false;
    } catch (const std::bad_alloc&) {
      return true;
    }
  }

  // Answers every GET and runs every decode, and the main loop, until none
  // is left.
  void answerUntilIdle() {
    do {
      while (transport_->answerOldest() || decodes_->runNext()) {
      }
    } while (EventLoop::main().runUntilIdle() > 0);
  }

  // Answers the GETs and runs the decodes in turn up to the decode of the
  // image at `url`, which `run` runs (given a call that runs it); then the
  // rest, and the main loop, until none is left.
  template <class Run>
  void runTheDecodeOf(const std::string& url, Run&& run) {
    // One place: the main image's GET and decode come first, then the icon's.
    std::size_t decodesBefore = url == testing::kIconURL ? 1 : 0;
    for (;;) {
      if (transport_->answerOldest()) continue;
      if (decodes_->size() == 0) break;
      if (decodesBefore == 0) {
        run([this] { decodes_->runNext(); });
        break;
      }
      decodes_->runNext();
      --decodesBefore;
    }
    answerUntilIdle();
  }

  bool showsPlaceholder(const std::string& url) const {
    return (url == testing::kIconURL ? views_.icon : views_.mainImage)->image() == kPlaceholderImage;
  }
  // How many times the image at `url` was fetched.
  std::size_t fetches(const std::string& url) const { return kAnswersPerImage - transport_->answersLeft(url); }

  void expectUntouched() {
    for (const std::shared_ptr<Label>& label : labels()) EXPECT_EQ(label->text(), kPlaceholder);
    for (const std::shared_ptr<ImageView>& view : {views_.mainImage, views_.icon}) {
      EXPECT_EQ(view->image(), kPlaceholderImage);
    }
    for (const std::shared_ptr<View>& view : views_.list()) {
      EXPECT_TRUE(view->gestureRecognizers().empty());
      EXPECT_FALSE(view->isUserInteractionEnabled());
    }
    EXPECT_EQ(unit->visibilityTimer(), nullptr);
    EXPECT_EQ(transport_->heldCount(), 0u);
    EXPECT_EQ(loader_->placesHeld(), 0u);
  }

  // The texts set and the views prepared; `withImages`: both images set.
  void expectDrawn(bool withImages) {
    EXPECT_EQ(views_.title->text(), kTitle);
    EXPECT_EQ(views_.description->text(), "Light every lantern in the valley.");
    EXPECT_EQ(views_.callToAction->text(), "Play now");
    for (const std::shared_ptr<View>& view : views_.list()) {
      EXPECT_EQ(view->gestureRecognizers().size(), 1u);
      EXPECT_TRUE(view->isUserInteractionEnabled());
    }
    EXPECT_NE(unit->visibilityTimer(), nullptr);
    if (!withImages) return;
    EXPECT_EQ(views_.mainImage->image(), std::optional(Image(Size{3, 2})));
    EXPECT_EQ(views_.icon->image(), std::optional(Image(Size{2, 2})));
    EXPECT_EQ(transport_->heldCount(), 0u);
    EXPECT_EQ(loader_->placesHeld(), 0u);
    EXPECT_EQ(decodes_->size(), 0u);
  }

  std::shared_ptr<NativeAdUnit> unit;

 private:
  std::vector<std::shared_ptr<Label>> labels() const { return {views_.title, views_.description, views_.callToAction}; }

  const Image kPlaceholderImage{"placeholder", "placeholder.png"};
  testing::TestEnvironment& env_;
  testing::HostViews views_ = testing::HostViews::all();
  std::shared_ptr<testing::HostViewAdapter> adapter_ = std::make_shared<testing::HostViewAdapter>(views_);
  std::shared_ptr<HeldQueue> decodes_ = std::make_shared<HeldQueue>();
  std::shared_ptr<HeldTransport> transport_;
  std::shared_ptr<CreativeImageLoader> loader_;
  std::shared_ptr<testing::NativeHost> host_;
};

TEST(NativeRenderAllocationTest, RenderAdDrawsTheWholeAdOrChangesNothingAndTheNextCallDrawsItWhereverMemoryRunsOut) {
  for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
    SCOPED_TRACE(mode == AllocationFailure::once ? "once" : "from then on");
    long threwRuns = 0;
    long lostImageRuns = 0;
    const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
      SCOPED_TRACE(n);
      ScopedLogCapture capture(sdkLog());
      testing::TestEnvironment env;
      testing::Heard heard;
      RenderedNativeAd ad(env, heard);
      testing::armAllocationFailure(mode, n);
      const bool threw = ad.render();
      ad.answerUntilIdle();
      // The poll's first turn, which sees the views on screen: its display
      // may run out of memory too.
      EventLoop::main().runFor(VisibilityTracker::kInterval);
      const bool failureCame = testing::disarmAllocationFailure();
      if (threw) {
        ++threwRuns;
        ad.expectUntouched();
      } else {
        ad.expectDrawn(false);
        if (ad.unit->renderer() && ad.unit->renderer()->hasLostImages()) ++lostImageRuns;
      }
      // The host's next call; then the views are seen.
      ad.render();
      ad.answerUntilIdle();
      env.advance(std::chrono::seconds(1));
      ad.expectDrawn(true);
      EXPECT_EQ(heard.count("impression"), 1) << heard.text();
      EXPECT_EQ(heard.count("didFailToDisplay"), 0) << heard.text();
      const std::vector<std::string> fetched = env.requestedURLs();
      EXPECT_LE(std::count(fetched.begin(), fetched.end(), testing::kImpressionURL), 1);
      return failureCame && !::testing::Test::HasFailure();
    });
    EXPECT_GT(runs, 0) << "no allocation of renderAd failed";
    EXPECT_NE(runs, -1) << "renderAd takes more allocations than the sweep tries";
    std::printf("renderAd, %s: %ld runs, %ld threw, %ld lost an image\n",
                mode == AllocationFailure::once ? "once" : "from then on", runs, threwRuns, lostImageRuns);
  }
}

// A decode that memory fails, the main image's or the icon's: every
// allocation of its task failed in turn, that one alone and every one from
// it on, the C libraries' too (libpng's and zlib's, libjpeg's memory
// manager; but under a sanitizer). An image that is not drawn was reported
// as a download that memory failed (the kind's download reason, "out of
// memory" and its URL), never as an image that cannot be decoded, and its
// view keeps what it had; nothing else is reported. The host's next
// renderAd fetches the images so lost again, and only them, and draws the
// whole ad.
TEST(NativeRenderAllocationTest, AnImageWhoseDecodeRunsOutIsReportedOutOfMemoryAndFetchedAgainByTheNextRender) {
  const std::map<std::string, std::string> kOutOfMemoryLines = {
      {testing::kMainImageURL, "Error creativeMainImageDownloadFailure, out of memory https://cdn.example/main.png"},
      {testing::kIconURL, "Error creativeIconDownloadFailure, out of memory https://cdn.example/icon.jpg"}};
  for (const std::string decoded : {testing::kMainImageURL, testing::kIconURL}) {
    for (const AllocationFailure mode : {AllocationFailure::once, AllocationFailure::fromThenOn}) {
      SCOPED_TRACE(decoded + (mode == AllocationFailure::once ? ", once" : ", from then on"));
      long lostRuns = 0;
      const long runs = testing::sweepAllocationFailures(kMostAllocationsTried, [&](long n) {
        SCOPED_TRACE(n);
        ScopedLogCapture capture(sdkLog());
        const ScopedShowPrivateData urls(sdkLog());
        testing::TestEnvironment env;
        testing::Heard heard;
        RenderedNativeAd ad(env, heard);
        EXPECT_FALSE(ad.render());
        bool failureCame = false;
        ad.runTheDecodeOf(decoded, [&](auto decode) {
          const testing::CAllocationsFailToo libraries;
          testing::armAllocationFailure(mode, n);
          decode();
          failureCame = testing::disarmAllocationFailure();
        });

        std::vector<std::string> reported;
        for (const std::string& message : capture.messages()) {
          if (message.starts_with("Error ")) reported.push_back(message);
        }
        std::map<std::string, bool> lost;
        std::map<std::string, std::size_t> fetchedBefore;
        for (const auto& [url, line] : kOutOfMemoryLines) {
          lost[url] = ad.showsPlaceholder(url);
          EXPECT_EQ(std::count(reported.begin(), reported.end(), line), lost[url] ? 1 : 0) << url;
          fetchedBefore[url] = ad.fetches(url);
        }
        // Nothing else, a decoding error least of all.
        EXPECT_EQ(reported.size(), static_cast<std::size_t>(std::count_if(
                                       lost.begin(), lost.end(), [](const auto& entry) { return entry.second; })))
            << ::testing::PrintToString(reported);
        if (lost[decoded]) ++lostRuns;

        // The host's next call: what was lost, and only that, is fetched
        // again, and drawn.
        ad.render();
        ad.answerUntilIdle();
        ad.expectDrawn(true);
        for (const auto& [url, wasLost] : lost) {
          EXPECT_EQ(ad.fetches(url) - fetchedBefore[url], wasLost ? 1u : 0u) << url;
        }
        return failureCame && !::testing::Test::HasFailure();
      });
      EXPECT_GT(runs, 0) << "no allocation of the decode failed";
      EXPECT_NE(runs, -1) << "the decode takes more allocations than the sweep tries";
      EXPECT_GT(lostRuns, 0) << "the image was never lost";
      std::printf("the decode of %s, %s: %ld runs, %ld lost the image\n", decoded.c_str(),
                  mode == AllocationFailure::once ? "once" : "from then on", runs, lostRuns);
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
