// CreativeImageLoader: fetches and decodes the creative images of native ads
// for the whole SDK, so that what they hold in memory is bounded in sum, not
// only one image at a time, and so that no ad's images hold the others up
// for long.
//
// Places: an image holds one of the loader's places from the moment it is
// handed one, when its GET is asked for, until its body has been decoded and
// let go, or its GET has failed.
// The GET of a place may take at most `Places::byteLimit` bytes: an image
// whose GET ends with responseTooLarge is fetched again, from the start, in
// one of the large places, whose GET may take kImageByteLimit. So the bodies
// being fetched or waiting for their decode hold at most
// count x byteLimit + largeCount x kImageByteLimit bytes in all (28 MiB for
// the shared loader, InputLimits.h), however many ads load together, while
// several GETs run at once: fetching needs more places than decoding, which
// runs one image at a time. The other images wait for a place holding only
// their request: the URL, the pixel limit, the owners and the completion.
//
// Turns: a place that comes free goes to the owners with waiting images in
// turn, round robin (an owner that gets a place goes to the back of the
// round, one that starts waiting joins at the back); an owner's own images go
// in the order they were asked for. The large places keep turns of their own
// for the images fetched again. So one ad's many images, or many ads' hung
// ones, cannot keep another ad's images waiting for more than a round.
//
// Time shares: while an image of another ad waits for its first turn, an
// image whose GET has held its place for kImageRateWindow without ending
// gives its place back, as a round-robin scheduler's quantum ends, once its
// host has begun its answer and unless the body's announced length shows it
// whole within another window at the rate it has come since the place (a
// GET whose host has not answered yet is left to its stall limit, or to its
// time limit while it waits in the session). Its GET is cancelled, its place
// passes on when the GET has ended, and the image waits again, not failed,
// in a line of second turns, which get the places that come free while no
// image waits for its first; a second turn is a new GET with limits of its
// own, and keeps its place to them. Each image gives its place back at most
// once, and only for an image waiting for its first turn. So:
//
// - Behind N ads whose images drip at any rate above the floor without
//   announcing a length (or announce one they cannot send in time), an
//   ad's image waits for the first turns ahead of it in the round, each of
//   which holds a place one window (and the moments its cancel takes):
//   about (images ahead / places) windows, whatever the ads' hosts send.
//   Its ad's images ahead of it in the round count too: with two images an
//   ad, the ads ahead of the last to ask, times two, over six places, times
//   2.5 s: 8 ads, 5 s; 16 ads, 12.5 s. Second turns never go ahead of a
//   first turn, so what the ads ahead did with their first turns does not
//   come back ahead of it. What can still hold every place is second turns
//   that took the places while no first turn waited: an image asked for
//   then waits for the first of them to end, within its limits.
// - An honest slow image on a contended link pays one restart: the bytes of
//   its first window, and the wait for the first turns that were waiting.
//   Then it keeps its place to its own limits, so it is never restarted
//   again, nor failed for waiting.
// - Nobody starves: a first turn waits only for first turns (each a window
//   long when others wait) and for places that end by their limits; a
//   second turn waits for the first turns, a line that empties unless
//   images are asked for faster than the places take them (six every
//   window), for as long.
// - One ad's two images (icon and main) each have a turn of their own, as
//   before: a turn for both would not bring another ad's images sooner (the
//   images ahead of them are as many), and would let an ad of many images
//   take as many places for one turn.
//
// Holding: an image's GET ends at most kImageTimeLimit after the image is
// handed its place (HTTPClient::getImage), whatever its host sends and
// however long it waits in the HTTP session for a place there (behind other
// transfers to its host, or its ad's): one still waiting there then ends
// unsent. (And at most kImageTransferTimeLimit after it starts.) So a place
// is held at most kImageTimeLimit, then the decodes ahead of its body's and
// its own; within about kImageStallLimit for a host that does not answer,
// and one rate window for one that drips, or whose announced body cannot
// come in time at its rate; and one window, when another ad's image waits,
// for an image on its first turn (above).
//
// Waiting: an image waits for a place as long as the images ahead of it in
// turn take, with no limit of its own: its time limit counts from its
// place, never from that wait. What bounds the wait is that every place
// comes free and goes round: a GET ends within its time limit, a decode
// within the decoding limits (ImageDecoding.h), seconds at most, and each
// free place goes to the next owner in turn. So a healthy image behind
// other ads' slow decodes is set later, never failed for the wait.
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
// Memory that runs out: every step either completes or changes nothing, and
// every place comes back. An image that cannot be kept waiting, whose GET
// cannot be started or whose body cannot be handed to the decode queue fails
// with the HTTP error `unknown` ("out of memory"), and its place passes on to
// the next image in turn; so does one whose GET's completion goes unrun
// (a session that cannot hand the outcome on, memory short twice over) or
// whose decode task a queue drops, once the last of them lets it go. A
// completion that throws has handed nothing on (http/CompletionDelivery.h):
// it is called once more, with that error; one that throws on the error too
// is released.
//
// `load` is callable from any thread and never throws. The completion runs
// once: on the session's callback queue for a failed download or an answer
// without data, on the decode queue for a body that was decoded (or not
// decodable), and on the thread that found it so for an image that could not
// be kept or started (the caller of `load`, or a thread that freed a place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/platform/ui/Image.h"
#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

