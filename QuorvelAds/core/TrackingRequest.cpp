#include "QuorvelAds/core/TrackingRequest.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/TransferTask.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/NotificationCenter.h"

namespace QuorvelAds {
namespace {

void send(const PreparedTrackingRequest& request, int tries, HTTPCompletion completion) noexcept;

void nameDropped(const TrackingRequest& request) noexcept { logDropped(request.what, request.url.absoluteString()); }

// What the log says of a request that memory stopped after something of it
// may have been written, and of one still kept when the app quits.
constexpr std::string_view kMayNotHaveArrived = "may not have reached its host: out of memory";
constexpr std::string_view kDroppedAtQuit = "was dropped: the app quit";

// A request kept, and how many times it has gone again.
struct Kept {
  PreparedTrackingRequest request;
  int tries = 0;
};

// How far the turns' timer puts itself off once it has fired: past any date
// the loop reaches, so that it sleeps until it is moved.
constexpr Duration kAsleep = std::chrono::hours(24 * 365 * 100);

// The requests that memory refused before they left, waiting for their
// next turn; their room, their timer and their watch of the app's return
// made with the list, so that keeping one and waking the timer (moving its
// fire date, also from its own turn) take no memory. While the app is away
// they wait: an ad counts nothing in the background, and what it counted
// on screen goes on the return.
class KeptRequests {
 public:
  KeptRequests() : application_(Application::shared()) {
    waiting_.reserve(kTrackingRetrySlots);
    turn_.reserve(kTrackingRetrySlots);
    timer_ = Timer::scheduled(EventLoop::main(), kAsleep, true, [this] { takeTurn(); });
    timer_.setFireDate(MonotonicTime::max());
    appCameBack_ = NotificationCenter::defaultCenter().addObserver(
        std::string(kApplicationWillEnterForegroundNotification), [this] { wakeIfWaiting(); });
  }

  // Any thread; takes no memory, and lets go of what it drops after its
  // lock.
  void keep(PreparedTrackingRequest request, int tries) noexcept {
    PreparedTrackingRequest dropped;
    bool quit = false;
    {
      std::lock_guard lock(mutex_);
      if (quitting_) {
        quit = true;
        dropped = std::move(request);
      } else if (tries >= kTrackingRetryTries) {
        dropped = std::move(request);
      } else if (waiting_.size() < waiting_.capacity()) {
        waiting_.push_back({std::move(request), tries});
      } else if (Kept* given = slotGivenUpFor(*request)) {
        dropped = std::exchange(given->request, std::move(request));
        given->tries = tries;
      } else {
        dropped = std::move(request);
      }
      if (!waiting_.empty() && !awake_ && !quitting_) {
        awake_ = true;
        wake();
      }
    }
    if (!dropped) return;
    if (quit) {
      logLost(dropped->what, kDroppedAtQuit, dropped->url.absoluteString());
    } else {
      nameDropped(*dropped);
    }
  }

  // The app quits (the process ends): each request still kept is named, and
  // so is each kept from now on. Takes no memory of its own; the list stays
  // as it is.
  void quit() noexcept {
    std::lock_guard lock(mutex_);
    if (quitting_) return;
    quitting_ = true;
    for (const Kept& kept : waiting_) {
      if (kept.request) logLost(kept.request->what, kDroppedAtQuit, kept.request->url.absoluteString());
    }
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

  void forget() {
    std::vector<Kept> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(waiting_);
      waiting_.reserve(kTrackingRetrySlots);
      awake_ = false;
      timer_.setFireDate(MonotonicTime::max());
    }
  }

 private:
  // The timer's turn, on the main run loop: what waits goes again, the
  // impressions first, then the clicks, then the rest.
  void takeTurn() noexcept {
    {
      std::lock_guard lock(mutex_);
      if (!application_.isActive()) {
        // Asleep until the app's return wakes it.
        awake_ = false;
        return;
      }
      for (const TrackingKind kind : {TrackingKind::impression, TrackingKind::click, TrackingKind::event}) {
        for (Kept& kept : waiting_) {
          if (kept.request && kept.request->kind == kind) turn_.push_back(std::move(kept));
        }
      }
      waiting_.clear();
    }
    // Each that memory refuses again comes back through `keep`.
    for (Kept& kept : turn_) {
      const TrackingRequest& request = *kept.request;
      try {
        sdkLog().debug("%{public}s that memory held back goes now: %s", request.what,
                       quotedText(request.url.absoluteString()));
      } catch (...) {
        // The line is left out, never the request.
      }
      send(kept.request, kept.tries + 1, nullptr);
    }
    turn_.clear();
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      awake_ = false;
    } else {
      wake();
    }
  }

  // When every slot is taken, an impression takes the slot of the newest
  // event, or else of the newest click: what goes last gives way first.
  // Any other request finds none.
  Kept* slotGivenUpFor(const TrackingRequest& request) {
    if (request.kind != TrackingKind::impression) return nullptr;
    for (const TrackingKind kind : {TrackingKind::event, TrackingKind::click}) {
      for (auto kept = waiting_.rbegin(); kept != waiting_.rend(); ++kept) {
        if (kept->request->kind == kind) return &*kept;
      }
    }
    return nullptr;
  }

  void wake() { timer_.setFireDate(EventLoop::main().now() + kTrackingRetryInterval); }

