#include "QuorvelAds/platform/http/TransferLimiter.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"

namespace QuorvelAds {
namespace {

constexpr const char* kNotStarted = "the transfer could not be started";

// The host name without case, and the port (the scheme's own when none is
// given): "example.com:443".
std::string hostKey(const URL& url) {
  std::string key = asciiLowercased(url.host().value_or(""));
  key += ':';
  key += std::to_string(effectivePort(url));
  return key;
}

// What a waiting transfer of `request` is counted against the limit on
// waiting bytes.
std::size_t requestBytes(const HTTPRequest& request) {
  std::size_t bytes = TransferLimiter::kWaitingTransferShare + request.url.absoluteString().size() +
                      request.method.size() + request.body.size();
  for (const auto& [name, value] : request.headerFields) bytes += name.size() + value.size();
  return bytes;
}

std::size_t hostRecordBytes(const std::string& key) { return TransferLimiter::kRecordShare + key.size(); }

}  // namespace

struct TransferLimiter::Waiting {
  std::uint64_t turn;
  MonotonicTime deadline;  // MonotonicTime::max(): none
  std::size_t bytes;
  HTTPRequest request;
  HTTPTransferLimits limits;
  HTTPCompletion completion;
  Flow* flow;
};

struct TransferLimiter::Host {
  Hosts::iterator position;
  std::size_t running = 0;
  std::size_t waiting = 0;  // of every owner
};

// One owner's waiting transfers to one host, in their turns.
struct TransferLimiter::Flow {
  Owner* owner;
  Host* host;
  WaitingList waiting;
  // The flow's entry in its owner's `byTurn`: in the map while `listed`,
  // kept here otherwise, so that moving it in and out never allocates.
  ByTurn::node_type entry;
  ByTurn::iterator position;
  bool listed = false;
};

struct TransferLimiter::Owner {
  Owners::iterator position;
  std::size_t running = 0;
  // Its place in the rotation, the smallest first: given as it joins the
  // rotation and each time it gets a place, so that it goes to the back.
  std::uint64_t round = 0;
  // The owner's entry in rotation_, kept as a flow keeps its own.
  Rotation::node_type entry;
  Rotation::iterator rotationPosition;
  bool rotating = false;
  std::map<Host*, Flow> flows;  // the hosts it has transfers waiting for
  // The same flows, by the turn of their first waiting transfer.
  ByTurn byTurn;
};

struct TransferLimiter::Started {
  Host* host;
  Owner* owner;
  Waiting transfer;
};

TransferLimiter::TransferLimiter(std::shared_ptr<HTTPTransport> transport, Limits limits,
                                 std::shared_ptr<EventLoop> deadlineLoop)
    : limits_{std::max<std::size_t>(limits.session, 1), std::max<std::size_t>(limits.perHost, 1),
              std::max<std::size_t>(limits.perOwner, 1), limits.waitingBytes},
      deadlineLoop_(std::move(deadlineLoop)),
      transport_(std::move(transport)) {}

TransferLimiter::~TransferLimiter() { close(); }

void TransferLimiter::close() {
  WaitingList cancelled;
  std::shared_ptr<HTTPTransport> transport;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    deadlineTimer_.invalidate();
    for (auto nextOwner = owners_.begin(); nextOwner != owners_.end();) {
      Owner& owner = *(nextOwner++)->second;  // refreshing may forget the owner
      for (auto nextFlow = owner.flows.begin(); nextFlow != owner.flows.end();) {
        Flow& flow = (nextFlow++)->second;  // and the flow
        while (!flow.waiting.empty()) remove(flow, flow.waiting.begin(), cancelled);
        refresh(flow);
      }
      refresh(owner);
    }
  }
  for (Waiting& waiting : cancelled) deliverError(waiting.completion, HTTPErrorCode::cancelled);
  // The transport goes here, outside the lock: its transfers in flight may
  // still finish through `finished`.
}

