#include "QuorvelAds/services/CreativeImageLoader.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/HTTPError.h"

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

CreativeImageLoader::CreativeImageLoader(std::size_t places, std::shared_ptr<TaskQueue> decodeQueue,
                                         std::shared_ptr<HTTPSession> session, std::shared_ptr<EventLoop> deadlineLoop)
    : places_(places),
      decodeQueue_(std::move(decodeQueue)),
      session_(session ? std::move(session) : HTTPSession::shared()),
      deadlineLoop_(deadlineLoop ? std::move(deadlineLoop) : EventLoop::main().shared_from_this()) {}

void CreativeImageLoader::load(const URL& url, std::uint64_t pixelLimit, std::weak_ptr<const void> owner,
                               TransferOwner transferOwner, Completion completion) {
  if (owner.expired()) return;
  Request request{url, pixelLimit, std::move(owner), transferOwner, std::move(completion)};
  WaitingList overdue;
  bool startsNow = false;
  {
    const std::lock_guard lock(mutex_);
    const MonotonicTime now = deadlineLoop_->now();
    takeOverdue(now, overdue);
    if (placesHeld_ < places_) {
      ++placesHeld_;
      startsNow = true;
    } else {
      waiting_.push_back(Waiting{std::move(request), addSaturating(now, kImageWaitLimit)});
      try {
        const auto [found, joins] = owners_.try_emplace(transferOwner.id());
        try {
          found->second.images.push_back(std::prev(waiting_.end()));
          if (joins) {
            // At the back of the round.
            found->second.round = nextRound_;
            rotation_.emplace(nextRound_, transferOwner.id());
            ++nextRound_;
          }
        } catch (...) {
          if (joins) owners_.erase(found);
          throw;
        }
      } catch (...) {
        waiting_.pop_back();
        throw;
      }
      scheduleDeadlineCheck(now);
    }
  }
  endOverdue(overdue);
  if (startsNow) fetch(std::move(request));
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
  std::weak_ptr<const void> neededBy = request.owner;
  HTTPClient(session_, request.transferOwner)
      .getImage(url, std::move(neededBy),
                [loader = shared_from_this(), request = std::move(request)](HTTPResult result) mutable {
                  loader->fetched(std::move(request), std::move(result));
                });
}

void CreativeImageLoader::fetched(Request request, HTTPResult result) {
  if (result.error || !result.body || request.owner.expired()) {
    result.body.reset();
    releasePlace();
    // An owner that is gone hears nothing, its fetch cancelled or not.
    if (request.owner.expired()) return;
    if (result.error) {
      request.completion(ImageDownloadFailed{std::move(*result.error)});
    } else {
      request.completion(ImageWithoutData{});
    }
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
  WaitingList next;
  WaitingList overdue;
  // Images of owners that are gone, destroyed once the lock is let go.
  WaitingList dropped;
  {
    const std::lock_guard lock(mutex_);
    const MonotonicTime now = deadlineLoop_->now();
    takeOverdue(now, overdue);
    takeNext(next, dropped);
    if (next.empty()) --placesHeld_;
    scheduleDeadlineCheck(now);
  }
  endOverdue(overdue);
  if (!next.empty()) fetch(std::move(next.front().request));
}

void CreativeImageLoader::takeNext(WaitingList& taken, WaitingList& dropped) {
  while (taken.empty() && !rotation_.empty()) {
    const std::uint64_t id = rotation_.begin()->second;
    Owner& owner = owners_.find(id)->second;
    const bool gone = owner.images.front()->request.owner.expired();
    // An owner that gets a place goes to the back of the round; one whose
    // image is dropped keeps its turn for its next.
    removeFirst(id, owner, gone ? dropped : taken, !gone);
  }
}

void CreativeImageLoader::takeOverdue(MonotonicTime now, WaitingList& overdue) {
  while (!waiting_.empty() && waiting_.front().deadline <= now) {
    // The earliest asked for is its owner's first.
    const std::uint64_t id = waiting_.front().request.transferOwner.id();
    removeFirst(id, owners_.find(id)->second, overdue, false);
  }
}

void CreativeImageLoader::removeFirst(std::uint64_t id, Owner& owner, WaitingList& into, bool toTheBack) {
  into.splice(into.end(), waiting_, owner.images.front());
  owner.images.pop_front();
  if (owner.images.empty()) {
    rotation_.erase(owner.round);
    owners_.erase(id);
  } else if (toTheBack) {
    // Moves the owner's entry without allocating.
    Rotation::node_type entry = rotation_.extract(owner.round);
    owner.round = nextRound_++;
    entry.key() = owner.round;
    rotation_.insert(std::move(entry));
  }
}

void CreativeImageLoader::scheduleDeadlineCheck(MonotonicTime now) {
  if (waiting_.empty()) {
    deadlineTimer_.invalidate();
    return;
  }
  const MonotonicTime earliest = waiting_.front().deadline;
  if (deadlineTimer_.isValid()) {
    if (deadlineTimer_.fireDate() != earliest) deadlineTimer_.setFireDate(earliest);
    return;
  }
  deadlineTimer_ =
      Timer::scheduled(*deadlineLoop_, std::max(earliest - now, Duration::zero()), false, [loader = weak_from_this()] {
        if (const std::shared_ptr<CreativeImageLoader> self = loader.lock()) {
          self->deadlineCheckDue();
        }
      });
}

void CreativeImageLoader::deadlineCheckDue() {
  WaitingList overdue;
  {
    const std::lock_guard lock(mutex_);
    // Reset before the check, so that it can schedule the next.
    deadlineTimer_ = Timer();
    const MonotonicTime now = deadlineLoop_->now();
    takeOverdue(now, overdue);
    scheduleDeadlineCheck(now);
  }
  endOverdue(overdue);
}

void CreativeImageLoader::endOverdue(WaitingList& overdue) {
  for (Waiting& waiting : overdue) {
    // One whose owner is gone is dropped.
    if (waiting.request.owner.expired()) continue;
    waiting.request.completion(ImageDownloadFailed{
        makeHTTPError(HTTPErrorCode::timedOut, "the image waited past its time limit for a place")});
  }
}

}  // namespace QuorvelAds
