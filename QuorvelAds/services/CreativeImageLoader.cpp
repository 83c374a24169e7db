#include "QuorvelAds/services/CreativeImageLoader.h"

#include <new>
#include <optional>
#include <span>
#include <utility>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/SerialQueue.h"

namespace QuorvelAds {

const std::shared_ptr<CreativeImageLoader>& CreativeImageLoader::shared() {
  // One decode at a time: a decode may take up to 96 MiB besides its pixels
  // (ImageDecoding.h), so a second one at once could double that. With it,
  // the images of every ad together hold at most kImagePlaceLimit bodies and
  // one decode.
  static const auto* const loader = new std::shared_ptr<CreativeImageLoader>(
      std::make_shared<CreativeImageLoader>(kImagePlaceLimit, std::make_shared<SerialQueue>("qv.images")));
  return *loader;
}

CreativeImageLoader::CreativeImageLoader(std::size_t places, std::shared_ptr<TaskQueue> decodeQueue)
    : places_(places), decodeQueue_(std::move(decodeQueue)) {}

void CreativeImageLoader::load(const URL& url, std::uint64_t pixelLimit, std::weak_ptr<const void> owner,
                               TransferOwner transferOwner, Completion completion) {
  if (owner.expired()) return;
  Request request{url, pixelLimit, std::move(owner), transferOwner, std::move(completion)};
  {
    const std::lock_guard lock(mutex_);
    if (placesHeld_ == places_) {
      waiting_.push_back(std::move(request));
      return;
    }
    ++placesHeld_;
  }
  fetch(std::move(request));
}

std::size_t CreativeImageLoader::placesHeld() const {
  const std::lock_guard lock(mutex_);
  return placesHeld_;
}

std::size_t CreativeImageLoader::waitingCount() const {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

void CreativeImageLoader::fetch(Request request) {
  const URL url = request.url;
  HTTPClient client(request.transferOwner);
  client.get(
      url,
      [loader = shared_from_this(), request = std::move(request)](HTTPResult result) mutable {
        loader->fetched(std::move(request), std::move(result));
      },
      kImageByteLimit);
}

void CreativeImageLoader::fetched(Request request, HTTPResult result) {
  if (result.error || !result.body) {
    releasePlace();
    if (result.error) {
      request.completion(ImageDownloadFailed{std::move(*result.error)});
    } else {
      request.completion(ImageWithoutData{});
    }
    return;
  }
  if (request.owner.expired()) {
    result.body.reset();
    releasePlace();
    return;
  }
  // The body keeps its place until it has been decoded and let go.
  decodeQueue_->post(
      [loader = shared_from_this(), request = std::move(request), body = std::move(*result.body)]() mutable {
        loader->decode(std::move(request), std::move(body));
      });
}

void CreativeImageLoader::decode(Request request, std::vector<std::uint8_t> body) {
  std::optional<ImageDecodeResult> decoded;
  if (!request.owner.expired()) {
    try {
      decoded = decodeImage(std::span<const std::uint8_t>(body), request.pixelLimit);
    } catch (const std::bad_alloc&) {
      decoded = ImageDecodeFailure::overMemoryLimit;
    }
  }
  // The body goes before its place passes to the next image.
  std::vector<std::uint8_t>().swap(body);
  releasePlace();
  if (!decoded) return;
  if (Image* image = std::get_if<Image>(&*decoded)) {
    request.completion(std::move(*image));
  } else {
    request.completion(ImageNotDecodable{std::get<ImageDecodeFailure>(*decoded)});
  }
}

void CreativeImageLoader::releasePlace() {
  std::optional<Request> next;
  // Images of owners that are gone, destroyed once the lock is let go.
  std::vector<Request> dropped;
  {
    const std::lock_guard lock(mutex_);
    while (!waiting_.empty() && waiting_.front().owner.expired()) {
      dropped.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    if (waiting_.empty()) {
      --placesHeld_;
    } else {
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  if (next) fetch(std::move(*next));
}

}  // namespace QuorvelAds
