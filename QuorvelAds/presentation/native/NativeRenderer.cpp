#include "QuorvelAds/presentation/native/NativeRenderer.h"

#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/http/HTTPError.h"

namespace QuorvelAds {

// Where one request's outcome waits for the main loop: room for the outcome,
// and the timer that takes it there, both made with the request. Shared by
// the renderer's slot and the request's completion.
struct NativeRenderer::ImageArrival {
  // Any thread, taking no memory: keeps `outcome`, if any, and has the timer
  // fire at the main loop's next turn.
  void arrive(std::optional<CreativeImageOutcome> outcome) noexcept {
    if (outcome) {
      const std::lock_guard lock(mutex);
      kept = std::move(outcome);
    }
    try {
      timer.setFireDate(EventLoop::main().now());
    } catch (...) {
      // Moving a scheduled timer takes no memory; a lock that fails is a
      // broken process.
    }
  }

  std::optional<CreativeImageOutcome> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(kept, std::nullopt);
  }

  std::mutex mutex;
  std::optional<CreativeImageOutcome> kept;
  Timer timer;
};

namespace {

// What the loader holds of a request: its completion's copies share one, and
// the last to go moves the timer, so that an image whose completion is let go
// of uncalled still ends on the main loop.
struct ArrivalNotice {
  explicit ArrivalNotice(std::shared_ptr<NativeRenderer::ImageArrival> toNotify) : arrival(std::move(toNotify)) {}
  ArrivalNotice(const ArrivalNotice&) = delete;
  ArrivalNotice& operator=(const ArrivalNotice&) = delete;
  ~ArrivalNotice() { arrival->arrive(std::nullopt); }

  const std::shared_ptr<NativeRenderer::ImageArrival> arrival;
};

// Whether an image failed because memory ran out on its way, its download
// or its decode: it may be had once memory is back.
bool lostForMemory(const CreativeImageOutcome& outcome) {
  if (const auto* failed = std::get_if<ImageDownloadFailed>(&outcome)) return isOutOfMemory(failed->error);
  if (const auto* notDecodable = std::get_if<ImageNotDecodable>(&outcome)) {
    return notDecodable->failure == ImageDecodeFailure::outOfMemory;
  }
  return false;
}

}  // namespace

NativeRenderer::Drawing::~Drawing() = default;

NativeRenderer::Views NativeRenderer::viewsOf(QVNativeViewAdapter& adapter) {
  Views views;
  views.description = adapter.getQVNativeDescriptionTextLabel();
  views.title = adapter.getQVNativeTitleTextLabel();
  views.callToAction = adapter.getQVNativeCTATextLabel();
  views.mainImage = adapter.getQVNativeMainImageView();
  views.icon = adapter.getQVNativeIconImageView();
  return views;
}

std::shared_ptr<NativeRenderer> NativeRenderer::create(Ad ad, std::weak_ptr<NativeRendererDelegate> delegate,
                                                       std::uint64_t pixelLimit,
                                                       std::shared_ptr<CreativeImageLoader> imageLoader) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return std::make_shared<NativeRenderer>(PassKey(), std::move(ad), std::move(delegate), pixelLimit,
                                          std::move(imageLoader));
}

NativeRenderer::NativeRenderer(PassKey, Ad ad, std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit,
                               std::shared_ptr<CreativeImageLoader> imageLoader)
    : ad_(std::move(ad)),
      delegate_(std::move(delegate)),
      pixelLimit_(pixelLimit),
      imageLoader_(std::move(imageLoader)),
      images_{ImageSlot(kMainImageReasons, ad_.native.mainImage().url()),
              ImageSlot(kIconReasons, ad_.native.icon().url())} {}

NativeRenderer::Drawing NativeRenderer::prepare(const Views& views) {
  QUORVEL_ASSERT_MAIN_THREAD();
  const Tolvar_Native& native = ad_.native;
  Drawing drawing;
  drawing.texts.reserve(3);
  for (auto [label, text] :
       {std::pair{&views.description, &native.description_p()}, std::pair{&views.title, &native.title()},
        std::pair{&views.callToAction, &native.callToAction()}}) {
    if (*label) drawing.texts.push_back(Drawing::Text{*label, *text});
  }
  drawing.images.reserve(images_.size());
  drawing.invalidURLs.reserve(images_.size());
  prepareImage(drawing, kMainImage, views.mainImage);
  prepareImage(drawing, kIcon, views.icon);
  return drawing;
}

