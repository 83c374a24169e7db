// CreativeImageLoader: fetches and decodes the creative images of native ads
// for the whole SDK, so that what they hold in memory is bounded in sum, not
// only one image at a time.
//
// Places: an image holds one of the loader's places (kImagePlaceLimit for
// the shared loader) from the moment its GET starts until its body has been
// decoded and let go. So at most that many bodies (each within
// kImageByteLimit) are being fetched or wait for their decode at once,
// however many ads load together. The other images wait for a place, in the
// order they were asked for, holding only their request: the URL, the pixel
// limit, the owners and the completion.
//
// Decoding runs on the loader's own queue, one image at a time, never on the
// HTTP session's callback queue, so that a slow decode holds up none of the
// session's other completions (impressions, tracking, clicks).
//
// Owners: each image is for an owner (the ad it is drawn for), held weakly,
// and its GET is that ad's in the HTTP session (`transferOwner`, HTTPTypes.h).
// An image whose owner is gone when its turn for a place comes, or when its
// body arrives, is dropped: it takes no place (or gives its place back at
// once, without decoding), and its completion is destroyed without being
// called. A caller whose completion holds objects of the main thread wraps
// it with onMainLoop, which releases them there.
//
// `load` is callable from any thread. The completion runs once: on the
// session's callback queue for a failed download or an answer without data,
// on the decode queue otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/platform/ui/Image.h"
#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

// What came of one image: decoded; the download failed (the status code is
// not looked at: an error page is data like any other); data that does not
// decode (running out of memory while decoding counts as overMemoryLimit);
// or an answer without data.
struct ImageDownloadFailed {
  PlatformError error;
};
struct ImageNotDecodable {
  ImageDecodeFailure failure;
};
struct ImageWithoutData {};
using CreativeImageOutcome = std::variant<Image, ImageDownloadFailed, ImageNotDecodable, ImageWithoutData>;

class CreativeImageLoader : public std::enable_shared_from_this<CreativeImageLoader> {
 public:
  using Completion = std::function<void(CreativeImageOutcome outcome)>;

  // The SDK's loader: kImagePlaceLimit places, GETs over the shared HTTP
  // session, decodes on a serial queue of its own. Created on first use and
  // never destroyed.
  static const std::shared_ptr<CreativeImageLoader>& shared();

  // GETs over the shared HTTP session. `decodeQueue` runs the decodes; it
  // must run one task at a time, or the memory of several decodes adds up.
  CreativeImageLoader(std::size_t places, std::shared_ptr<TaskQueue> decodeQueue);

  CreativeImageLoader(const CreativeImageLoader&) = delete;
  CreativeImageLoader& operator=(const CreativeImageLoader&) = delete;

  // Fetches the image at `url` (a GET of at most kImageByteLimit bytes) and
  // decodes it under `pixelLimit`, now or once a place is free.
  void load(const URL& url, std::uint64_t pixelLimit, std::weak_ptr<const void> owner, TransferOwner transferOwner,
            Completion completion);

  // The places taken (images being fetched or waiting for, or in, their
  // decode) and the images waiting for one.
  std::size_t placesHeld() const;
  std::size_t waitingCount() const;

  TaskQueue& decodeQueue() const { return *decodeQueue_; }

 private:
  struct Request {
    URL url;
    std::uint64_t pixelLimit;
    std::weak_ptr<const void> owner;
    TransferOwner transferOwner;
    Completion completion;
  };

  // Fetches `request`, which holds a place.
  void fetch(Request request);
  // On the session's queue.
  void fetched(Request request, HTTPResult result);
  // On the decode queue.
  void decode(Request request, std::vector<std::uint8_t> body);
  // Hands a place given back to the first waiting image whose owner lives.
  void releasePlace();

  const std::size_t places_;
  const std::shared_ptr<TaskQueue> decodeQueue_;

  mutable std::mutex mutex_;
  std::size_t placesHeld_ = 0;
  std::deque<Request> waiting_;
};

}  // namespace QuorvelAds
