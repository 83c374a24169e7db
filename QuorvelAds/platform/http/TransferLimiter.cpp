#include "QuorvelAds/platform/http/TransferLimiter.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/http/CompletionDelivery.h"
#include "QuorvelAds/platform/http/RedirectPolicy.h"

namespace QuorvelAds {
namespace {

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
std::size_t waitingBytes(const HTTPRequest& request, std::size_t share) {
  std::size_t bytes = share + request.url.absoluteString().size() + request.method.size() + request.body.size();
  for (const auto& [name, value] : request.headerFields) bytes += name.size() + value.size();
  return bytes;
}

}  // namespace

struct TransferLimiter::Waiting {
  std::uint64_t turn;
  std::size_t bytes;
  HTTPRequest request;
  HTTPTransferLimits limits;
  HTTPCompletion completion;
};

struct TransferLimiter::Host {
  Hosts::iterator position;
  std::deque<Waiting> waiting;
  std::size_t running = 0;
  // The host's entry in readyHosts_: in the map while `ready`, kept here
  // otherwise, so that moving it in and out never allocates.
  ReadyHosts::node_type readyEntry;
  ReadyHosts::iterator readyPosition;
  bool ready = false;
};

struct TransferLimiter::Started {
  Host* host;
  Waiting transfer;
};

TransferLimiter::TransferLimiter(std::shared_ptr<HTTPTransport> transport, std::size_t sessionLimit,
                                 std::size_t hostLimit, std::size_t waitingByteLimit)
    : sessionLimit_(std::max<std::size_t>(sessionLimit, 1)),
      hostLimit_(std::max<std::size_t>(hostLimit, 1)),
      waitingByteLimit_(waitingByteLimit),
      transport_(std::move(transport)) {}

TransferLimiter::~TransferLimiter() { close(); }

void TransferLimiter::close() {
  std::vector<HTTPCompletion> cancelled;
  std::shared_ptr<HTTPTransport> transport;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    for (auto next = hosts_.begin(); next != hosts_.end();) {
      Host& host = *(next++)->second;  // refresh may erase the host
      for (Waiting& waiting : host.waiting) cancelled.push_back(std::move(waiting.completion));
      host.waiting.clear();
      refresh(host);
    }
    waitingBytes_ = 0;
  }
  for (HTTPCompletion& completion : cancelled) deliverError(completion, HTTPErrorCode::cancelled);
  // The transport goes here, outside the lock: its transfers in flight may
  // still finish through `finished`.
}

void TransferLimiter::perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) {
  const std::size_t bytes = waitingBytes(request, kWaitingTransferShare);
  std::unique_lock lock(mutex_);
  Host& host = hostFor(request.url);
  const bool startsNow = running_ < sessionLimit_ && host.running < hostLimit_;
  if (!startsNow && waitingBytes_ > 0 && bytes > waitingByteLimit_ - std::min(waitingBytes_, waitingByteLimit_)) {
    refresh(host);  // a host that was new and got nothing goes again
    lock.unlock();
    deliverError(completion, HTTPErrorCode::unknown, "too many transfers are waiting to start");
    return;
  }
  try {
    host.waiting.push_back(Waiting{nextTurn_, bytes, std::move(request), limits, std::move(completion)});
  } catch (...) {
    refresh(host);  // a host that was new and got nothing goes again
    throw;
  }
  waitingBytes_ += bytes;
  ++nextTurn_;
  refresh(host);
  startInTurn(lock);
}

TransferLimiter::Host& TransferLimiter::hostFor(const URL& url) {
  std::string key = hostKey(url);
  if (const auto found = hosts_.find(key); found != hosts_.end()) return *found->second;
  auto host = std::make_unique<Host>();
  ReadyHosts spare;
  spare.emplace(0, host.get());
  host->readyEntry = spare.extract(spare.begin());
  const Hosts::iterator position = hosts_.emplace(std::move(key), std::move(host)).first;
  position->second->position = position;
  return *position->second;
}

// Puts `host` among the ready hosts when it has a free place and a waiting
// transfer, and forgets it when it has neither a transfer running nor one
// waiting.
void TransferLimiter::refresh(Host& host) {
  if (host.ready) {
    host.readyEntry = readyHosts_.extract(host.readyPosition);
    host.ready = false;
  }
  if (!host.waiting.empty() && host.running < hostLimit_) {
    host.readyEntry.key() = host.waiting.front().turn;
    host.readyPosition = readyHosts_.insert(std::move(host.readyEntry)).position;
    host.ready = true;
  } else if (host.waiting.empty() && host.running == 0) {
    hosts_.erase(host.position);
  }
}

// The waiting transfer whose turn has come, counted as running; none while
// the session is full or no host has a free place.
std::optional<TransferLimiter::Started> TransferLimiter::takeNext() {
  if (running_ >= sessionLimit_ || readyHosts_.empty()) return std::nullopt;
  Host& host = *readyHosts_.begin()->second;
  std::optional<Started> next(Started{&host, std::move(host.waiting.front())});
  host.waiting.pop_front();
  waitingBytes_ -= next->transfer.bytes;
  ++host.running;
  ++running_;
  refresh(host);
  return next;
}

// Hands each transfer whose turn has come to the transport. The lock stays
// held meanwhile, so that the transport gets them in their turns whichever
// threads free the places (a transport never completes a transfer inside
// `perform`). One the transport refuses gives its place to the next, and
// completes with an error while the lock is released.
void TransferLimiter::startInTurn(std::unique_lock<std::mutex>& lock) {
  while (std::optional<Started> next = takeNext()) {
    Host& host = *next->host;
    std::shared_ptr<HTTPCompletion> completion;
    try {
      if (!transport_) throw std::logic_error("the limiter is closed");
      completion = std::make_shared<HTTPCompletion>(std::move(next->transfer.completion));
      transport_->perform(std::move(next->transfer.request), next->transfer.limits,
                          [limiter = weak_from_this(), &host, completion](HTTPResult result) {
                            if (const std::shared_ptr<TransferLimiter> self = limiter.lock()) self->finished(host);
                            deliverResult(*completion, std::move(result));
                          });
      continue;
    } catch (...) {
      // Refused: the transfer never reached the transport.
    }
    --host.running;
    --running_;
    refresh(host);
    HTTPCompletion& refused = completion ? *completion : next->transfer.completion;
    lock.unlock();
    deliverError(refused, HTTPErrorCode::unknown, "the transfer could not be started");
    lock.lock();
  }
}

void TransferLimiter::finished(Host& host) {
  std::unique_lock lock(mutex_);
  --host.running;
  --running_;
  refresh(host);
  startInTurn(lock);
}

}  // namespace QuorvelAds
