// TransferLimiter: keeps the transfers of one HTTP session within the
// session's limits, shares its places fairly among those who ask for them,
// and ends the transfers that wait past their deadline.
//
// Places: at most `session` transfers in flight at once, at most `perHost`
// of them to one host (the host name, whatever its case, and the port; a
// transfer counts against the host of its first request, redirects
// included), and at most `perOwner` of them for one owner (the request's
// TransferOwner: the ad whose impression, trackers or images they fetch, the
// page that asked, or the SDK itself).
//
// Turns: a transfer without a place waits, holding only its request, limits
// and completion: the transport sees nothing of it (CurlTransport makes no
// easy handle for it) until it starts. Free places go in turn to the owners
// that have a waiting transfer able to start, round robin (an owner that
// gets a place goes to the back of the round); an owner's own transfers go
// in the order they were asked for, one whose host is full letting the
// owner's next ones to other hosts pass. So one owner's hung list holds at
// most `perOwner` places, and another owner's transfer takes the next free
// place ahead of it.
//
// A turn costs the same however many owners wait: the owners that can start
// are found without a walk. At most session / perHost hosts are full at
// once, so an owner whose waiting transfers go to more hosts than that
// always has one that can start: such an owner is kept in the round by its
// place alone. Any other owner is kept under each host it has transfers
// waiting for, by its place in the round, and the hosts that are not full
// by the place of their first owner; an owner at `perOwner` leaves the
// round until a place of its own frees. A start or a completion moves a
// number of entries of these ordered maps bounded by session / perHost,
// each in O(log n), with n the owners and hosts that wait.
//
// Deadlines: a transfer's total time limit (its limits' totalTimeout)
// counts from the moment it was asked for, waiting included. One still
// waiting at its deadline completes with `timedOut` and never reaches the
// transport; one that starts gets what is left of its limit, and at most
// its request's own time limit (HTTPRequest::timeLimit), which counts from
// the start: its wait for a place is not held against it. Deadlines are
// kept on the clock of the given run loop, whose timer ends the waiting
// transfers as they fall due (they are also ended whenever the limiter is
// used after their deadline). When memory does not suffice to set the
// timer, it is set again at the next use; meanwhile the waiting transfers
// still end by their deadlines as soon as a place frees, which a transfer in
// flight gives back within its own limits.
//
// Memory: the waiting transfers and the limiter's records hold at most
// `waitingBytes` bytes, counted as what they take: a waiting transfer as its
// request's URL, method, header fields and body and kWaitingTransferShare for
// the rest of it (its record, its place among the deadlines, its
// completion), each record of a host, of an owner and of an owner's waiting
// transfers to one host as kRecordShare and the host's name. A transfer
// that would have to wait past the limit completes at once with the HTTP
// error `tooManyWaiting`, so that a sender of endless requests cannot grow
// the queue without end; one that can start now, or finds no transfer
// waiting, is always taken. Records that are no longer needed are kept for
// the next transfers, up to kSpareRecords of each kind, instead of being
// freed and made again for each transfer: a transfer that starts at once
// (nothing waits that could take its place) allocates only what it hands
// the transport.
//
// One owner keeps at most `perOwnerWaiting` transfers waiting and at most
// `perOwnerWaitingBytes` of the waiting bytes: its transfers and its records
// of them, each record of its waiting transfers to one host counted with the
// host's name, as if the host were its alone. Past either, its transfer that
// would have to wait completes at once with `tooManyWaitingForOwner`, and
// the others' transfers still wait their turn: with an owner's share a
// fraction of the session's, only many owners together fill the queue. The
// share holds an owner's first waiting transfer too: one larger than the
// share never waits (it starts only when it can start at once).
//
// Memory that runs out: `perform` throws only when it changed nothing (the
// transfer was neither kept nor completed). A transfer that cannot be handed
// to the transport (the transport throws) completes with the HTTP error
// `unknown` instead ("out of memory" when it threw std::bad_alloc, "the
// transfer could not be started" otherwise), and its place goes to the next. The
// completion handed to the transport gives the transfer's place back once,
// whatever happens after (it is marked ended first), never throws, and then
// hands the result on: the bookkeeping of a transfer that ends cannot fail
// half-way, and never runs twice. The clock is read again for each transfer
// handed over, after every time-out delivered: nothing starts past its
// deadline. `close` (called by the session that ends, or else the
// destructor) completes the transfers still waiting with `cancelled` and
// lets go of the transport on the calling thread; those in flight complete
// as the transport ends them. A completion in flight may
// hold the limiter past its session, but never the transport.
//
// The transport gets the transfers in their turns, whichever threads ask for
// them or free places: the limiter hands them over under its lock, so its
// transport must never complete a transfer inside `perform` (as
// HTTPTransport requires). Completions run once each: on the transport's
// thread, or, for a transfer that could not start, timed out waiting or was
// cancelled, on the thread that found it so, which may be the one calling
// `perform` or the run loop's. A completion given here must therefore not
// run the caller's code itself (the session's posts it to its callback
// queue). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"

