#include "QuorvelAds/presentation/native/NativeRenderer.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/ui/ImageDecoding.h"
#include "QuorvelAds/platform/ui/Label.h"

namespace QuorvelAds {

struct NativeRenderer::ImageOutcome {
  // The image for the view, or the failure for the reporter; neither when no
  // data came.
  std::optional<Image> image;
  std::optional<Tolvar_Error> error;
};

namespace {

void setText(const std::shared_ptr<Label>& label, const std::string& text) {
  if (label) label->setText(text);
}

}  // namespace

std::shared_ptr<NativeRenderer> NativeRenderer::create(Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter,
                                                       std::weak_ptr<NativeRendererDelegate> delegate,
                                                       std::uint64_t pixelLimit) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return std::make_shared<NativeRenderer>(PassKey(), std::move(ad), std::move(adapter), std::move(delegate),
                                          pixelLimit);
}

NativeRenderer::NativeRenderer(PassKey, Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter,
                               std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit)
    : ad_(std::move(ad)), adapter_(std::move(adapter)), delegate_(std::move(delegate)), pixelLimit_(pixelLimit) {}

void NativeRenderer::render() {
  QUORVEL_ASSERT_MAIN_THREAD();
  const Tolvar_Native& native = ad_.native;
  setText(adapter_->getQVNativeDescriptionTextLabel(), native.description_p());
  setText(adapter_->getQVNativeTitleTextLabel(), native.title());
  setText(adapter_->getQVNativeCTATextLabel(), native.callToAction());
  // An absent image has the empty URL text.
  loadImage(native.mainImage().url(), adapter_->getQVNativeMainImageView(), kMainImageReasons);
  loadImage(native.icon().url(), adapter_->getQVNativeIconImageView(), kIconReasons);
}

void NativeRenderer::loadImage(const std::string& urlText, std::shared_ptr<ImageView> imageView,
                               const ImageErrorReasons& reasons) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!imageView) return;
  std::optional<URL> url = URL::parse(urlText);
  if (!url) {
    logError(makeSDKError(reasons.invalidURL, quotedText(urlText)));
    return;
  }
  // The renderer and the view are held until the outcome has been handled on
  // the main run loop, and released there.
  auto finish = onMainLoop([renderer = shared_from_this(), imageView = std::move(imageView)](ImageOutcome outcome) {
    renderer->finishImage(*imageView, std::move(outcome));
  });
  httpClient_.get(
      *url,
      [finish = std::move(finish), url = *url, reasons, pixelLimit = pixelLimit_](HTTPResult result) mutable {
        finish(decodeAnswer(result, url, reasons, pixelLimit));
      },
      kImageByteLimit);
}

// On the session's queue: touches nothing but its arguments.
NativeRenderer::ImageOutcome NativeRenderer::decodeAnswer(const HTTPResult& result, const URL& url,
                                                          const ImageErrorReasons& reasons,
                                                          std::uint64_t pixelLimit) {
  if (result.error) {
    return {std::nullopt, makeSDKError(reasons.downloadFailed, result.error->localizedDescription + " " +
                                                                   std::string(quotedText(url.absoluteString())))};
  }
  if (!result.body) return {};
  ImageDecodeResult decoded = decodeImage(std::span<const std::uint8_t>(*result.body), pixelLimit);
  if (Image* image = std::get_if<Image>(&decoded)) return {std::move(*image), std::nullopt};
  return {std::nullopt, makeSDKError(reasons.notDecodable,
                                     "unable to decode image " + std::string(quotedText(url.absoluteString())))};
}

void NativeRenderer::finishImage(ImageView& imageView, ImageOutcome outcome) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (outcome.image) imageView.setImage(std::move(outcome.image));
  if (outcome.error) logError(*outcome.error);
}

void NativeRenderer::logError(const Tolvar_Error& error) {
  if (const std::shared_ptr<NativeRendererDelegate> delegate = delegate_.lock()) delegate->logError(error);
}

}  // namespace QuorvelAds
