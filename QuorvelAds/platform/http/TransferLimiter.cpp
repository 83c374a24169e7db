#include "QuorvelAds/platform/http/TransferLimiter.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"

namespace QuorvelAds {
namespace {

constexpr const char* kNotStarted = "the transfer could not be started";

// Writes the host name without case, and the port (the scheme's own when
// none is given), into `key`: "example.com:443". Allocates only when `key`
// has too little room.
void writeHostKey(const URL& url, std::string& key) {
  key.clear();
  for (const char c : url.host().value_or("")) key += asciiLowercase(c);
  key += ':';
  char digits[8];
  const std::to_chars_result written = std::to_chars(std::begin(digits), std::end(digits), effectivePort(url));
  key.append(digits, written.ptr);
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

// A node of a map of type Map, held outside any map, mapping to `value`: a
// record keeps its entry so, so that moving it in and out of its map never
// allocates.
template <class Map>
typename Map::node_type detachedNode(typename Map::mapped_type value) {
  Map spare;
  spare.emplace(typename Map::key_type{}, value);
  return spare.extract(spare.begin());
}

// Keeps `node` among `spares` while they have room (made up front, so that
// this never allocates); else it goes.
template <class Node>
void keepSpare(std::vector<Node>& spares, Node node) {
  if (spares.size() < TransferLimiter::kSpareRecords) spares.push_back(std::move(node));
}

// The limits a transfer starts with at `now`: what is left of its total
// time until its deadline (none: `deadline` is MonotonicTime::max()), and at
// most its request's own time limit, which counts from now.
HTTPTransferLimits limitsAtStart(HTTPTransferLimits limits, MonotonicTime deadline, MonotonicTime now,
                                 Duration ownLimit) {
  if (deadline != MonotonicTime::max()) limits.totalTimeout = deadline - now;
  if (ownLimit > Duration::zero() && (limits.totalTimeout <= Duration::zero() || ownLimit < limits.totalTimeout)) {
    limits.totalTimeout = ownLimit;
  }
  return limits;
}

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
  std::uint64_t number = 0;
  std::size_t running = 0;
  std::size_t waiting = 0;  // of every owner
  // The flows of the owners kept in the round through their hosts.
  ByRound byRound;
  // The host's entry in openHosts_: in the map while `open`, kept here
  // otherwise, so that moving it in and out never allocates.
  OpenHosts::node_type entry;
  OpenHosts::iterator openPosition;
  bool open = false;
};

// One owner's waiting transfers to one host, in their turns.
struct TransferLimiter::Flow {
  Owner* owner;
  Host* host;
  WaitingList waiting;
  // The flow's entry in its owner's `byTurn`: in the map while `listed`,
  // kept here otherwise, as a host keeps its own.
  ByTurn::node_type entry;
  ByTurn::iterator position;
  bool listed = false;
  // Its entry in its host's `byRound`: in the map while its owner is in the
  // round through its hosts.
  ByRound::node_type roundEntry;
  ByRound::iterator roundPosition;
};

struct TransferLimiter::Owner {
  Owners::iterator position;
  std::size_t running = 0;
  std::size_t waiting = 0;
  // What its share counts: its waiting transfers, and each of its flows as a
  // record with its host's name.
  std::size_t waitingBytes = 0;
  // Its place in the round, the smallest first: given as it joins the round
  // and each time it gets a place, so that it goes to the back.
  std::uint64_t round = 0;
  // In the round: it has transfers waiting and room for another. Then it is
  // in `wide_` when `wide` (waiting on more hosts than can be full), and
  // under each host of its flows otherwise.
  bool inTheRound = false;
  bool wide = false;
  // The owner's entry in wide_, kept as a host keeps its own.
  Rotation::node_type entry;
  Rotation::iterator widePosition;
  Flows flows;  // the hosts it has transfers waiting for
  // The same flows, by the turn of their first waiting transfer.
  ByTurn byTurn;
};

struct TransferLimiter::Started {
  Host* host;
  Owner* owner;
  Waiting transfer;
};

// A transfer in the transport's hands: what its completion there needs.
struct TransferLimiter::InFlight {
  InFlight(std::weak_ptr<TransferLimiter> limiter, Host& host, Owner& owner, HTTPCompletion completion)
      : limiter(std::move(limiter)), host(host), owner(owner), completion(std::move(completion)) {}