// What came of one image: decoded; the download failed (the status code is
// not looked at: an error page is data like any other); data that does not
// decode (or whose decode ran out of memory: outOfMemory, ImageDecoding.h);
// or an answer without data.
struct ImageDownloadFailed {
  PlatformError error;
};
struct ImageNotDecodable {
  ImageDecodeFailure failure;
};
struct ImageWithoutData {};
using CreativeImageOutcome = std::variant<Image, ImageDownloadFailed, ImageNotDecodable, ImageWithoutData>;

// A loader's places (counts below 1 count as 1; a byte limit is at most
// kImageByteLimit). The shared loader's are these.
struct CreativeImagePlaces {
  std::size_t count = kImagePlaceLimit;
  std::size_t byteLimit = kImagePlaceByteLimit;
  std::size_t largeCount = kImageLargePlaceLimit;
};

class CreativeImageLoader : public std::enable_shared_from_this<CreativeImageLoader> {
 public:
  using Completion = std::function<void(CreativeImageOutcome outcome)>;

  using Places = CreativeImagePlaces;

  // The SDK's loader: the SDK's places, GETs over the shared HTTP session,
  // decodes on a serial queue of its own. Created on first use and never
  // destroyed.
  static const std::shared_ptr<CreativeImageLoader>& shared();

  // `decodeQueue` runs the decodes; it must run one task at a time, or the
  // memory of several decodes adds up. GETs go over `session` (none: the
  // shared HTTP session), and the turns are timed on its deadline loop
  // (HTTPSessionConfiguration::deadlineLoop; none: the main run loop).
  explicit CreativeImageLoader(std::shared_ptr<TaskQueue> decodeQueue, std::shared_ptr<HTTPSession> session = nullptr,
                               Places places = {});

  CreativeImageLoader(const CreativeImageLoader&) = delete;
  CreativeImageLoader& operator=(const CreativeImageLoader&) = delete;

  // Fetches the image at `url` (a GET of at most a place's byte limit, or
  // kImageByteLimit in a large place) and decodes it under `pixelLimit`, now
  // or once a place is free.
  void load(const URL& url, std::uint64_t pixelLimit, std::weak_ptr<const void> owner, TransferOwner transferOwner,
            Completion completion) noexcept;