NativeRenderer::Drawing NativeRenderer::prepareAgain(const Views& views) {
  QUORVEL_ASSERT_MAIN_THREAD();
  Drawing drawing;
  drawing.images.reserve(images_.size());
  if (images_[kMainImage].state == ImageState::lost) prepareImage(drawing, kMainImage, views.mainImage);
  if (images_[kIcon].state == ImageState::lost) prepareImage(drawing, kIcon, views.icon);
  return drawing;
}

void NativeRenderer::prepareImage(Drawing& drawing, std::size_t kind, const std::shared_ptr<ImageView>& view) {
  if (!view) return;
  if (!images_[kind].url) {
    drawing.invalidURLs.push_back(kind);
    return;
  }
  auto arrival = std::make_shared<ImageArrival>();
  // Scheduled for a date no image reaches: the image's way back moves it.
  arrival->timer = Timer::scheduled(EventLoop::main(), Duration::max(), false,
                                    [renderer = shared_from_this(), kind] { renderer->finishImage(kind); });
  auto notice = std::make_shared<ArrivalNotice>(arrival);
  CreativeImageLoader::Completion completion = [notice = std::move(notice)](CreativeImageOutcome outcome) {
    notice->arrival->arrive(std::move(outcome));
  };
  drawing.images.push_back(Drawing::ImageRequest{kind, view, std::move(arrival), std::move(completion)});
}

void NativeRenderer::draw(Drawing drawing) noexcept {
  QUORVEL_ASSERT_MAIN_THREAD();
  for (Drawing::Text& text : drawing.texts) text.label->setText(std::move(text.text));
  for (Drawing::ImageRequest& request : drawing.images) {
    ImageSlot& slot = images_[request.kind];
    slot.state = ImageState::onItsWay;
    slot.view = std::move(request.view);
    slot.arrival = std::move(request.arrival);
    imageLoader_->load(*slot.url, pixelLimit_, delegate_, ad_.transferOwner, std::move(request.completion));
  }
  for (const std::size_t kind : drawing.invalidURLs) {
    ImageSlot& slot = images_[kind];
    slot.state = ImageState::settled;
    // A report that memory does not suffice for is dropped with a line of
    // its own; the drawing stands.
    dropIfMemoryRunsOut("The report of a native ad's image URL that does not parse",
                        [&] { logError(makeSDKError(slot.reasons->invalidURL, quotedText(*slot.urlText))); });
  }
}

bool NativeRenderer::hasLostImages() const {
  for (const ImageSlot& slot : images_) {
    if (slot.state == ImageState::lost) return true;
  }
  return false;
}

void NativeRenderer::finishImage(std::size_t kind) {
  QUORVEL_ASSERT_MAIN_THREAD();
  ImageSlot& slot = images_[kind];
  if (slot.state != ImageState::onItsWay || !slot.arrival) return;
  // The request is over: its view and its arrival are let go here, on the
  // main thread, whatever follows.
  const std::shared_ptr<ImageView> view = std::move(slot.view);
  const std::shared_ptr<ImageArrival> arrival = std::move(slot.arrival);
  std::optional<CreativeImageOutcome> outcome = arrival->take();
  // No outcome: the loader let go of the image unheard (its unit is gone).
  const bool lost = !outcome || lostForMemory(*outcome);
  slot.state = lost ? ImageState::lost : ImageState::settled;
  if (!outcome) return;
  if (Image* image = std::get_if<Image>(&*outcome)) {
    view->setImage(std::move(*image));
    return;
  }
  const ImageErrorReasons& reasons = *slot.reasons;
  const std::string url(quotedText(slot.url->absoluteString()));
  if (lost) {
    // Memory that ran out, on the download's way or in the decode, is the
    // download's failure and says so, not the transport's "An unknown error
    // occurred." that it is filed under, nor the image's.
    logError(makeSDKError(reasons.downloadFailed, std::string(kHTTPOutOfMemory) + " " + url));
  } else if (const auto* failed = std::get_if<ImageDownloadFailed>(&*outcome)) {
    logError(makeSDKError(reasons.downloadFailed, failed->error.localizedDescription + " " + url));
  } else if (std::holds_alternative<ImageNotDecodable>(*outcome)) {
    logError(makeSDKError(reasons.notDecodable, "unable to decode image " + url));
  }
}

void NativeRenderer::logError(const Tolvar_Error& error) {
  if (const std::shared_ptr<NativeRendererDelegate> delegate = delegate_.lock()) delegate->logError(error);
}

}  // namespace QuorvelAds
