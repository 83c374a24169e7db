// CurlTransport: HTTP transfers over libcurl.
//
// One worker thread owns the curl multi handle and every easy handle. Other
// threads only put requests on a queue under a lock and wake the worker with
// curl_multi_wakeup. The worker loops: take queued requests, perform,
// collect finished transfers (each found through CURLOPT_PRIVATE), enforce
// time-outs, and sleep in curl_multi_poll until there is work or a time-out
// falls due.
//
// Transfers use http and https only, with TLS verification on. Redirects are
// followed by the worker itself, so that each hop is checked: at most
// kMaximumRedirects, only to http and https, never from https to http, and
// only within the request's origin when it asks so. A response whose body or
// header lines go past the transfer's byte limit stops there and fails with
// responseTooLarge, and the body's buffer never grows past that limit; a
// failed allocation for it fails the transfer too. Each transfer's time
// limits are kept by its watch (TransferWatch.h): its idle and total
// time-outs, its rate floor (HTTPTransferLimits::rateFloor) over windows,
// and what the response's announced length shows at each window. One whose
// time runs out ends with `timedOut`, the underlying error naming the
// limit; but a ping (HTTPRequest::ping) whose final status line has come
// completes with that response and what came of its body, then as when its
// connection breaks or its body passes the byte limit.
// A transfer that the transport's own callbacks stop for want of memory
// (for the body or a header field) fails with the error of memory ("out of
// memory", HTTPError.h), not with the write error curl gives for the stop.
// A repeatable GET or HEAD (HTTPRequest::repeatable: one whose answer the
// SDK needs and whose repetition counts nothing) whose answer on a reused
// connection curl cannot read as HTTP goes once more, on a new connection:
// bytes that a host sends past the length it announced stay on the pooled
// connection when they come after curl has read that answer, and the next
// request there reads them as its own answer. Any other request (a tracking
// ping, a POST), which its host has read and may count, goes once and fails
// with badServerResponse. curl closes that connection either way, so the
// pool goes on serving honest hosts. A request that gets no byte of answer
// on a reused connection, its host having closed it, curl sends once more on
// a new connection whatever its method, as HTTP clients and browsers do: a
// host most often closes a kept connection idle, without reading what
// arrives there; one that read the request before it closed sees it twice,
// and a request on a new connection never goes again.
// Whether a request may have reached its host, its task hears as each hop
// ends, before its completion runs (TransferTask::leaves): a hop whose
// request curl was about to make (its pre-request callback, the connection
// made or reused) may have left, unless curl's one try at it failed for
// want of memory before the transfer proper began. libcurl 7.88.1 builds
// the request in the pre-request callback's state (its first allocations
// after it are the request's text) and writes it at the end of that state;
// its failures there for memory all come before that first write (or after
// a write to a reused connection that had died, which curl itself takes
// for a request not delivered and makes again on a new connection), and a
// transfer that got past that state has its pre-transfer time set
// (CURLINFO_PRETRANSFER_TIME_T). The byte count curl gives
// (CURLINFO_REQUEST_SIZE) is no proof: it counts the first write alone, and
// a first write that wrote nothing (a full socket, or TLS that sent part of
// a record and wants to write again) leaves the rest to later writes that it
// does not count. Any other end, a hop ended by the worker (a time-out, a
// failure of the multi handle, the stop) and a second try on a new
// connection included, counts as may have left.
// Transfers are started in the order they come; each session keeps its own
// in flight within its limits (TransferLimiter.h), so the transport itself
// sets none on transfers. It keeps at most kConnectionLimit connections
// open, in use or idle (curl closes the oldest idle one to make room for a
// new one): the places of the SDK's sessions together, so that a transfer
// of theirs never waits inside curl for a connection, and the sockets stay
// bounded. A queued transfer holds its request alone; it gets its easy
// handle when the worker starts it (one that an ended transfer left, or a
// new one). A transfer that cannot be started (no easy
// handle, curl_multi_add_handle refused, memory exhausted) completes with an
// `unknown` error through its completion, like any failure: nothing thrown
// on the worker leaves it, and an exception from a completion ends there.
// When curl_multi_perform or curl_multi_poll fails, every transfer in flight
// completes with an `unknown` error carrying curl's reason (the error of
// memory, when memory ran out: CurlErrors.h, as for a transfer), and the worker
// goes on with the next (after a failed poll, a short pause that a new
// request or the stop ends, so that a poll that keeps failing does not spin).
// Request header fields go out in the order given (curl adds Host and
// Content-Length; it adds no Content-Type and no "Expect"); an empty value
// is sent as an empty field. Time-outs are real time: the idle time-out
// bounds the making of each connection, and restarts once it is made and
// whenever data moves; the total time-out covers every hop. Each turn of
// the worker judges its transfers' time as of the moment before it read
// their sockets, so that a worker held up after its reading never lets a
// transfer go for bytes that wait unread.
// A transfer that is no longer needed (its request's task cancelled, or
// what it is for gone: HTTPRequest::task) ends as cancelled: one not yet
// started before it gets an easy handle, one in flight at curl's next
// progress check of it, which the worker runs at least every quarter of a
// second while it holds such transfers. The task sees the answer come
// through the transfer's watch.
//
// The worker starts with the first transfer. When it cannot (memory runs
// out for curl's state or the worker's, or the system has no room for its
// thread), `perform` throws std::bad_alloc and keeps nothing, as
// HTTPTransport allows: a session completes that transfer with an error
// (TransferLimiter.h), and the next transfer tries to start the worker
// again. Making a transport starts nothing and cannot fail.
#pragma once

#include <memory>
#include <mutex>

#include "QuorvelAds/platform/http/HTTPTransport.h"

namespace QuorvelAds {

class CurlTransport final : public HTTPTransport {
 public:
  // The transport of the process's sessions; created on first use and never
  // destroyed.
  static const std::shared_ptr<CurlTransport>& shared();

  CurlTransport() noexcept;
  // Completes every unfinished transfer with a cancelled error (on the worker
  // thread), those queued while it does so included, then joins the worker;
  // on the worker's own thread (from a completion), lets it finish alone.
  ~CurlTransport() override;

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Throws std::bad_alloc when the worker cannot start, or memory runs out
  // for queueing the transfer; then `completion` never runs.
  void perform(HTTPRequest request, HTTPTransferLimits limits, HTTPCompletion completion) override;

 private:
  class Worker;
  // The worker, started now if it has not been; throws std::bad_alloc when
  // it cannot be.
  Worker& runningWorker();

  std::mutex startMutex_;  // guards worker_
  std::shared_ptr<Worker> worker_;
};

}  // namespace QuorvelAds
