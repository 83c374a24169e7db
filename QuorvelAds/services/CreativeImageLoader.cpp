#include "QuorvelAds/services/CreativeImageLoader.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>
#include <span>
#include <utility>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"

namespace QuorvelAds {
namespace {

constexpr std::string_view kOutOfMemory = "out of memory";

bool isTooLarge(const PlatformError& error) {
  return error.domain == kHTTPErrorDomain && error.code == static_cast<std::int64_t>(HTTPErrorCode::responseTooLarge);
}

// Whether an image whose GET has held its place for `held` (a window or
// more), its answer as `task` shows it, gives the place back to another
// ad's image. Not before its host has begun to answer: a host that has not
// is let go by the stall limit, and a GET still waiting in the session gives
// nothing back by ending there. Then yes, unless the body's announced length
// shows it whole within another window at the rate it came since the place
// (an underestimate of its rate, never an overestimate: counting from the
// place, not from the first byte, can only make it give the place back).
bool givesTurnBack(const TransferTask& task, Duration held) {
  if (!task.isAnswered()) return false;
  const std::optional<std::uint64_t> length = task.announcedLength();
  if (!length) return true;
  const std::uint64_t received = std::min(task.bodyBytes(), *length);
  const double left = static_cast<double>(*length - received);
  return left * std::chrono::duration<double>(held).count() >
         static_cast<double>(received) * std::chrono::duration<double>(kImageRateWindow).count();
}

}  // namespace

// An image that holds a place, from the asking of its GET until its body has
// been decoded or its GET has failed. Shared by the GET's completion and the
// decode task, and kept by whoever hands it to them, so that a hand-over that
// throws leaves the image with the loader.
struct CreativeImageLoader::Started {
  // Takes nothing that may fail after `taken` has moved in: `madeTask` and
  // `node` (one entry) are made before.
  Started(std::shared_ptr<CreativeImageLoader> holder, Request taken, Lane& heldLane,
          std::shared_ptr<TransferTask> madeTask, std::list<Started*> node) noexcept
      : loader(std::move(holder)),
        request(std::move(taken)),
        lane(&heldLane),
        ownerID(request.transferOwner.id()),
        placed(loader->turnLoop_->now()),
        task(std::move(madeTask)),
        turn(std::move(node)) {
    turn.front() = this;
  }

  // Still holding its place when the last of its holders lets go: its GET's
  // completion or its decode task went unrun (a queue that could not take
  // it, memory short). The place comes back all the same, and the image
  // fails.
  ~Started() {
    loader->leaveTurns(*this);
    if (!placeHeld) return;
    placeHeld = false;
    loader->releasePlace(*lane);
    if (!request.owner.expired()) fail(request.completion, HTTPErrorCode::unknown, kOutOfMemory);
  }

  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Whether this call is the first to settle the image: the GET's
  // completion, or the start that found the GET refused. Once only, so that
  // a GET handed over despite a throw cannot give the place back twice.
  bool settle() noexcept { return !settled.exchange(true); }

  // Its place passes on to the next image in turn.
  void givePlaceBack() noexcept {
    placeHeld = false;
    loader->releasePlace(*lane);
  }

