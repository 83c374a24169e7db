// NativeRenderer: draws a loaded native ad into the host's views, once. The
// native unit makes it with a copy of its ad, the host's view adapter (held
// strongly) and itself as delegate (held weakly), calls `render` and lets go
// of it; its images, waiting or in flight, keep it alive until they are done.
//
// render:
// - the description, title and call-to-action labels the adapter gives get
//   the ad's texts (empty when the ad has none);
// - then the main image, then the icon: without an image view, nothing
//   happens; a URL text that does not parse (an absent image's empty text
//   too) reports the kind's invalid-URL reason with the text; otherwise the
//   image goes to the image loader (CreativeImageLoader.h): fetched once the
//   loader has a place for it (a body of at most kImageByteLimit bytes),
//   decoded on the loader's queue (the status code is not looked at).
//
// The images' owner is the delegate, the unit of the ad they are for: once it
// is gone, images still waiting for a place or for their decode are dropped,
// those being fetched cancelled, and nothing more happens for them.
// Everything else happens on the main run loop: the decoded image is set on
// its view; a failed download reports the kind's download reason with the
// error's description, a space and the URL; data that does not decode, the
// kind's decoding reason with "unable to decode image " and the URL, the view
// keeping its image. Failures go to the delegate while it lives, and are
// dropped once it is gone. So nothing of the host or the unit is used or
// released off the main thread.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/presentation/native/NativeRendererDelegate.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "QuorvelAds/units/QVNativeViewAdapter.h"

namespace QuorvelAds {

class NativeRenderer : public std::enable_shared_from_this<NativeRenderer> {
 public:
  // The reasons of one image kind's failures.
  struct ImageErrorReasons {
    Tolvar_SDKError::Reason invalidURL;
    Tolvar_SDKError::Reason downloadFailed;
    Tolvar_SDKError::Reason notDecodable;
  };
  static constexpr ImageErrorReasons kMainImageReasons{Tolvar_SDKError::Reason::creativeInvalidMainImageURL,
                                                       Tolvar_SDKError::Reason::creativeMainImageDownloadFailure,
                                                       Tolvar_SDKError::Reason::mainImageBitmapDecodingError};
  static constexpr ImageErrorReasons kIconReasons{Tolvar_SDKError::Reason::creativeInvalidIconURL,
                                                  Tolvar_SDKError::Reason::creativeIconDownloadFailure,
                                                  Tolvar_SDKError::Reason::iconBitmapDecodingError};

  // `pixelLimit`: the most pixels of an image that is decoded (tests set a
  // small one); `imageLoader`: the SDK's unless a test gives another.
  static std::shared_ptr<NativeRenderer> create(
      Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter, std::weak_ptr<NativeRendererDelegate> delegate,
      std::uint64_t pixelLimit = kImagePixelLimit,
      std::shared_ptr<CreativeImageLoader> imageLoader = CreativeImageLoader::shared());

  NativeRenderer(const NativeRenderer&) = delete;
  NativeRenderer& operator=(const NativeRenderer&) = delete;

  void render();
  void loadImage(const std::string& urlText, std::shared_ptr<ImageView> imageView, const ImageErrorReasons& reasons);

  const Ad& ad() const { return ad_; }
  const std::shared_ptr<QVNativeViewAdapter>& adapter() const { return adapter_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  NativeRenderer(PassKey, Ad ad, std::shared_ptr<QVNativeViewAdapter> adapter,
                 std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit,
                 std::shared_ptr<CreativeImageLoader> imageLoader);

 private:
  // On the main run loop.
  void finishImage(ImageView& imageView, const URL& url, const ImageErrorReasons& reasons,
                   CreativeImageOutcome outcome);
  // To the delegate while it lives.
  void logError(const Tolvar_Error& error);

  const Ad ad_;
  const std::shared_ptr<QVNativeViewAdapter> adapter_;
  const std::weak_ptr<NativeRendererDelegate> delegate_;
  const std::uint64_t pixelLimit_;
  const std::shared_ptr<CreativeImageLoader> imageLoader_;
};

}  // namespace QuorvelAds