  // Gives the place back, the first time only, then hands `result` on.
  // Throws nothing: the bookkeeping cannot fail, and the result is handed
  // on whatever it met (CompletionDelivery.h).
  void end(HTTPResult result) noexcept {
    if (!ended.exchange(true)) {
      if (const std::shared_ptr<TransferLimiter> self = limiter.lock()) self->finished(host, owner);
    }
    deliverResult(completion, std::move(result));
  }

  const std::weak_ptr<TransferLimiter> limiter;
  Host& host;
  Owner& owner;
  HTTPCompletion completion;
  // Set once the place has been given back (or is being given back).
  std::atomic<bool> ended{false};
};

TransferLimiter::TransferLimiter(std::shared_ptr<HTTPTransport> transport, Limits limits,
                                 std::shared_ptr<EventLoop> deadlineLoop)
    : limits_{std::max<std::size_t>(limits.session, 1),         std::max<std::size_t>(limits.perHost, 1),
              std::max<std::size_t>(limits.perOwner, 1),        limits.waitingBytes,
              std::max<std::size_t>(limits.perOwnerWaiting, 1), limits.perOwnerWaitingBytes},
      fullHostsAtMost_(limits_.session / limits_.perHost),
      deadlineLoop_(std::move(deadlineLoop)),
      transport_(std::move(transport)) {
  spareHosts_.reserve(kSpareRecords);
  spareOwners_.reserve(kSpareRecords);
  spareFlows_.reserve(kSpareRecords);
  spareDeadlines_.reserve(kSpareRecords);
}

TransferLimiter::~TransferLimiter() { close(); }

void TransferLimiter::close() {
  WaitingList cancelled;
  std::shared_ptr<HTTPTransport> transport;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    deadlineTimer_.invalidate();
    for (auto nextOwner = owners_.begin(); nextOwner != owners_.end();) {
      Owner& owner = *(nextOwner++)->second;  // which may be forgotten below
      while (!owner.flows.empty()) {
        Flow& flow = owner.flows.begin()->second;
        endWaiting(flow.waiting.begin(), cancelled);
      }
      forgetIfIdle(owner);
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
  // What the caller hands in goes, should a step throw, once the lock is let
  // go, on this thread, since what the completion holds may use this limiter
  // as it goes: as the parameters, or as the record of its waiting, made
  // before the lock.
  std::optional<Waiting> waiting;
  std::unique_lock lock(mutex_);
  endOverdue(lock, asked);
  if (!transport_) {
    lock.unlock();
    deliverError(completion, HTTPErrorCode::unknown, kNotStarted);
    return;
  }
  writeHostKey(request.url, hostKey_);
  if (const std::optional<HTTPErrorCode> refused = refusal(request.owner.id(), bytes)) {
    lock.unlock();
    deliverError(completion, *refused,
                 *refused == HTTPErrorCode::tooManyWaitingForOwner
                     ? "too many transfers of one owner are waiting to start"
                     : "too many transfers are waiting to start");
    return;
  }
  // What throws below has changed nothing: the records made for this
  // transfer alone go again.
  Host& host = hostFor();
  Owner* owner = nullptr;
  try {
    owner = &ownerFor(request.owner.id());
  } catch (...) {
    forgetIfIdle(host);
    throw;
  }
  if (startsAtOnce(host, *owner)) {
    // Nothing waiting can take this place: the transfer goes without
    // waiting, and no record of its waiting is made.
    unlist(*owner);
    countRunning(host, *owner);
    const Duration ownLimit = request.timeLimit;
    handOver(lock, host, *owner, std::move(request), limitsAtStart(limits, deadline, asked, ownLimit), completion);
    startInTurn(lock);
    return;
  }
  Flow* flow = nullptr;
  const bool wasInTheRound = unlist(*owner);
  try {
    flow = &flowFor(*owner, host);
    waiting.emplace(Waiting{nextTurn_, deadline, bytes, std::move(request), limits, std::move(completion), flow});
    keep(*flow, *waiting);
  } catch (...) {
    if (flow) list(*flow);
    list(*owner, wasInTheRound);
    forgetIfIdle(*owner);
    forgetIfIdle(host);
    throw;
  }
  ++nextTurn_;
  ++host.waiting;
  ++owner->waiting;
  owner->waitingBytes += bytes;
  ++waitingCount_;
  waitingBytes_ += bytes;
  list(*flow);
  list(*owner, wasInTheRound);
  startInTurn(lock);
}

// Why a transfer of `owner` to the host `hostKey_` may not wait, if it may
// not: it would have to wait, and its waiting would take its owner past its
// share (its first waiting transfer too), or the waiting transfers past
// their byte limit (its new records included), which a transfer that finds
// none waiting is never held to.
std::optional<HTTPErrorCode> TransferLimiter::refusal(std::uint64_t ownerID, std::size_t bytes) const {
  const std::string& key = hostKey_;
  // Nothing waits, and it would be within any owner's share: taken.
  if (waitingCount_ == 0 && bytes + hostRecordBytes(key) <= limits_.perOwnerWaitingBytes) return std::nullopt;
  const auto host = hosts_.find(key);
  const auto owner = owners_.find(ownerID);
  const bool newHost = host == hosts_.end();
  const bool newOwner = owner == owners_.end();
  const bool hostFull = !newHost && host->second->running >= limits_.perHost;
  const bool ownerFull = !newOwner && owner->second->running >= limits_.perOwner;
  if (running_ < limits_.session && !hostFull && !ownerFull) return std::nullopt;  // starts now
  const bool newFlow = newOwner || newHost || !owner->second->flows.contains(host->second.get());
  const std::size_t ownerWaiting = newOwner ? 0 : owner->second->waiting;
  const std::size_t ownerBytes = newOwner ? 0 : std::min(owner->second->waitingBytes, limits_.perOwnerWaitingBytes);
  const std::size_t share = bytes + (newFlow ? hostRecordBytes(key) : 0);
  if (ownerWaiting >= limits_.perOwnerWaiting || share > limits_.perOwnerWaitingBytes - ownerBytes) {
    return HTTPErrorCode::tooManyWaitingForOwner;
  }
  if (waitingCount_ == 0) return std::nullopt;
  std::size_t needed = bytes;
  if (newHost) needed += hostRecordBytes(key);
  if (newOwner) needed += kRecordShare;
  if (newFlow) needed += kRecordShare;
  if (needed > limits_.waitingBytes - std::min(waitingBytes_, limits_.waitingBytes)) {
    return HTTPErrorCode::tooManyWaiting;
  }
  return std::nullopt;
}

// Whether a transfer of `owner` to `host` takes a place now, ahead of
// nothing: the session, its host and its owner have room, and no waiting
// transfer could start (no owner in the round has one on a host that is not
// full), as is the case whenever the limiter is between turns.
bool TransferLimiter::startsAtOnce(const Host& host, const Owner& owner) const {
  return running_ < limits_.session && host.running < limits_.perHost && owner.running < limits_.perOwner &&
         wide_.empty() && openHosts_.empty();
}

TransferLimiter::Host& TransferLimiter::hostFor() {
  if (const auto found = hosts_.find(hostKey_); found != hosts_.end()) return *found->second;
  Hosts::iterator position;
  if (!spareHosts_.empty()) {
    Hosts::node_type node = std::move(spareHosts_.back());
    spareHosts_.pop_back();
    try {
      node.key() = hostKey_;
    } catch (...) {
      keepSpare(spareHosts_, std::move(node));
      throw;
    }
    Host& host = *node.mapped();
    host.running = 0;
    host.waiting = 0;
    host.open = false;
    position = hosts_.insert(std::move(node)).position;
  } else {
    auto made = std::make_unique<Host>();
    made->entry = detachedNode<OpenHosts>(made.get());
    position = hosts_.emplace(hostKey_, std::move(made)).first;
  }
  Host& host = *position->second;
  host.position = position;
  host.number = nextHost_++;
  waitingBytes_ += hostRecordBytes(hostKey_);
  return host;
}

TransferLimiter::Owner& TransferLimiter::ownerFor(std::uint64_t id) {
  if (const auto found = owners_.find(id); found != owners_.end()) return *found->second;
  Owners::iterator position;
  if (!spareOwners_.empty()) {
    Owners::node_type node = std::move(spareOwners_.back());
    spareOwners_.pop_back();
    node.key() = id;
    Owner& owner = *node.mapped();
    owner.running = 0;
    owner.waiting = 0;
    owner.waitingBytes = 0;
    owner.round = 0;
    owner.inTheRound = false;
    owner.wide = false;
    position = owners_.insert(std::move(node)).position;
  } else {
    auto made = std::make_unique<Owner>();
    made->entry = detachedNode<Rotation>(made.get());
    position = owners_.emplace(id, std::move(made)).first;
  }
  Owner& owner = *position->second;
  owner.position = position;
  waitingBytes_ += kRecordShare;
  return owner;
}

// The owner's flow to `host`, made (or taken from the spares) when it has
// none. The owner is out of the round (unlist) while its flows change.
TransferLimiter::Flow& TransferLimiter::flowFor(Owner& owner, Host& host) {
  if (const auto found = owner.flows.find(&host); found != owner.flows.end()) return found->second;
  Flow* flow = nullptr;
  if (!spareFlows_.empty()) {
    Flows::node_type node = std::move(spareFlows_.back());
    spareFlows_.pop_back();
    node.key() = &host;
    flow = &owner.flows.insert(std::move(node)).position->second;
  } else {
    // Made first: the flow is not kept when they cannot be.
    ByTurn::node_type entry = detachedNode<ByTurn>(nullptr);
    ByRound::node_type roundEntry = detachedNode<ByRound>(nullptr);
    flow = &owner.flows.try_emplace(&host).first->second;
    flow->entry = std::move(entry);
    flow->entry.mapped() = flow;
    flow->roundEntry = std::move(roundEntry);
    flow->roundEntry.mapped() = flow;
  }
  flow->owner = &owner;
  flow->host = &host;
  flow->listed = false;
  waitingBytes_ += kRecordShare;
  owner.waitingBytes += hostRecordBytes(host.position->first);
  return *flow;
}

// Moves `waiting` to the end of `flow`'s queue, in a spare node when there
// is one, and among the deadlines when it has one. Uncounted. Its nodes are
// made before it moves: one that memory refuses throws having kept nothing,
// with `waiting` as it was.
TransferLimiter::WaitingList::iterator TransferLimiter::keep(Flow& flow, Waiting& waiting) {
  Deadlines::node_type deadline;
  if (waiting.deadline != MonotonicTime::max()) {
    if (spareDeadlines_.empty()) {
      deadline = detachedNode<Deadlines>(WaitingList::iterator());
    } else {
      deadline = std::move(spareDeadlines_.back());
      spareDeadlines_.pop_back();
    }
    deadline.key() = {waiting.deadline, waiting.turn};
  }
  if (spareWaiting_.empty()) {
    try {
      // A node that cannot be made leaves `waiting` where it is.
      flow.waiting.push_back(std::move(waiting));
    } catch (...) {
      if (deadline) keepSpare(spareDeadlines_, std::move(deadline));
      throw;
    }
  } else {
    flow.waiting.splice(flow.waiting.end(), spareWaiting_, spareWaiting_.begin());
    --spareWaitingCount_;
    flow.waiting.back() = std::move(waiting);
  }
  const WaitingList::iterator kept = std::prev(flow.waiting.end());
  if (deadline) {
    deadline.mapped() = kept;
    deadlines_.insert(std::move(deadline));
  }
  return kept;
}

// Takes `owner` out of the round, and gives whether it was in it. Never
// allocates; walks its flows only when it has at most fullHostsAtMost_.
bool TransferLimiter::unlist(Owner& owner) {
  if (!owner.inTheRound) return false;
  if (owner.wide) {
    owner.entry = wide_.extract(owner.widePosition);
  } else {
    for (auto& [host, flow] : owner.flows) {
      flow.roundEntry = host->byRound.extract(flow.roundPosition);
      place(*host);
    }
  }
  owner.inTheRound = false;
  return true;
}

// Puts `owner`, out of the round, back in it while it has a waiting transfer
// and room for another: at its place if it was in the round, else at the
// back. Never allocates.
void TransferLimiter::list(Owner& owner, bool wasInTheRound) {
  if (owner.flows.empty() || owner.running >= limits_.perOwner) return;
  if (!wasInTheRound) owner.round = nextRound_++;
  owner.inTheRound = true;
  owner.wide = owner.flows.size() > fullHostsAtMost_;
  if (owner.wide) {
    owner.entry.key() = owner.round;
    owner.widePosition = wide_.insert(std::move(owner.entry)).position;
    return;
  }
  for (auto& [host, flow] : owner.flows) {
    flow.roundEntry.key() = owner.round;
    flow.roundPosition = host->byRound.insert(std::move(flow.roundEntry)).position;
    place(*host);
  }
}

// Lists `flow` in its owner's `byTurn` by its first waiting transfer, and
// forgets it (keeping it among the spares) once nothing of it waits. Its
// owner is out of the round. Never allocates.
void TransferLimiter::list(Flow& flow) {
  Owner& owner = *flow.owner;
  if (flow.listed) {
    flow.entry = owner.byTurn.extract(flow.position);
    flow.listed = false;
  }
  if (flow.waiting.empty()) {
    owner.waitingBytes -= hostRecordBytes(flow.host->position->first);
    waitingBytes_ -= kRecordShare;
    keepSpare(spareFlows_, owner.flows.extract(flow.host));
    return;
  }
  flow.entry.key() = flow.waiting.front().turn;
  flow.position = owner.byTurn.insert(std::move(flow.entry)).position;
  flow.listed = true;
}

// Keeps `host` among the open hosts, by the place of its first owner, while
// it is not full and has owners listed under it. Never allocates.
void TransferLimiter::place(Host& host) {
  const bool open = host.running < limits_.perHost && !host.byRound.empty();
  if (open && host.open && host.openPosition->first.first == host.byRound.begin()->first) return;
  if (host.open) {
    host.entry = openHosts_.extract(host.openPosition);
    host.open = false;
  }
  if (!open) return;
  host.entry.key() = {host.byRound.begin()->first, host.number};
  host.openPosition = openHosts_.insert(std::move(host.entry)).position;
  host.open = true;
}

// Forgets `owner` once nothing of it waits or runs, keeping its record among
// the spares. Never allocates.
void TransferLimiter::forgetIfIdle(Owner& owner) {
  if (!owner.flows.empty() || owner.running > 0) return;
  waitingBytes_ -= kRecordShare;
  keepSpare(spareOwners_, owners_.extract(owner.position));
}

// Forgets `host` once nothing of it runs or waits, keeping its record among
// the spares. Never allocates.
void TransferLimiter::forgetIfIdle(Host& host) {
  if (host.running > 0 || host.waiting > 0) return;
  place(host);
  waitingBytes_ -= hostRecordBytes(host.position->first);
  keepSpare(spareHosts_, hosts_.extract(host.position));
}

// Moves `waiting` from `flow` to the end of `into`, uncounted. The caller
// brings the flow, its owner and its host up to date.
void TransferLimiter::remove(Flow& flow, WaitingList::iterator waiting, WaitingList& into) {
  if (waiting->deadline != MonotonicTime::max()) {
    Deadlines::node_type deadline = deadlines_.extract(std::pair(waiting->deadline, waiting->turn));
    if (deadline) keepSpare(spareDeadlines_, std::move(deadline));
  }
  --flow.host->waiting;
  --flow.owner->waiting;
  flow.owner->waitingBytes -= waiting->bytes;
  --waitingCount_;
  waitingBytes_ -= waiting->bytes;
  into.splice(into.end(), flow.waiting, waiting);
}

// Takes `waiting` out of the queue, to the end of `into`, and brings the
// records up to date: all but its owner's, which the caller forgets once it
// is idle.
void TransferLimiter::endWaiting(WaitingList::iterator waiting, WaitingList& into) {
  Flow& flow = *waiting->flow;
  Owner& owner = *flow.owner;
  Host& host = *flow.host;
  const bool wasInTheRound = unlist(owner);
  remove(flow, waiting, into);
  list(flow);
  list(owner, wasInTheRound);
  forgetIfIdle(host);
}

// Keeps the nodes of `used`, whose transfers have been taken out, among the
// spares while they have room.
void TransferLimiter::recycle(WaitingList& used) {
  while (!used.empty() && spareWaitingCount_ < kSpareRecords) {
    spareWaiting_.splice(spareWaiting_.end(), used, used.begin());
    ++spareWaitingCount_;
  }
}

// The owner whose turn it is: the first in the round of those with a waiting
// transfer whose host is not full.
TransferLimiter::Owner* TransferLimiter::nextOwner() const {
  Owner* next = wide_.empty() ? nullptr : wide_.begin()->second;
  if (!openHosts_.empty()) {
    Owner* first = openHosts_.begin()->second->byRound.begin()->second->owner;
    if (next == nullptr || first->round < next->round) next = first;
  }
  return next;
}

// Counts a transfer of `owner` to `host` as running, and sends its owner,
// out of the round (unlist), to the back of it.
void TransferLimiter::countRunning(Host& host, Owner& owner) {
  ++host.running;
  ++owner.running;
  ++running_;
  owner.round = nextRound_++;
  list(owner, true);
  place(host);
}

// The waiting transfer whose turn has come, counted as running; none while
// the session is full or no waiting transfer has room on its host and with
// its owner. Within the owner, the flows skipped are on full hosts: at most
// fullHostsAtMost_.
std::optional<TransferLimiter::Started> TransferLimiter::takeNext(MonotonicTime now) {
  if (running_ >= limits_.session) return std::nullopt;
  Owner* const owner = nextOwner();
  if (owner == nullptr) return std::nullopt;
  Flow* flow = nullptr;
  for (const auto& listed : owner->byTurn) {
    if (listed.second->host->running < limits_.perHost) {
      flow = listed.second;
      break;
    }
  }
  if (flow == nullptr) return std::nullopt;  // not reached: the owner has a host that is not full
  Host& host = *flow->host;
  unlist(*owner);
  WaitingList taken;
  remove(*flow, flow->waiting.begin(), taken);
  list(*flow);  // may forget the flow
  countRunning(host, *owner);
  Started started{&host, owner, std::move(taken.front())};
  recycle(taken);
  started.transfer.limits =
      limitsAtStart(started.transfer.limits, started.transfer.deadline, now, started.transfer.request.timeLimit);
  return started;
}

// Hands a transfer counted as running to the transport, with a completion
// that gives its place back when it ends. When the transport refuses it (or
// memory does not suffice for its completion), gives the place back and
// completes the transfer with an error, without the lock; gives whether the
// transport took it.
bool TransferLimiter::handOver(std::unique_lock<std::mutex>& lock, Host& host, Owner& owner, HTTPRequest request,
                               HTTPTransferLimits limits, HTTPCompletion& completion) noexcept {
  std::shared_ptr<InFlight> inFlight;
  std::string_view refusal = kNotStarted;
  try {
    if (!transport_) throw std::logic_error("the limiter is closed");
    inFlight = std::make_shared<InFlight>(weak_from_this(), host, owner, std::move(completion));
    transport_->perform(std::move(request), limits,
                        [inFlight](HTTPResult result) noexcept { inFlight->end(std::move(result)); });
    return true;
  } catch (const std::bad_alloc&) {
    // Refused for want of memory, the transfer never reached the transport:
    // its caller hears so (isOutOfMemory).
    refusal = kHTTPOutOfMemory;
  } catch (...) {
    // Refused: the transfer never reached the transport.
  }
  // A transport that ended it all the same has given the place back.
  if (!inFlight || !inFlight->ended.exchange(true)) givePlaceBack(host, owner);
  HTTPCompletion& refused = inFlight ? inFlight->completion : completion;
  lock.unlock();
  deliverError(refused, HTTPErrorCode::unknown, refusal);
  lock.lock();
  return false;
}

// Ends the waiting transfers whose deadline has come, then hands each
// transfer whose turn has come to the transport, and schedules the next
// check of the deadlines. The lock stays held while transfers are handed
// over, so that the transport gets them in their turns whichever threads
// free the places (a transport never completes a transfer inside
// `perform`); it is released to complete a transfer that timed out or that
// the transport refused (whose place goes to the next). The clock is read
// for each transfer handed over, with the lock held since: a deadline that
// falls while time-outs are delivered ends its transfer instead of
// starting it. Allocates only in what it hands the transport and in the
// timer, whose failures it takes.
void TransferLimiter::startInTurn(std::unique_lock<std::mutex>& lock) noexcept {
  while (true) {
    const MonotonicTime now = deadlineLoop_->now();
    if (endOverdue(lock, now)) continue;  // the lock was let go: the clock is read again
    std::optional<Started> next = takeNext(now);
    if (!next) {
      scheduleDeadlineCheck(now);
      return;
    }
    handOver(lock, *next->host, *next->owner, std::move(next->transfer.request), next->transfer.limits,
             next->transfer.completion);
  }
}

// Completes, one at a time and without the lock, each waiting transfer whose
// deadline is at or before `now`; gives whether it completed any.
bool TransferLimiter::endOverdue(std::unique_lock<std::mutex>& lock, MonotonicTime now) noexcept {
  bool ended = false;
  while (!deadlines_.empty() && deadlines_.begin()->first.first <= now) {
    const WaitingList::iterator waiting = deadlines_.begin()->second;
    Owner& owner = *waiting->flow->owner;
    WaitingList overdue;
    endWaiting(waiting, overdue);
    forgetIfIdle(owner);
    lock.unlock();
    deliverError(overdue.front().completion, HTTPErrorCode::timedOut, "the transfer waited past its time limit");
    lock.lock();
    ended = true;
  }
  return ended;
}

// Sets the timer for the earliest deadline of a waiting transfer, unless it
// is set for that time or sooner. When memory does not suffice, the timer
// is left unset (a move that failed may have taken it off its loop) and set
// at the next use: until then a waiting transfer still ends by its deadline
// when the next place frees, as one must before it could start.
void TransferLimiter::scheduleDeadlineCheck(MonotonicTime now) noexcept {
  if (deadlines_.empty() || !transport_) return;
  const MonotonicTime earliest = deadlines_.begin()->first.first;
  try {
    if (deadlineTimer_.isValid()) {
      if (deadlineTimer_.fireDate() > earliest) deadlineTimer_.setFireDate(earliest);
      return;
    }
    deadlineTimer_ = Timer::scheduled(*deadlineLoop_, earliest - now, false, [limiter = weak_from_this()] {
      if (const std::shared_ptr<TransferLimiter> self = limiter.lock()) self->deadlineCheckDue();
    });
  } catch (...) {
    deadlineTimer_.invalidate();
  }
}

void TransferLimiter::deadlineCheckDue() noexcept {
  std::unique_lock lock(mutex_);
  // Reset before the check, so that it can schedule the next.
  deadlineTimer_ = Timer();
  startInTurn(lock);
}

void TransferLimiter::finished(Host& host, Owner& owner) noexcept {
  std::unique_lock lock(mutex_);
  givePlaceBack(host, owner);
  startInTurn(lock);
}

void TransferLimiter::givePlaceBack(Host& host, Owner& owner) noexcept {
  --host.running;
  --owner.running;
  --running_;
  // An owner that had reached its limit goes back into the round, at the back.
  if (!owner.inTheRound) list(owner, false);
  forgetIfIdle(owner);
  place(host);
  forgetIfIdle(host);
}

}  // namespace QuorvelAds