  const std::shared_ptr<CreativeImageLoader> loader;
  Request request;
  Lane* const lane;
  const std::uint64_t ownerID;
  // When it got its place, on the turns' clock.
  const MonotonicTime placed;
  // Its GET's answer as it comes, and the GET's cancel.
  const std::shared_ptr<TransferTask> task;
  std::atomic<bool> settled{false};
  // Only for whoever settled the image, and then the decode task that it
  // hands the image to.
  bool placeHeld = true;
  // Guarded by the loader's mutex: its node, in its lane's `fetching` while
  // `inTurns`, and whether it gave its place back.
  std::list<Started*> turn;
  bool inTurns = false;
  bool givingBack = false;
};

const std::shared_ptr<CreativeImageLoader>& CreativeImageLoader::shared() {
  // One decode at a time: a decode may take up to 96 MiB besides its pixels
  // (ImageDecoding.h), so a second one at once could double that. With it,
  // the images of every ad together hold the bodies of the places (28 MiB at
  // most) and one decode.
  static const auto* const loader = new std::shared_ptr<CreativeImageLoader>(
      std::make_shared<CreativeImageLoader>(std::make_shared<SerialQueue>("qv.images")));
  return *loader;
}

CreativeImageLoader::CreativeImageLoader(std::shared_ptr<TaskQueue> decodeQueue, std::shared_ptr<HTTPSession> session,
                                         Places places)
    : decodeQueue_(std::move(decodeQueue)),
      session_(session ? std::move(session) : HTTPSession::shared()),
      turnLoop_(session_->configuration().deadlineLoop ? session_->configuration().deadlineLoop
                                                        : EventLoop::main().shared_from_this()),
      regular_(std::max<std::size_t>(places.count, 1), std::clamp<std::size_t>(places.byteLimit, 1, kImageByteLimit)),
      large_(std::max<std::size_t>(places.largeCount, 1), kImageByteLimit) {}

void CreativeImageLoader::load(const URL& url, std::uint64_t pixelLimit, std::weak_ptr<const void> owner,
                               TransferOwner transferOwner, Completion completion) noexcept {
  if (owner.expired()) return;
  std::optional<URL> copied;
  try {
    copied.emplace(url);
  } catch (...) {
    fail(completion, HTTPErrorCode::unknown, kOutOfMemory);
    return;
  }
  Request request{std::move(*copied), pixelLimit, std::move(owner), transferOwner, std::move(completion)};
  if (placeOrWait(regular_, request)) start(std::move(request), regular_);
}

std::size_t CreativeImageLoader::placesHeld() const {
  const std::lock_guard lock(mutex_);
  return regular_.held + large_.held;
}

std::size_t CreativeImageLoader::waitingCount() const {
  const std::lock_guard lock(mutex_);
  return regular_.waitingCount() + large_.waitingCount();
}

bool CreativeImageLoader::placeOrWait(Lane& lane, Request& request) noexcept {
  const bool firstTurn = !request.gaveTurnBack;
  WaitingList image;
  try {
    const std::lock_guard lock(mutex_);
    // Images wait only while every place is held.
    if (lane.held < lane.places) {
      ++lane.held;
      return true;
    }
    // The node is made before the request moves into it.
    image.emplace_back(std::move(request));
    lane.add(image);
    // An image waiting for its first turn may end the turns of others.
    if (firstTurn) checkTurns(turnLoop_->now());
    return false;
  } catch (...) {
    // Nothing was kept.
    if (!image.empty()) request = std::move(image.front());
  }
  fail(request.completion, HTTPErrorCode::unknown, kOutOfMemory);
  return false;
}

void CreativeImageLoader::start(Request request, Lane& lane) noexcept {
  while (!startFetch(request, lane)) {
    std::optional<Request> next = passOn(lane);
    if (!next) return;
    request = std::move(*next);
  }
}

bool CreativeImageLoader::startFetch(Request& request, Lane& lane) noexcept {
  // An owner that went since: dropped, unheard.
  if (request.owner.expired()) return false;
  std::shared_ptr<Started> started;
  try {
    // All allocated before the request moves into it.
    auto task = std::make_shared<TransferTask>(request.owner);
    std::list<Started*> node(1);
    started = std::make_shared<Started>(shared_from_this(), std::move(request), lane, std::move(task), std::move(node));
  } catch (...) {
    fail(request.completion, HTTPErrorCode::unknown, kOutOfMemory);
    return false;
  }
  // Before its GET is asked for, whose completion may come at once.
  if (!started->request.gaveTurnBack) enterTurns(*started);
  try {
    fetch(started);
    return true;
  } catch (...) {
    // The session kept nothing (HTTPSession::dataTask), unless the GET's
    // completion has settled the image all the same.
  }
  if (!started->settle()) return true;
  leaveTurns(*started);
  // The caller passes the place on.
  started->placeHeld = false;
  fail(started->request.completion, HTTPErrorCode::unknown, kOutOfMemory);
  return false;
}

void CreativeImageLoader::fetch(const std::shared_ptr<Started>& started) {
  const Request& request = started->request;
  HTTPClient(session_, request.transferOwner)
      .getImage(
          request.url, started->task, [started](HTTPResult result) { fetched(started, std::move(result)); },
          started->lane->byteLimit);
}

void CreativeImageLoader::fetched(const std::shared_ptr<Started>& started, HTTPResult result) noexcept {
  if (!started->settle()) return;
  CreativeImageLoader& loader = *started->loader;
  const bool gaveTurnBack = loader.leaveTurns(*started);
  Request& request = started->request;
  // An owner that is gone hears nothing, its fetch cancelled or not; the
  // body goes before the place passes on.
  if (request.owner.expired()) {
    result = HTTPResult();
    started->givePlaceBack();
    return;
  }
  if (result.error && started->lane == &loader.regular_ && loader.regular_.byteLimit < loader.large_.byteLimit &&
      isTooLarge(*result.error)) {
    // Larger than a place may take: fetched again, whole, in a large place.
    result = HTTPResult();
    const bool startsNow = loader.placeOrWait(loader.large_, request);
    started->givePlaceBack();
    if (startsNow) loader.start(std::move(request), loader.large_);
    return;
  }
  if (result.error && gaveTurnBack) {
    // Its GET ended for another ad's turn (cancelled, or ended by its own
    // limits meanwhile): its place passes on, and it waits for a second
    // turn, with a new GET.
    result = HTTPResult();
    Lane& lane = *started->lane;
    started->givePlaceBack();
    request.gaveTurnBack = true;
    if (loader.placeOrWait(lane, request)) loader.start(std::move(request), lane);
    return;
  }
  if (result.error) {
    PlatformError error = std::move(*result.error);
    started->givePlaceBack();
    deliver(request.completion, ImageDownloadFailed{std::move(error)});
    return;
  }
  if (!result.body) {
    started->givePlaceBack();
    deliver(request.completion, ImageWithoutData{});
    return;
  }
  // The body keeps its place until it has been decoded and let go.
  try {
    loader.decodeQueue_->post(
        [started, body = std::move(*result.body)]() mutable { decode(*started, std::move(body)); });
    return;
  } catch (...) {
    // The body went with the task that could not be posted.
  }
  started->givePlaceBack();
  fail(request.completion, HTTPErrorCode::unknown, kOutOfMemory);
}

void CreativeImageLoader::decode(Started& started, std::vector<std::uint8_t> body) noexcept {
  Request& request = started.request;
  std::optional<ImageDecodeResult> decoded;
  if (!request.owner.expired()) decoded = decodeImage(std::span<const std::uint8_t>(body), request.pixelLimit);
  // The body goes before its place passes to the next image.
  std::vector<std::uint8_t>().swap(body);
  started.givePlaceBack();
  if (!decoded) return;
  if (Image* image = std::get_if<Image>(&*decoded)) {
    deliver(request.completion, std::move(*image));
  } else {
    deliver(request.completion, ImageNotDecodable{std::get<ImageDecodeFailure>(*decoded)});
  }
}

void CreativeImageLoader::releasePlace(Lane& lane) noexcept {
  if (std::optional<Request> next = passOn(lane)) start(std::move(*next), lane);
}

void CreativeImageLoader::enterTurns(Started& started) noexcept {
  const std::lock_guard lock(mutex_);
  Lane& lane = *started.lane;
  lane.fetching.splice(lane.fetching.end(), started.turn);
  started.inTurns = true;
  if (!lane.firstTurns.waiting.empty()) scheduleTurnCheck(started.placed + kImageRateWindow, turnLoop_->now());
}

bool CreativeImageLoader::leaveTurns(Started& started) noexcept {
  const std::lock_guard lock(mutex_);
  if (!started.inTurns) return false;
  started.inTurns = false;
  Lane& lane = *started.lane;
  started.turn.splice(started.turn.end(), lane.fetching,
                      std::find(lane.fetching.begin(), lane.fetching.end(), &started));
  if (started.givingBack) --lane.givingBack;
  return started.givingBack;
}

void CreativeImageLoader::checkTurns(MonotonicTime now) noexcept {
  scheduleTurnCheck(std::min(checkTurns(regular_, now), checkTurns(large_, now)), now);
}

MonotonicTime CreativeImageLoader::checkTurns(Lane& lane, MonotonicTime now) noexcept {
  MonotonicTime next = MonotonicTime::max();
  // Nothing waits for a first turn: every image keeps its place.
  if (lane.firstTurns.waiting.empty()) return next;
  for (Started* started : lane.fetching) {
    // As many places are on their way back as there are images waiting.
    if (lane.givingBack >= lane.firstTurns.waiting.size()) break;
    if (started->givingBack || !lane.firstTurns.holdsAnotherThan(started->ownerID)) continue;
    const MonotonicTime windowEnd = started->placed + kImageRateWindow;
    if (now < windowEnd) {
      next = std::min(next, windowEnd);
    } else if (givesTurnBack(*started->task, now - started->placed)) {
      started->givingBack = true;
      ++lane.givingBack;
      started->task->cancel();
    } else {
      // Asked again a window later: its host may have answered by then, or
      // its body fallen behind.
      next = std::min(next, now + kImageRateWindow);
    }
  }
  return next;
}

// Sets the timer for `at`, unless it is set for then or sooner. When memory
// does not suffice, the timer is left unset until the next image waits or
// starts: until then the images keep their places to their limits.
void CreativeImageLoader::scheduleTurnCheck(MonotonicTime at, MonotonicTime now) noexcept {
  if (at == MonotonicTime::max()) return;
  try {
    if (turnTimer_.isValid()) {
      if (turnTimer_.fireDate() > at) turnTimer_.setFireDate(at);
      return;
    }
    turnTimer_ = Timer::scheduled(*turnLoop_, std::max(at - now, Duration::zero()), false,
                                  [loader = weak_from_this()] {
                                    const std::shared_ptr<CreativeImageLoader> self = loader.lock();
                                    if (!self) return;
                                    const std::lock_guard lock(self->mutex_);
                                    // Reset before the check, so that it can set the next.
                                    self->turnTimer_ = Timer();
                                    self->checkTurns(self->turnLoop_->now());
                                  });
  } catch (...) {
    turnTimer_.invalidate();
  }
}

std::optional<CreativeImageLoader::Request> CreativeImageLoader::passOn(Lane& lane) noexcept {
  WaitingList taken;
  // Images of owners that are gone, destroyed once the lock is let go.
  WaitingList dropped;
  {
    const std::lock_guard lock(mutex_);
    lane.takeNext(taken, dropped);
    if (taken.empty()) --lane.held;
  }
  if (taken.empty()) return std::nullopt;
  return std::move(taken.front());
}

void CreativeImageLoader::deliver(Completion& completion, CreativeImageOutcome outcome) noexcept {
  if (!completion) return;
  std::string_view detail;
  try {
    completion(std::move(outcome));
    return;
  } catch (const std::bad_alloc&) {
    detail = kOutOfMemory;
  } catch (...) {
  }
  // It handed nothing on: it hears an error instead.
  fail(completion, HTTPErrorCode::unknown, detail);
}

void CreativeImageLoader::fail(Completion& completion, HTTPErrorCode code, std::string_view detail) noexcept {
  if (!completion) return;
  // A lambda of one reference is kept inside the function object: making it
  // allocates nothing.
  HTTPCompletion asResult = [&completion](HTTPResult result) {
    completion(ImageDownloadFailed{std::move(*result.error)});
  };
  deliverError(asResult, code, detail);
}

void CreativeImageLoader::Lane::takeNext(WaitingList& taken, WaitingList& dropped) noexcept {
  firstTurns.takeNext(taken, dropped);
  if (taken.empty()) secondTurns.takeNext(taken, dropped);
}

void CreativeImageLoader::Line::add(WaitingList& image) {
  const std::uint64_t id = image.front().transferOwner.id();
  const auto [found, joins] = owners.try_emplace(id);
  try {
    // The iterator stays valid when the image moves into `waiting`.
    found->second.images.push_back(image.begin());
    if (joins) {
      // At the back of the round.
      found->second.round = nextRound;
      rotation.emplace(nextRound, id);
      ++nextRound;
    }
  } catch (...) {
    if (joins) owners.erase(found);
    throw;
  }
  waiting.splice(waiting.end(), image);
}

void CreativeImageLoader::Line::takeNext(WaitingList& taken, WaitingList& dropped) noexcept {
  while (taken.empty() && !rotation.empty()) {
    const std::uint64_t id = rotation.begin()->second;
    Owner& owner = owners.find(id)->second;
    const bool gone = owner.images.front()->owner.expired();
    // An owner that gets a place goes to the back of the round; one whose
    // image is dropped keeps its turn for its next.
    removeFirst(id, owner, gone ? dropped : taken, !gone);
  }
}

void CreativeImageLoader::Line::removeFirst(std::uint64_t id, Owner& owner, WaitingList& into,
                                            bool toTheBack) noexcept {
  into.splice(into.end(), waiting, owner.images.front());
  owner.images.pop_front();
  if (owner.images.empty()) {
    rotation.erase(owner.round);
    owners.erase(id);
  } else if (toTheBack) {
    // Moves the owner's entry without allocating.
    auto entry = rotation.extract(owner.round);
    owner.round = nextRound++;
    entry.key() = owner.round;
    rotation.insert(std::move(entry));
  }
}

}  // namespace QuorvelAds