std::size_t TransferLimiter::waitingBytes() const {
  std::lock_guard lock(mutex_);
  return waitingBytes_;
}

void TransferLimiter::perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) {
  const MonotonicTime asked = deadlineLoop_->now();
  const MonotonicTime deadline =
      limits.totalTimeout > Duration::zero() ? addSaturating(asked, limits.totalTimeout) : MonotonicTime::max();
  const std::size_t bytes = requestBytes(request);
  std::string key = hostKey(request.url);
  std::unique_lock lock(mutex_);
  endOverdue(lock, asked);
  if (!transport_) {
    lock.unlock();
    deliverError(completion, HTTPErrorCode::unknown, kNotStarted);
    return;
  }
  if (wouldOverflow(request, bytes, key)) {
    lock.unlock();
    deliverError(completion, HTTPErrorCode::unknown, "too many transfers are waiting to start");
    return;
  }
  Host& host = hostFor(std::move(key));
  Owner* owner = nullptr;
  Flow* flow = nullptr;
  try {
    owner = &ownerFor(request.owner.id());
    flow = &flowFor(*owner, host);
    const std::uint64_t turn = nextTurn_;
    flow->waiting.push_back(Waiting{turn, deadline, bytes, std::move(request), limits, std::move(completion), flow});
    try {
      if (deadline != MonotonicTime::max()) {
        deadlines_.emplace(std::pair(deadline, turn), std::prev(flow->waiting.end()));
      }
    } catch (...) {
      flow->waiting.pop_back();
      throw;
    }
  } catch (...) {
    // Records made for this transfer alone go again.
    if (flow) refresh(*flow);
    if (owner) refresh(*owner);
    refresh(host);
    throw;
  }
  ++nextTurn_;
  ++host.waiting;
  ++waitingCount_;
  waitingBytes_ += bytes;
  refresh(*flow);
  refresh(*owner);
  startInTurn(lock);
}

// Whether a transfer of `request` would have to wait, and its waiting would
// take the waiting transfers past their byte limit (its new records
// included).
bool TransferLimiter::wouldOverflow(const HTTPRequest& request, std::size_t bytes, const std::string& key) {
  if (waitingCount_ == 0) return false;
  const auto host = hosts_.find(key);
  const auto owner = owners_.find(request.owner.id());
  const bool hostFull = host != hosts_.end() && host->second->running >= limits_.perHost;
  const bool ownerFull = owner != owners_.end() && owner->second->running >= limits_.perOwner;
  if (running_ < limits_.session && !hostFull && !ownerFull) return false;  // starts now
  std::size_t needed = bytes;
  if (host == hosts_.end()) needed += hostRecordBytes(key);
  if (owner == owners_.end()) {
    needed += 2 * kRecordShare;  // the owner and its flow
  } else if (host == hosts_.end() || !owner->second->flows.contains(host->second.get())) {
    needed += kRecordShare;  // the flow
  }
  return needed > limits_.waitingBytes - std::min(waitingBytes_, limits_.waitingBytes);
}

TransferLimiter::Host& TransferLimiter::hostFor(std::string key) {
  if (const auto found = hosts_.find(key); found != hosts_.end()) return *found->second;
  const std::size_t bytes = hostRecordBytes(key);
  const Hosts::iterator position = hosts_.emplace(std::move(key), std::make_unique<Host>()).first;
  position->second->position = position;
  waitingBytes_ += bytes;
  return *position->second;
}

TransferLimiter::Owner& TransferLimiter::ownerFor(std::uint64_t id) {
  if (const auto found = owners_.find(id); found != owners_.end()) return *found->second;
  auto made = std::make_unique<Owner>();
  Rotation spare;
  spare.emplace(0, made.get());
  made->entry = spare.extract(spare.begin());
  const Owners::iterator position = owners_.emplace(id, std::move(made)).first;
  Owner& owner = *position->second;
  owner.position = position;
  waitingBytes_ += kRecordShare;
  return owner;
}