  // The places taken (images being fetched, or waiting for or in their
  // decode), large ones included, and the images waiting for one.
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
    // It gave its place back once, for another ad's turn: its next place is
    // its own until its limits.
    bool gaveTurnBack = false;
  };
  // In the order asked for.
  using WaitingList = std::list<Request>;
  struct Owner {
    std::deque<WaitingList::iterator> images;  // its waiting images, in order
    std::uint64_t round = 0;                   // its key in `rotation`
  };

  // Images waiting for a place, in turns by owner.
  struct Line {
    // Keeps the one image in `image` waiting, at the back of its owner's,
    // the owner at the back of the round if it is new. Throws
    // std::bad_alloc having changed nothing, `image` as it was.
    void add(WaitingList& image);
    // Moves the next waiting image in turn out of the line into `taken`,
    // and those of owners that are gone on the way into `dropped`.
    void takeNext(WaitingList& taken, WaitingList& dropped) noexcept;
    // Moves `id`'s first waiting image into `into`; the owner goes to the
    // back of the round when `toTheBack`, and is forgotten once nothing of
    // it waits.
    void removeFirst(std::uint64_t id, Owner& owner, WaitingList& into, bool toTheBack) noexcept;
    // Whether an image of an owner other than `id` waits.
    bool holdsAnotherThan(std::uint64_t id) const {
      return owners.size() > 1 || (owners.size() == 1 && owners.begin()->first != id);
    }

    WaitingList waiting;
    // The owners with waiting images, by TransferOwner id, and their turns:
    // owner ids by round, the smallest first.
    std::map<std::uint64_t, Owner> owners;
    std::map<std::uint64_t, std::uint64_t> rotation;
    std::uint64_t nextRound = 0;
  };

  // An image that holds a place (CreativeImageLoader.cpp).
  struct Started;

  // One kind of place: how many there are, what their GETs may take, the
  // images waiting for one, and those on their first turn that may give
  // theirs back. Guarded by the loader's mutex.
  struct Lane {
    Lane(std::size_t count, std::size_t bytes) : places(count), byteLimit(bytes) {}

    // Keeps the one image in `image` waiting, in the line of its turn.
    void add(WaitingList& image) { (image.front().gaveTurnBack ? secondTurns : firstTurns).add(image); }
    // The next image in turn: a first turn, or a second while none waits.
    void takeNext(WaitingList& taken, WaitingList& dropped) noexcept;
    std::size_t waitingCount() const { return firstTurns.waiting.size() + secondTurns.waiting.size(); }

    const std::size_t places;
    const std::size_t byteLimit;
    std::size_t held = 0;
    Line firstTurns;
    Line secondTurns;
    // The images on their first turn whose GETs are on their way, in the
    // order they got their places, and how many of them gave their places
    // back and have their GETs still ending.
    std::list<Started*> fetching;
    std::size_t givingBack = 0;
  };

  // Takes a place of `lane` for `request` and gives true, or keeps it
  // waiting for one; one that cannot be kept fails.
  bool placeOrWait(Lane& lane, Request& request) noexcept;
  // Starts the GET of `request`, which holds a place of `lane`; when it
  // cannot start, the image fails (or is dropped) and the place passes on.
  void start(Request request, Lane& lane) noexcept;
  // Whether the GET of `request` is on its way; if not, `request` failed or
  // was dropped, and its place is to pass on.
  bool startFetch(Request& request, Lane& lane) noexcept;
  void fetch(const std::shared_ptr<Started>& started);
  // On the session's queue.
  static void fetched(const std::shared_ptr<Started>& started, HTTPResult result) noexcept;
  // On the decode queue.
  static void decode(Started& started, std::vector<std::uint8_t> body) noexcept;
  // Hands a place of `lane` given back to the next waiting image in turn
  // whose owner lives, and starts it.
  void releasePlace(Lane& lane) noexcept;
  // The next waiting image in turn, which takes the place; none, and the
  // place is free.
  std::optional<Request> passOn(Lane& lane) noexcept;

  // `started`, on its first turn, may give its place back from now on; the
  // turns are checked when its window has run if others wait.
  void enterTurns(Started& started) noexcept;
  // Its GET has ended: it no longer may. Gives whether it gave its place
  // back.
  bool leaveTurns(Started& started) noexcept;
  // With the mutex held: lets the images whose window has run give their
  // places back to the other ads' first turns waiting, and sets the timer
  // for the next check.
  void checkTurns(MonotonicTime now) noexcept;
  MonotonicTime checkTurns(Lane& lane, MonotonicTime now) noexcept;
  void scheduleTurnCheck(MonotonicTime at, MonotonicTime now) noexcept;

  // Runs `completion` with `outcome`, or with an error when it throws.
  static void deliver(Completion& completion, CreativeImageOutcome outcome) noexcept;
  // Runs `completion` with the HTTP error `code`.
  static void fail(Completion& completion, HTTPErrorCode code, std::string_view detail) noexcept;

  const std::shared_ptr<TaskQueue> decodeQueue_;
  const std::shared_ptr<HTTPSession> session_;
  const std::shared_ptr<EventLoop> turnLoop_;

  mutable std::mutex mutex_;  // guards the lanes' counts and queues, and the timer
  Lane regular_;
  Lane large_;
  // Fires when the next image's window has run while others wait.
  Timer turnTimer_;
};

}  // namespace QuorvelAds
