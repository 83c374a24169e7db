// HTTPSession: issues HTTP requests through a transport and hands each
// outcome to its completion on the session's own callback queue (a serial
// queue of its own unless one is given).
//
// The SDK uses two: the shared session (HTTPSession::shared(), for tracking,
// impressions, clicks and images) and the ad-server client's private
// session. Time-outs: a request waits at most the smaller of its own
// `timeoutInterval` and the session's `timeoutIntervalForRequest` for its
// connection and without data moving. In all, it takes at most the
// session's `timeoutIntervalForResource`, or its own `resourceTimeLimit`
// when shorter, from the moment it is asked for (its wait for a place
// included: one that waits past it completes with `timedOut` and never
// starts), and at most its own `timeLimit` (when given) from the moment its
// transfer starts. The response may hold at most
// the request's `maximumResponseBytes`, and must come at least as fast as its
// `rateFloor`. A request whose task is cancelled, or what it is for gone,
// ends as cancelled (HTTPTypes.h).
//
// Transfers in flight: at most the configuration's
// `maximumTransfersInFlight` at once, `maximumTransfersPerHost` to one host
// and `maximumTransfersPerOwner` for one owner (HTTPRequest::owner); the
// others wait, holding only their request, up to `maximumWaitingBytes` in
// all and `maximumWaitingTransfersPerOwner` and `maximumWaitingBytesPerOwner`
// for one owner (past them, a transfer that would wait fails at once with
// `tooManyWaiting` or `tooManyWaitingForOwner`), and free places go in turn
// to the owners with waiting transfers (TransferLimiter.h). A session with
// first-party places (`maximumFirstPartyTransfersInFlight`, the shared
// session's kFirstPartyTransferLimit) runs the first-party requests
// (HTTPRequest::firstParty: the ad server's impression and click URLs) there,
// apart from the others, so that they never wait behind third-party
// transfers: a host is held to the same limit there, counted apart (so it
// may have as many first-party transfers in flight again), an owner to its
// first-party limits (`maximumFirstPartyTransfersPerOwner`, and its waiting
// ones), and what waits for them holds at most
// `maximumFirstPartyWaitingBytes`. Waiting transfers of a session that is
// destroyed complete as cancelled; a transfer that cannot be started
// completes with an error.
//
// Requests are checked before anything is sent: a URL that is not http or
// https (or has no host), or a header field whose name or value could break
// the request (control characters, a name that is not a token), completes
// with an error and opens no connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/TaskQueue.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

class TransferLimiter;

struct HTTPSessionConfiguration {
  Duration timeoutIntervalForRequest = std::chrono::seconds(60);
  Duration timeoutIntervalForResource = std::chrono::hours(24 * 7);
  std::size_t maximumTransfersInFlight = kSessionTransferLimit;
  std::size_t maximumTransfersPerHost = kHostTransferLimit;
  // By default an owner may hold every place the session has.
  std::size_t maximumTransfersPerOwner = kSessionTransferLimit;
  std::size_t maximumWaitingBytes = kWaitingTransferByteLimit;
  // By default an owner may keep waiting all the session lets wait.
  std::size_t maximumWaitingTransfersPerOwner = SIZE_MAX;
  std::size_t maximumWaitingBytesPerOwner = SIZE_MAX;
  // Places of their own for first-party requests; none: they take their
  // turn with the others. There, an owner holds at most
  // maximumFirstPartyTransfersPerOwner places and keeps at most
  // maximumFirstPartyWaitingTransfersPerOwner and
  // maximumFirstPartyWaitingBytesPerOwner waiting.
  std::size_t maximumFirstPartyTransfersInFlight = 0;
  std::size_t maximumFirstPartyTransfersPerOwner = kFirstPartyOwnerTransferLimit;
  std::size_t maximumFirstPartyWaitingBytes = kFirstPartyWaitingByteLimit;
  std::size_t maximumFirstPartyWaitingTransfersPerOwner = kFirstPartyOwnerWaitingTransferLimit;
  std::size_t maximumFirstPartyWaitingBytesPerOwner = kFirstPartyOwnerWaitingByteLimit;
  // The run loop on whose clock the transfers' deadlines are kept and whose
  // timer ends those that wait past theirs; nothing: the main run loop.
  std::shared_ptr<EventLoop> deadlineLoop = nullptr;
};

class HTTPSession {
 public:
  // Where the completion of a request that was sent runs.
  enum class Delivery {
    // Posted to the callback queue.
    callbackQueue,
    // At once on the transport's thread that ended the transfer, one thread
    // hop fewer. For completions that only decode the answer and hand it on:
    // the transport's other transfers wait meanwhile, and the completion
    // must not wait for the transport.
    transportThread,
  };

  // The shared session: sharedConfiguration(), over the shared curl
  // transport, completing on its own serial queue. Created on first use and
  // never destroyed.
  static const std::shared_ptr<HTTPSession>& shared();
  // The default configuration, but at most kTrackingStallLimit for a
  // connection or a pause in the data, kGetTimeLimit for a whole transfer,
  // for one owner kOwnerTransferLimit places, kOwnerWaitingTransferLimit
  // waiting transfers and kOwnerWaitingByteLimit, and
  // kFirstPartyTransferLimit first-party places (with the first-party limits
  // for an owner).
  static HTTPSessionConfiguration sharedConfiguration();

  // Gives the shared session `transport` instead of the curl transport. Only
  // for test programs (a RecordingTransport) and only before anything has
  // used `shared()`; a later call stops the process.
  static void installSharedTransport(std::shared_ptr<HTTPTransport> transport);

  // `transport` defaults to the shared curl transport, `callbackQueue` to a
  // new serial queue of the session's own.
  explicit HTTPSession(HTTPSessionConfiguration configuration = {}, std::shared_ptr<HTTPTransport> transport = nullptr,
                       std::shared_ptr<TaskQueue> callbackQueue = nullptr, Delivery delivery = Delivery::callbackQueue);
  ~HTTPSession();

  HTTPSession(const HTTPSession&) = delete;
  HTTPSession& operator=(const HTTPSession&) = delete;

  // Starts the request, or queues it behind the transfers in flight, and
  // returns; `completion` runs once, never inside this call: where the
  // session's delivery says, and on the callback queue when the request is
  // refused before sending or cannot be started. (Waiting transfers
  // cancelled by the session's destruction complete on the destroying
  // thread; with transportThread delivery, one that waited past its time
  // limit completes where that was found: on the deadline loop's thread, or
  // the transport's.) Throws std::bad_alloc only when memory does not
  // suffice even to keep the request (TransferLimiter::perform) or to post
  // its refusal: then nothing was kept, and `completion` never runs.
  void dataTask(HTTPRequest request, HTTPCompletion completion);

  const HTTPSessionConfiguration& configuration() const { return configuration_; }
  TaskQueue& callbackQueue() const { return *callbackQueue_; }

 private:
  const HTTPSessionConfiguration configuration_;
  const std::shared_ptr<TaskQueue> callbackQueue_;
  const std::shared_ptr<TransferLimiter> limiter_;
  // The first-party places, when the session has them.
  const std::shared_ptr<TransferLimiter> firstPartyLimiter_;
  const Delivery delivery_;
};

}  // namespace QuorvelAds