TransferLimiter::Flow& TransferLimiter::flowFor(Owner& owner, Host& host) {
  if (const auto found = owner.flows.find(&host); found != owner.flows.end()) return found->second;
  ByTurn spare;
  spare.emplace(0, nullptr);
  ByTurn::node_type entry = spare.extract(spare.begin());
  Flow& flow = owner.flows.try_emplace(&host).first->second;
  flow.owner = &owner;
  flow.host = &host;
  flow.entry = std::move(entry);
  flow.entry.mapped() = &flow;
  waitingBytes_ += kRecordShare;
  return flow;
}

// Lists `flow` in its owner's `byTurn` by its first waiting transfer, and
// forgets it once nothing of it waits. Never allocates.
void TransferLimiter::refresh(Flow& flow) {
  Owner& owner = *flow.owner;
  if (flow.listed) {
    flow.entry = owner.byTurn.extract(flow.position);
    flow.listed = false;
  }
  if (flow.waiting.empty()) {
    owner.flows.erase(flow.host);
    waitingBytes_ -= kRecordShare;
    return;
  }
  flow.entry.key() = flow.waiting.front().turn;
  flow.position = owner.byTurn.insert(std::move(flow.entry)).position;
  flow.listed = true;
}

// Keeps `owner` in the rotation while it has a waiting transfer and room for
// another (one that joins goes to the back), and forgets it once it has
// nothing waiting or running. Never allocates.
void TransferLimiter::refresh(Owner& owner) {
  const bool wasRotating = owner.rotating;
  if (owner.rotating) {
    owner.entry = rotation_.extract(owner.rotationPosition);
    owner.rotating = false;
  }
  if (!owner.flows.empty() && owner.running < limits_.perOwner) {
    if (!wasRotating) owner.round = nextRound_++;
    owner.entry.key() = owner.round;
    owner.rotationPosition = rotation_.insert(std::move(owner.entry)).position;
    owner.rotating = true;
  } else if (owner.flows.empty() && owner.running == 0) {
    waitingBytes_ -= kRecordShare;
    owners_.erase(owner.position);
  }
}

// Forgets `host` once nothing of it runs or waits.
void TransferLimiter::refresh(Host& host) {
  if (host.running > 0 || host.waiting > 0) return;
  waitingBytes_ -= hostRecordBytes(host.position->first);
  hosts_.erase(host.position);
}

// Moves `waiting` from `flow` to the end of `into`, uncounted. The caller
// refreshes the flow, its owner and its host.
void TransferLimiter::remove(Flow& flow, WaitingList::iterator waiting, WaitingList& into) {
  if (waiting->deadline != MonotonicTime::max()) deadlines_.erase(std::pair(waiting->deadline, waiting->turn));
  --flow.host->waiting;
  --waitingCount_;
  waitingBytes_ -= waiting->bytes;
  into.splice(into.end(), flow.waiting, waiting);
}

// The waiting transfer whose turn has come, counted as running; none while
// the session is full or no waiting transfer has room on its host and with
// its owner. Owners skipped have every waiting transfer on a full host, and
// at most session / perHost hosts are full at once.
std::optional<TransferLimiter::Started> TransferLimiter::takeNext(MonotonicTime now) {
  if (running_ >= limits_.session) return std::nullopt;
  for (const auto& rotating : rotation_) {
    for (const auto& listed : rotating.second->byTurn) {
      Flow& flow = *listed.second;
      Owner& owner = *flow.owner;
      Host& host = *flow.host;
      if (host.running >= limits_.perHost) continue;
      WaitingList taken;
      remove(flow, flow.waiting.begin(), taken);
      ++host.running;
      ++owner.running;
      ++running_;
      owner.round = nextRound_++;  // to the back of the round
      refresh(flow);               // may forget the flow
      refresh(owner);
      Started started{&host, &owner, std::move(taken.front())};
      if (started.transfer.deadline != MonotonicTime::max()) {
        started.transfer.limits.totalTimeout = started.transfer.deadline - now;
      }
      return started;
    }
  }
  return std::nullopt;
}