  void wakeIfWaiting() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty() || awake_) return;
    awake_ = true;
    wake();
  }

  Application& application_;
  std::mutex mutex_;  // guards waiting_, awake_ and quitting_
  std::vector<Kept> waiting_;
  // The timer is set for the next turn, or a turn is running.
  bool awake_ = false;
  // The app has quit: nothing is kept any more.
  bool quitting_ = false;
  // What a turn sends, in its order (main loop only).
  std::vector<Kept> turn_;
  Timer timer_;
  NotificationObservation appCameBack_;
};

// The list, once made; never destroyed.
std::atomic<KeptRequests*> gKeptRequests{nullptr};

// As the process ends (the app returns from main or calls exit), after the
// exit handlers: the requests still kept are named, "An impression's tracking
// request was dropped: the app quit <URL>", and the lines kept for want of
// memory written. A function of the library's own finalisation, not an exit
// handler: it takes no memory to register, and the library is never
// unloaded (linked with -z nodelete: its threads run its code as long as
// the process lives), so it runs only at the end of the process.
[[gnu::destructor]] void nameKeptRequestsAsTheAppQuits() noexcept {
  if (KeptRequests* requests = gKeptRequests.load(std::memory_order_acquire)) requests->quit();
  writeKeptDropLinesAtExit();
}

KeptRequests& keptRequests() {
  static KeptRequests* const made = [] {
    // The log made with the list, so that naming what it keeps as the app
    // quits finds it made.
    sdkLog();
    auto* requests = new KeptRequests;
    gKeptRequests.store(requests, std::memory_order_release);
    return requests;
  }();
  return *made;
}

// Keeps `request` to go again, or names it where no list was made.
void keep(PreparedTrackingRequest request, int tries) noexcept {
  if (KeptRequests* requests = gKeptRequests.load(std::memory_order_acquire)) {
    requests->keep(std::move(request), tries);
  } else {
    nameDropped(*request);
  }
}

// One sending of a request, which decides once what becomes of it: kept to
// go again where memory refused it before it left, done otherwise. Its
// outcome decides it, or, where the outcome never comes (memory lost it on
// its way back, or the GET could not even be made), its end: kept unless
// the request may have left.
class Sending {
 public:
  Sending(PreparedTrackingRequest request, int tries) noexcept : request_(std::move(request)), tries_(tries) {}
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;
  ~Sending() { keepUnlessLeft(); }

  // Gives whether the outcome goes on to the sender.
  bool heard(const HTTPResult& result) noexcept {
    if (request_ && result.error && isOutOfMemory(*result.error)) {
      keepUnlessLeft();
      if (!request_) return false;
    }
    request_.reset();
    return true;
  }

  std::shared_ptr<TransferTask> task;

 private:
  // Memory stopped the request, or lost its outcome: kept to go again
  // where nothing of it can have left, named otherwise (it goes no more).
  void keepUnlessLeft() noexcept {
    if (!request_) return;
    if (task && task->mayHaveLeft()) {
      logLost(request_->what, kMayNotHaveArrived, request_->url.absoluteString());
      return;
    }
    keep(std::move(request_), tries_);
  }

  PreparedTrackingRequest request_;
  const int tries_;
};

void send(const PreparedTrackingRequest& request, int tries, HTTPCompletion completion) noexcept {
  std::shared_ptr<Sending> sending;
  try {
    sending = std::make_shared<Sending>(request, tries);
  } catch (...) {
    keep(request, tries);
    return;
  }
  // From here on the sending decides: whatever throws, its end keeps the
  // request.
  try {
    sending->task = std::make_shared<TransferTask>();
    HTTPClient client = request->client;
    client.track(request->url, request->firstParty, sending->task,
                 [sending, completion = std::move(completion)](HTTPResult result) {
                   if (sending->heard(result) && completion) completion(std::move(result));
                 });
  } catch (...) {
  }
}

}  // namespace

PreparedTrackingRequest prepareTrackingRequest(TrackingRequest request) {
  keptRequests();
  return std::make_shared<const TrackingRequest>(std::move(request));
}

std::vector<PreparedTrackingRequest> prepareTrackingRequests(const std::vector<URL>& urls, const HTTPClient& client,
                                                             bool firstParty, TrackingKind kind,
                                                             std::string_view what) {
  std::vector<PreparedTrackingRequest> prepared;
  prepared.reserve(urls.size());
  for (const URL& url : urls) prepared.push_back(prepareTrackingRequest({url, client, firstParty, kind, what}));
  return prepared;
}

void sendTrackingRequest(const PreparedTrackingRequest& request, HTTPCompletion completion) noexcept {
  send(request, 0, std::move(completion));
}

void sendTrackingRequest(const URL& url, const HTTPClient& client, bool firstParty, TrackingKind kind,
                         std::string_view what, HTTPCompletion completion) noexcept {
  PreparedTrackingRequest request;
  try {
    request = prepareTrackingRequest({url, client, firstParty, kind, what});
  } catch (...) {
    logDropped(what, url.absoluteString());
    return;
  }
  send(request, 0, std::move(completion));
}

std::size_t keptTrackingRequestCount() {
  KeptRequests* requests = gKeptRequests.load(std::memory_order_acquire);
  return requests ? requests->count() : 0;
}

void forgetKeptTrackingRequests() {
  if (KeptRequests* requests = gKeptRequests.load(std::memory_order_acquire)) requests->forget();
}

}  // namespace QuorvelAds