namespace QuorvelAds {

class TransferLimiter : public std::enable_shared_from_this<TransferLimiter> {
 public:
  // Limits below 1 count as 1.
  struct Limits {
    std::size_t session = kSessionTransferLimit;
    std::size_t perHost = kHostTransferLimit;
    std::size_t perOwner = kSessionTransferLimit;
    std::size_t waitingBytes = kWaitingTransferByteLimit;
    std::size_t perOwnerWaiting = SIZE_MAX;
    std::size_t perOwnerWaitingBytes = SIZE_MAX;
  };

  // What a waiting transfer is counted besides its request's texts and body,
  // and what each record is counted besides its host's name: what they take
  // in memory, allocator overhead included (bench/transfer_queue_memory
  // checks the figures against what the waiting transfers really hold).
  static constexpr std::size_t kWaitingTransferShare = 768;
  static constexpr std::size_t kRecordShare = 352;
  // Records of each kind kept for later transfers once they are no longer
  // needed (uncounted: a few KiB at most).
  static constexpr std::size_t kSpareRecords = 16;

  // `deadlineLoop` keeps the deadlines: its clock and its timer.
  TransferLimiter(std::shared_ptr<HTTPTransport> transport, Limits limits, std::shared_ptr<EventLoop> deadlineLoop);
  ~TransferLimiter();

  TransferLimiter(const TransferLimiter&) = delete;
  TransferLimiter& operator=(const TransferLimiter&) = delete;

  // Hands the transfer to the transport now, or once it has a place; or,
  // when it would have to wait past a waiting limit (the session's, or its
  // owner's), completes it with the error that names it. Throws only when
  // the transfer cannot even be kept waiting (std::bad_alloc); then nothing
  // was kept and `completion` does not run: it is destroyed before the call
  // returns, on the calling thread, once the limiter's lock is let go, so
  // that what it holds may use the limiter as it goes.
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion);

  // Completes the waiting transfers with `cancelled` and releases the
  // transport, on this thread; later transfers are refused like those the
  // transport cannot start. Called once the limiter's owner ends.
  void close();

  // The bytes counted against the waiting limit now.
  std::size_t waitingBytes() const;

