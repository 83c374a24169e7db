#include "QuorvelAds/presentation/native/NativeRenderer.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/ui/Label.h"

namespace QuorvelAds {

namespace {

void setText(const std::shared_ptr<Label>& label, const std::string& text) {
  if (label) label->setText(text);
}

}  // namespace

std::shared_ptr<NativeRenderer> NativeRenderer::create(Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter,
                                                       std::weak_ptr<NativeRendererDelegate> delegate,
                                                       std::uint64_t pixelLimit,
                                                       std::shared_ptr<CreativeImageLoader> imageLoader) {
  QUORVEL_ASSERT_MAIN_THREAD();
  return std::make_shared<NativeRenderer>(PassKey(), std::move(ad), std::move(adapter), std::move(delegate), pixelLimit,
                                          std::move(imageLoader));
}

NativeRenderer::NativeRenderer(PassKey, Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter,
                               std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit,
                               std::shared_ptr<CreativeImageLoader> imageLoader)
    : ad_(std::move(ad)),
      adapter_(std::move(adapter)),
      delegate_(std::move(delegate)),
      pixelLimit_(pixelLimit),
      imageLoader_(std::move(imageLoader)) {}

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
  // the main run loop, or dropped, and are released there.
  auto finish = onMainLoop(
      [renderer = shared_from_this(), imageView = std::move(imageView), url = *url,
       reasons](CreativeImageOutcome outcome) { renderer->finishImage(*imageView, url, reasons, std::move(outcome)); });
  imageLoader_->load(*url, pixelLimit_, delegate_, ad_.transferOwner, std::move(finish));
}

void NativeRenderer::finishImage(ImageView& imageView, const URL& url, const ImageErrorReasons& reasons,
                                 CreativeImageOutcome outcome) {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (Image* image = std::get_if<Image>(&outcome)) {
    imageView.setImage(std::move(*image));
  } else if (const auto* failed = std::get_if<ImageDownloadFailed>(&outcome)) {
    logError(makeSDKError(reasons.downloadFailed,
                          failed->error.localizedDescription + " " + std::string(quotedText(url.absoluteString()))));
  } else if (std::holds_alternative<ImageNotDecodable>(outcome)) {
    logError(
        makeSDKError(reasons.notDecodable, "unable to decode image " + std::string(quotedText(url.absoluteString()))));
  }
}

void NativeRenderer::logError(const Tolvar_Error& error) {
  if (const std::shared_ptr<NativeRendererDelegate> delegate = delegate_.lock()) delegate->logError(error);
}

}  // namespace QuorvelAds
