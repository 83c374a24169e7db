// NativeRenderer: draws a loaded native ad into the host's views. The native
// unit makes it with a copy of its ad and itself as delegate (held weakly),
// and keeps it, so that a later render can ask again for an image that memory
// ran out for.
//
// A drawing is whole or not made at all: `prepare` makes all that it takes
// (the texts, each image's request and the way its outcome comes back) and
// changes nothing of the host's, throwing std::bad_alloc when memory runs
// out; `draw`, which cannot fail, then does it. So the unit can take its own
// steps (its views' taps and watch) between the two, and draw only once
// every one of them is done.
//
// draw:
// - the description, title and call-to-action labels given get the ad's
//   texts (empty when the ad has none);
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
// Images lost for want of memory: one that the loader could not have because
// memory ran out (its download failed with an error of memory,
// isOutOfMemory; its decode ran out, ImageDecodeFailure::outOfMemory) is
// reported as a failed download: the kind's download reason with "out of
// memory", a space and the URL, the view keeping its image; and it counts as
// lost: `prepareAgain` asks for the lost images once more, into the image
// views given then. Every other outcome is final.
//
// An image's way back takes no memory: its completion (on whichever thread
// the loader calls it) puts the outcome in room made with the request and
// moves a timer made with it, on the main run loop and set for a date no
// image reaches, to the loop's next turn, where the outcome is taken. A
// completion let go of uncalled (the unit gone) moves the timer as well. The
// timer holds the renderer and the request holds the view until then, so
// both go on the main thread.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/platform/ui/Label.h"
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

  // The host's views of a drawing.
  struct Views {
    std::shared_ptr<Label> description;
    std::shared_ptr<Label> title;
    std::shared_ptr<Label> callToAction;
    std::shared_ptr<ImageView> mainImage;
    std::shared_ptr<ImageView> icon;
  };
  // The views `adapter` gives, each asked for once: the host's code, whose
  // exceptions go on to the caller.
  static Views viewsOf(QVNativeViewAdapter& adapter);

  // An image's outcome on its way to the main loop (NativeRenderer.cpp).
  struct ImageArrival;

  // What a drawing takes, made in advance (opaque to the caller).
  class Drawing {
   public:
    Drawing(Drawing&&) noexcept = default;
    Drawing& operator=(Drawing&&) noexcept = default;
    ~Drawing();

   private:
    friend class NativeRenderer;
    Drawing() = default;

    struct Text {
      std::shared_ptr<Label> label;
      std::string text;
    };
    struct ImageRequest {
      std::size_t kind;
      std::shared_ptr<ImageView> view;
      std::shared_ptr<ImageArrival> arrival;
      CreativeImageLoader::Completion completion;
    };
    std::vector<Text> texts;
    std::vector<ImageRequest> images;
    // Image kinds whose URL text does not parse, to report.
    std::vector<std::size_t> invalidURLs;
  };

  // `pixelLimit`: the most pixels of an image that is decoded (tests set a
  // small one); `imageLoader`: the SDK's unless a test gives another.
  static std::shared_ptr<NativeRenderer> create(
      Ad ad, std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit = kImagePixelLimit,
      std::shared_ptr<CreativeImageLoader> imageLoader = CreativeImageLoader::shared());

  NativeRenderer(const NativeRenderer&) = delete;
  NativeRenderer& operator=(const NativeRenderer&) = delete;

  // The drawing of the ad into `views`. Throws std::bad_alloc having changed
  // nothing.
  Drawing prepare(const Views& views);
  // The drawing of the images lost so far into `views`' image views (none
  // when no image is lost or it has no view). Throws as `prepare` does.
  Drawing prepareAgain(const Views& views);
  // Draws what `drawing` holds: the texts set, the images asked for.
  void draw(Drawing drawing) noexcept;

  // Prepares and draws at once.
  void render(const Views& views) { draw(prepare(views)); }

  // Whether an image was lost for want of memory and not asked for again.
  bool hasLostImages() const;

  const Ad& ad() const { return ad_; }

  // Only through `create`.
  struct PassKey {
    explicit PassKey() = default;
  };
  NativeRenderer(PassKey, Ad ad, std::weak_ptr<NativeRendererDelegate> delegate, std::uint64_t pixelLimit,
                 std::shared_ptr<CreativeImageLoader> imageLoader);

 private:
  enum class ImageState { notAsked, onItsWay, settled, lost };
  // One kind of image: the main image or the icon.
  struct ImageSlot {
    // An absent image has the empty URL text, which does not parse.
    ImageSlot(const ImageErrorReasons& kindReasons, const std::string& text)
        : reasons(&kindReasons), urlText(&text), url(URL::parse(text)) {}

    const ImageErrorReasons* reasons;
    const std::string* urlText;
    std::optional<URL> url;
    ImageState state = ImageState::notAsked;
    // While the image is on its way.
    std::shared_ptr<ImageView> view;
    std::shared_ptr<ImageArrival> arrival;
  };
  static constexpr std::size_t kMainImage = 0;
  static constexpr std::size_t kIcon = 1;

  // Adds the request of image `kind` into `view` to `drawing`.
  void prepareImage(Drawing& drawing, std::size_t kind, const std::shared_ptr<ImageView>& view);
  // On the main run loop, once image `kind`'s outcome has come (or its
  // completion was let go of uncalled).
  void finishImage(std::size_t kind);
  // To the delegate while it lives.
  void logError(const Tolvar_Error& error);

  const Ad ad_;
  const std::weak_ptr<NativeRendererDelegate> delegate_;
  const std::uint64_t pixelLimit_;
  const std::shared_ptr<CreativeImageLoader> imageLoader_;
  std::array<ImageSlot, 2> images_;
};

}  // namespace QuorvelAds