// Ends the waiting transfers whose deadline has come, then hands each
// transfer whose turn has come to the transport, and schedules the next
// check of the deadlines. The lock stays held while transfers are handed
// over, so that the transport gets them in their turns whichever threads
// free the places (a transport never completes a transfer inside
// `perform`); it is released to complete a transfer that timed out or that
// the transport refused (whose place goes to the next).
void TransferLimiter::startInTurn(std::unique_lock<std::mutex>& lock) {
  const MonotonicTime now = deadlineLoop_->now();
  endOverdue(lock, now);
  while (std::optional<Started> next = takeNext(now)) {
    Host& host = *next->host;
    Owner& owner = *next->owner;
    std::shared_ptr<HTTPCompletion> completion;
    try {
      if (!transport_) throw std::logic_error("the limiter is closed");
      completion = std::make_shared<HTTPCompletion>(std::move(next->transfer.completion));
      transport_->perform(std::move(next->transfer.request), next->transfer.limits,
                          [limiter = weak_from_this(), &host, &owner, completion](HTTPResult result) {
                            if (const std::shared_ptr<TransferLimiter> self = limiter.lock()) {
                              self->finished(host, owner);
                            }
                            deliverResult(*completion, std::move(result));
                          });
      continue;
    } catch (...) {
      // Refused: the transfer never reached the transport.
    }
    --host.running;
    --owner.running;
    --running_;
    refresh(owner);
    refresh(host);
    HTTPCompletion& refused = completion ? *completion : next->transfer.completion;
    lock.unlock();
    deliverError(refused, HTTPErrorCode::unknown, kNotStarted);
    lock.lock();
  }
  scheduleDeadlineCheck(now);
}

// Completes, one at a time and without the lock, each waiting transfer whose
// deadline is at or before `now`.
void TransferLimiter::endOverdue(std::unique_lock<std::mutex>& lock, MonotonicTime now) {
  while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
    const WaitingList::iterator waiting = deadlines_.begin()->second;
    Flow& flow = *waiting->flow;
    Owner& owner = *flow.owner;
    Host& host = *flow.host;
    WaitingList overdue;
    remove(flow, waiting, overdue);
    refresh(flow);
    refresh(owner);
    refresh(host);
    lock.unlock();
    deliverError(overdue.front().completion, HTTPErrorCode::timedOut, "the transfer waited past its time limit");
    lock.lock();
  }
}

// Sets the timer for the earliest deadline of a waiting transfer, unless it
// is set for that time or sooner.
void TransferLimiter::scheduleDeadlineCheck(MonotonicTime now) {
  if (deadlines_.empty() || !transport_) return;
  const MonotonicTime earliest = deadlines_.begin()->first.first;
  if (deadlineTimer_.isValid()) {
    if (deadlineTimer_.fireDate() > earliest) deadlineTimer_.setFireDate(earliest);
    return;
  }
  deadlineTimer_ =
      Timer::scheduled(*deadlineLoop_, earliest - now, false, [limiter = weak_from_this()] {
        if (const std::shared_ptr<TransferLimiter> self = limiter.lock()) self->deadlineCheckDue();
      });
}

void TransferLimiter::deadlineCheckDue() {
  std::unique_lock lock(mutex_);
  // Reset before the check, so that it can schedule the next.
  deadlineTimer_ = Timer();
  startInTurn(lock);
}

void TransferLimiter::finished(Host& host, Owner& owner) {
  std::unique_lock lock(mutex_);
  --host.running;
  --owner.running;
  --running_;
  refresh(owner);
  refresh(host);
  startInTurn(lock);
}

}  // namespace QuorvelAds