 private:
  struct Waiting;
  struct Host;
  struct Owner;
  struct Flow;
  struct InFlight;
  using WaitingList = std::list<Waiting>;
  using Hosts = std::map<std::string, std::unique_ptr<Host>>;
  using Owners = std::map<std::uint64_t, std::unique_ptr<Owner>>;
  // An owner's flows, by their host.
  using Flows = std::map<Host*, Flow>;
  // The waiting transfers that have a deadline, by deadline, then turn.
  using Deadlines = std::map<std::pair<MonotonicTime, std::uint64_t>, WaitingList::iterator>;
  // Owners by their place in the round: those kept in it by their place
  // alone (`wide_`).
  using Rotation = std::map<std::uint64_t, Owner*>;
  // A host's flows whose owners are kept in the round through their hosts,
  // by their owner's place in the round.
  using ByRound = std::map<std::uint64_t, Flow*>;
  // The hosts not full whose ByRound is not empty, by the place of their
  // first owner, then their own number.
  using OpenHosts = std::map<std::pair<std::uint64_t, std::uint64_t>, Host*>;
  // An owner's flows, by the turn of their first waiting transfer.
  using ByTurn = std::map<std::uint64_t, Flow*>;
  struct Started;

  // The records of `hostKey_`'s host and of the owner `id`, made (or taken
  // from the spares) when there are none.
  Host& hostFor();
  Owner& ownerFor(std::uint64_t id);
  Flow& flowFor(Owner& owner, Host& host);
  WaitingList::iterator keep(Flow& flow, Waiting& waiting);
  std::optional<HTTPErrorCode> refusal(std::uint64_t owner, std::size_t bytes) const;
  bool startsAtOnce(const Host& host, const Owner& owner) const;
  bool unlist(Owner& owner);
  void list(Owner& owner, bool wasInTheRound);
  void list(Flow& flow);
  void place(Host& host);
  void forgetIfIdle(Owner& owner);
  void forgetIfIdle(Host& host);
  void remove(Flow& flow, WaitingList::iterator waiting, WaitingList& into);
  void endWaiting(WaitingList::iterator waiting, WaitingList& into);
  void recycle(WaitingList& used);
  Owner* nextOwner() const;
  void countRunning(Host& host, Owner& owner);
  std::optional<Started> takeNext(MonotonicTime now);
  bool handOver(std::unique_lock<std::mutex>& lock, Host& host, Owner& owner, HTTPRequest request,
                HTTPTransferLimits limits, HTTPCompletion& completion) noexcept;
  void startInTurn(std::unique_lock<std::mutex>& lock) noexcept;
  bool endOverdue(std::unique_lock<std::mutex>& lock, MonotonicTime now) noexcept;
  void scheduleDeadlineCheck(MonotonicTime now) noexcept;
  void deadlineCheckDue() noexcept;
  void finished(Host& host, Owner& owner) noexcept;
  // A transfer of `owner` to `host` ended, or never reached the transport:
  // its place is free, and the records say so. Never allocates.
  void givePlaceBack(Host& host, Owner& owner) noexcept;

  const Limits limits_;
  // An owner waiting on more hosts than this always has a host that is not
  // full: at most this many are full at once.
  const std::size_t fullHostsAtMost_;
  const std::shared_ptr<EventLoop> deadlineLoop_;

  mutable std::mutex mutex_;                  // guards everything below
  std::shared_ptr<HTTPTransport> transport_;  // none once closed
  Hosts hosts_;
  Owners owners_;
  Rotation wide_;
  OpenHosts openHosts_;
  Deadlines deadlines_;
  Timer deadlineTimer_;
  // The key of the host of the transfer being asked for (its buffer kept).
  std::string hostKey_;
  // Records no longer needed, kept for later transfers (each at most
  // kSpareRecords, their room made up front).
  std::vector<Hosts::node_type> spareHosts_;
  std::vector<Owners::node_type> spareOwners_;
  std::vector<Flows::node_type> spareFlows_;
  std::vector<Deadlines::node_type> spareDeadlines_;
  WaitingList spareWaiting_;
  std::size_t spareWaitingCount_ = 0;
  std::size_t running_ = 0;
  std::size_t waitingCount_ = 0;
  std::size_t waitingBytes_ = 0;
  std::uint64_t nextTurn_ = 0;
  std::uint64_t nextRound_ = 0;
  std::uint64_t nextHost_ = 0;
};

}  // namespace QuorvelAds
