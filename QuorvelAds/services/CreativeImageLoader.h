// CreativeImageLoader: fetches and decodes the creative images of native ads
// for the whole SDK, so that what they hold in memory is bounded in sum, not
// only one image at a time, and so that no ad's images hold the others up
// for long.
//
// Places: an image holds one of the loader's places (kImagePlaceLimit for
// the shared loader) from the moment its GET starts until its body has been
// decoded and let go. So at most that many bodies (each within
// kImageByteLimit) are being fetched or wait for their decode at once,
// however many ads load together. The other images wait for a place holding
// only their request: the URL, the pixel limit, the owners and the
// completion.
//
// Turns: a place that comes free goes to the owners with waiting images in
// turn, round robin (an owner that gets a place goes to the back of the
// round, one that starts waiting joins at the back); an owner's own images go
// in the order they were asked for. So one ad's many images, or many ads'
// hung ones, cannot keep another ad's images waiting for more than a round.
//
// Brief: a place is held for seconds at most by a host that does not answer:
// the GET (HTTPClient::getImage) ends when no connection is made, or no data
// moves, for kImageStallLimit, and at kImageTimeLimit in all. An image that
// waits for a place longer than kImageWaitLimit after it was asked for fails
// with the HTTP error `timedOut`, without being fetched. The waiting images'
// deadlines are kept on the clock of the loader's run loop, whose timer ends
// them as they fall due.
//
// Decoding runs on the loader's own queue, one image at a time, never on the
// HTTP session's callback queue, so that a slow decode holds up none of the
// session's other completions (impressions, tracking, clicks).
//
// Owners: each image is for an owner (the ad it is drawn for), held weakly,
// and its GET is that ad's in the HTTP session (`transferOwner`, HTTPTypes.h)
// and in the loader's turns. An image whose owner is gone is dropped: one
// waiting for a place when its turn comes takes none; one being fetched is
// cancelled (its GET carries the owner as what it is needed by, and the
// transport ends it within moments), and its place passes on; one whose body
// has come gives its place back without being decoded. Its completion is
// then destroyed without being called. A caller whose completion holds
// objects of the main thread wraps it with onMainLoop, which releases them
// there.
//
// `load` is callable from any thread. The completion runs once: on the
// session's callback queue for a failed download or an answer without data,
// on the run loop's thread (or the thread of a `load` or a freed place that
// finds it so) for an image that waited past its limit, on the decode queue
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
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
  // session, decodes on a serial queue of its own, waiting images' deadlines
  // on the main run loop. Created on first use and never destroyed.
  static const std::shared_ptr<CreativeImageLoader>& shared();

  // `decodeQueue` runs the decodes; it must run one task at a time, or the
  // memory of several decodes adds up. GETs go over `session` (none: the
  // shared HTTP session), and the deadlines of waiting images are kept on
  // `deadlineLoop` (none: the main run loop).
  CreativeImageLoader(std::size_t places, std::shared_ptr<TaskQueue> decodeQueue,
                      std::shared_ptr<HTTPSession> session = nullptr,
                      std::shared_ptr<EventLoop> deadlineLoop = nullptr);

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
  struct Waiting {
    Request request;
    MonotonicTime deadline;
  };
  // In the order asked for, which with one wait limit is their deadlines'.
  using WaitingList = std::list<Waiting>;
  struct Owner {
    std::deque<WaitingList::iterator> images;  // its waiting images, in order
    std::uint64_t round = 0;                   // its key in rotation_
  };
  // The owners with waiting images, by TransferOwner id.
  using Owners = std::map<std::uint64_t, Owner>;
  // Their turns: owner ids by round, the smallest first.
  using Rotation = std::map<std::uint64_t, std::uint64_t>;

  // Fetches `request`, which holds a place.
  void fetch(Request request);
  // On the session's queue.
  void fetched(Request request, HTTPResult result);
  // On the decode queue.
  void decode(Request request, std::vector<std::uint8_t> body);
  // Hands a place given back to the next waiting image in turn whose owner
  // lives.
  void releasePlace();
  // Under the lock: moves the next waiting image in turn out of the queue
  // into `taken`, and those of owners that are gone on the way into `dropped`.
  void takeNext(WaitingList& taken, WaitingList& dropped);
  // Under the lock: moves the waiting images whose deadline is at or before
  // `now` into `overdue`.
  void takeOverdue(MonotonicTime now, WaitingList& overdue);
  // Under the lock: moves `id`'s first waiting image into `into`, and the
  // owner to the back of the round when `toTheBack`; forgets the owner once
  // nothing of it waits.
  void removeFirst(std::uint64_t id, Owner& owner, WaitingList& into, bool toTheBack);
  // Under the lock: sets the timer for the earliest deadline.
  void scheduleDeadlineCheck(MonotonicTime now);
  void deadlineCheckDue();
  // Fails the images that waited past their limit; without the lock.
  static void endOverdue(WaitingList& overdue);

  const std::size_t places_;
  const std::shared_ptr<TaskQueue> decodeQueue_;
  const std::shared_ptr<HTTPSession> session_;
  const std::shared_ptr<EventLoop> deadlineLoop_;

  mutable std::mutex mutex_;  // guards everything below
  std::size_t placesHeld_ = 0;
  WaitingList waiting_;
  Owners owners_;
  Rotation rotation_;
  std::uint64_t nextRound_ = 0;
  Timer deadlineTimer_;
};

}  // namespace QuorvelAds
