// TolvarClient: the ad-server client. Each remote call is one Twirp-style
// POST of a scrambled protocol-buffers message to
//   <address> "/twirp/tolvar.Tolvar/" <method>
// answered by one scrambled message; there is no retry. Methods:
//   "RequestAds"    Tolvar_AdUnitBatch         -> Tolvar_AdResponseBatch
//   "ReportError"   Tolvar_ReportErrorRequest  -> Empty
//   "ReportMetric"  Tolvar_MetricBatch         -> Empty
//
// Request: the message's binary encoding, scrambled (TransportScramble.h);
// a 60-second time-out within the session's 30-second request and resource
// limits; an answer of at most kAdServerAnswerByteLimit; redirects followed
// only within the server's own scheme, host and port, so that neither the
// key nor the body (which holds it too) reaches another server; header
// fields in this order: "Accept" and "Content-Type"
// "application/protobuf", "QV-Content-Encoding" "1", "QV-SDK-Version" the
// SDK's version, "QV-API-Key" the key stored at the time of the call (also
// when empty), "QV-App-ID" the host bundle's identifier (left out when it has
// none). The key is never written to the log.
//
// Sessions: loads ("RequestAds") and reports ("ReportError", "ReportMetric")
// go over two sessions of the client's own, on the one transport. Loads have
// kHostTransferLimit places to the server, reports at most
// kAdServerReportTransferLimit (InputLimits.h) in theirs: however many units
// report to an endpoint that is slow to answer, their reports never hold a
// place that a load needs.
//
// Outcome, checked in this order; every error is a Twirp error naming the
// method:
//   the address and path do not form a URL   unknownReason "Invalid request URL: <text>" (nothing sent)
//   the transfer runs out of memory          unknownReason "out of memory" (isOutOfMemory, HTTPError.h:
//                                            it could not be handed to the transport, curl's own memory
//                                            ran out, or its outcome could not be kept)
//   the transfer fails otherwise             requestFailed, the error's description
//   no HTTP response                         unknownReason "URLResponse is not an HTTPURLResponse"
//   status other than 200                    responseNon200StatusCode "Received <status> HTTP response",
//                                            then ": <body>" when the body is valid UTF-8
//   200 without a body                       unknownReason "data parameter is empty"
//   the unscrambled body does not decode     responseDeserializationFailed "method: <method>",
//   (decodeOptions())                         then " data: <body>" when the body is valid UTF-8
//   otherwise                                the decoded answer
// A quoted <body> is cut to its first kQuotedTextByteLimit bytes, before a
// character that would not fit whole (QuotedText.h). Memory that runs out on
// the way back (std::bad_alloc unscrambling, decoding or quoting the body, or
// in the completion as it takes the result) gives unknownReason
// "out of memory" instead.
// Completions run exactly once and never on the caller's thread. The
// completion of a request that was sent runs on the transport's thread that
// ended the transfer (HTTPSession::Delivery::transportThread): unscrambling
// and decoding the answer there, then handing the result on, lets an ad
// travel from the curl worker to the main loop in one hop. Decoding is
// bounded by kMessageByteLimit and kDecodingMemoryBudget, so the worker's
// other transfers wait at most that long. A failure found before sending
// (an address that is no URL, a request the session refuses) completes on
// the client's own session queue.
//
// The ad-load operations on top of "RequestAds" are in AdLoad.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvelAds/core/Device.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/http/HTTPTransport.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "QuorvelAds/schema/tolvar/wrappers.qv.h"

namespace QuorvelAds {

// The decoded answer of a remote call, or the error. A completion either
// hands the result on or throws having handed nothing on: one that throws
// std::bad_alloc is called once more, with the "out of memory" error, and
// must be able to take it.
template <class Response>
using RemoteResult = std::variant<Response, Tolvar_Error>;
template <class Response>
using RemoteCompletion = std::function<void(RemoteResult<Response>)>;

class TolvarClient {
 public:
  static constexpr std::string_view kBasePath = "/twirp/tolvar.Tolvar/";

  struct Configuration {
    // The server address, used verbatim (a trailing slash is not removed).
    std::string address;
    // Where the "QV-API-Key" header and the requests' parameters take the key.
    const APIKeyStore* apiKeys = &apiKeyStore();
    // Nothing: the shared curl transport.
    std::shared_ptr<HTTPTransport> transport;
    // Receives the device snapshot's errors while a request's parameters
    // are built (Device.h).
    DeviceErrorHandler reportDeviceError;
  };

  // The process's client, created by the first call of this function and
  // never destroyed: the address is "TOLVAR_ADDRESS" of the SDK's Info.plist
  // (Env), read then; the key store is the process's; device errors go to
  // the shared reporter. A test program points it elsewhere with the
  // SDK-bundle override before the first remote call
  // (tools/fake-adserver/SDKServerAddress.h).
  static TolvarClient& shared();

  explicit TolvarClient(Configuration configuration);
  TolvarClient(const TolvarClient&) = delete;
  TolvarClient& operator=(const TolvarClient&) = delete;

  const Configuration& configuration() const { return configuration_; }
  // The serial queue on which failures found before sending complete.
  const SerialQueue& sessionQueue() const { return *sessionQueue_; }

  // How every message from the ad server is decoded, answers and bid
  // payloads alike: a nesting limit of 100, unknown fields kept, at most
  // kMessageByteLimit bytes, within kDecodingMemoryBudget (InputLimits.h).
  static protobuf::DecodeOptions decodeOptions();

  // The error of a call of `method` that runs out of memory on its way
  // there or back: unknownReason "out of memory".
  static Tolvar_Error outOfMemoryError(std::string method);

  void callRequestAds(const Tolvar_AdUnitBatch& batch, RemoteCompletion<Tolvar_AdResponseBatch> completion) const;
  void callReportError(const Tolvar_ReportErrorRequest& request, RemoteCompletion<Empty> completion) const;
  void callReportMetric(const Tolvar_MetricBatch& batch, RemoteCompletion<Empty> completion) const;

 private:
  template <class Response>
  void call(HTTPSession& session, std::string method, const std::string& encoded,
            RemoteCompletion<Response> completion) const;
  // The POST of a call: its URL, header fields and the scrambled message.
  HTTPRequest requestFor(URL url, const std::string& encoded) const;

  const Configuration configuration_;
  const std::shared_ptr<SerialQueue> sessionQueue_;
  // "RequestAds"; "ReportError" and "ReportMetric".
  const std::shared_ptr<HTTPSession> loadSession_;
  const std::shared_ptr<HTTPSession> reportSession_;
};

}  // namespace QuorvelAds
