// TransferLimiter: keeps the transfers of one HTTP session within the
// session's limits on transfers in flight: at most `sessionLimit` at once,
// and at most `hostLimit` of them to one host (the host name, whatever its
// case, and the port; a transfer counts against the host of its first
// request, redirects included).
//
// A transfer without a place waits, holding only its request, limits and
// completion: the transport sees nothing of it (CurlTransport makes no easy
// handle for it) until it starts. Places go to the waiting transfers in the
// order they were asked for; a transfer whose host is full lets the next
// ones to other hosts pass. The waiting transfers hold at most
// `waitingByteLimit` bytes in all (each counted as its request's URL,
// method, header fields and body, and kWaitingTransferShare for the rest of
// it): a transfer that would have to wait past that completes at once with
// the HTTP error `unknown`, so that a sender of endless requests cannot grow
// the queue without end. One that can start now, or finds no transfer
// waiting, is always taken.
//
// A transfer that cannot be handed to the transport (the transport throws,
// as on std::bad_alloc) completes with the HTTP error `unknown` instead, and
// its place goes to the next. `close` (called by the session that ends, or
// else the destructor) completes the transfers still waiting with
// `cancelled` and lets go of the transport on the calling thread; those in
// flight complete as the transport ends them. A completion in flight may
// hold the limiter past its session, but never the transport: a transport
// is never released on its own thread.
//
// The transport gets the transfers in their turns, whichever threads ask for
// them or free places: the limiter hands them over under its lock, so its
// transport must never complete a transfer inside `perform` (as
// HTTPTransport requires). Completions run once each: on the transport's
// thread, or, for a transfer that could not start or was cancelled, on the
// thread that found it so, which may be the one calling `perform`. A
// completion given here must therefore not run the caller's code itself
// (the session's posts it to its callback queue). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"

namespace QuorvelAds {

class TransferLimiter : public std::enable_shared_from_this<TransferLimiter> {
 public:
  // What one waiting transfer is counted besides its request's texts and
  // body: the transfer's own record and its completion.
  static constexpr std::size_t kWaitingTransferShare = 256;

  // Limits below 1 count as 1.
  TransferLimiter(std::shared_ptr<HTTPTransport> transport, std::size_t sessionLimit, std::size_t hostLimit,
                  std::size_t waitingByteLimit = kWaitingTransferByteLimit);
  ~TransferLimiter();

  TransferLimiter(const TransferLimiter&) = delete;
  TransferLimiter& operator=(const TransferLimiter&) = delete;

  // Hands the transfer to the transport now, or once it has a place; or,
  // when it would have to wait past the byte limit, completes it with an
  // error. Throws only when the transfer cannot even be kept waiting
  // (std::bad_alloc); then nothing was kept and `completion` does not run.
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion);

  // Completes the waiting transfers with `cancelled` and releases the
  // transport, on this thread; later transfers are refused like those the
  // transport cannot start. Called once the limiter's owner ends.
  void close();

 private:
  struct Waiting;
  struct Host;
  struct Started;
  using Hosts = std::map<std::string, std::unique_ptr<Host>>;
  // The hosts with a free place and a waiting transfer, by the turn of their
  // first waiting transfer.
  using ReadyHosts = std::map<std::uint64_t, Host*>;

  Host& hostFor(const URL& url);
  void refresh(Host& host);
  std::optional<Started> takeNext();
  void startInTurn(std::unique_lock<std::mutex>& lock);
  void finished(Host& host);

  const std::size_t sessionLimit_;
  const std::size_t hostLimit_;
  const std::size_t waitingByteLimit_;

  std::mutex mutex_;  // guards everything below
  std::shared_ptr<HTTPTransport> transport_;  // none once closed
  Hosts hosts_;
  ReadyHosts readyHosts_;
  std::size_t running_ = 0;
  std::size_t waitingBytes_ = 0;
  std::uint64_t nextTurn_ = 0;
};

}  // namespace QuorvelAds
