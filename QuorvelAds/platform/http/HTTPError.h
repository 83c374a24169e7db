// The errors of HTTP transfers, as PlatformError values of one domain. The
// description is the text callers show or forward; what the transport knew
// in detail (curl's message) is the underlying error.
#pragma once

#include <string>
#include <string_view>

#include "QuorvelAds/platform/PlatformError.h"

namespace QuorvelAds {

inline constexpr std::string_view kHTTPErrorDomain = "QuorvelAds.HTTP";

enum class HTTPErrorCode : int {
  unknown = 1,
  cancelled,                   // the transport went away first, or what the transfer was for did
  badURL,                      // not a URL, or an http(s) URL without host
  unsupportedURL,              // a scheme other than http and https
  invalidHeaderField,          // a header name or value that would break the request
  timedOut,                    // no progress within the time-out, or the transfer took too long
  cannotFindHost,              // name resolution failed
  cannotConnectToHost,         // refused or unreachable
  networkConnectionLost,       // the connection broke during the exchange
  badServerResponse,           // the answer was not HTTP
  tooManyRedirects,
  insecureRedirect,            // a redirect from https to http
  secureConnectionFailed,      // TLS could not be set up
  serverCertificateUntrusted,  // TLS verification failed
  responseTooLarge,            // the response went past the transfer's byte limit
  crossOriginRedirect,         // a redirect to another origin, where the request allows none
  tooManyWaitingForOwner,      // refused before sending: its owner (an ad, a page) has its most waiting
  tooManyWaiting,              // refused before sending: the session's waiting transfers hold their most
};

// The detail of the `cancelled` error of a transfer whose request's task
// was cancelled, or what it was for went, before it ended (HTTPTypes.h).
inline constexpr const char* kTransferNoLongerNeeded = "what the transfer was for is gone";

// The error for `code`; `detail`, when not empty, becomes the underlying
// error (and, for `unknown`, one that begins with kHTTPOutOfMemory makes it
// the error of memory that ran out).
PlatformError makeHTTPError(HTTPErrorCode code, std::string detail = {});

// The description of the `unknown` error of a transfer that memory ran out
// for, and the start of its detail: a completion that could not take its
// outcome, a transfer the transport could not be handed, an answer that
// could not be kept, curl's own allocations (CurlErrors.h). What comes after
// it in the detail, if anything, says where. makeHTTPError gives an
// `unknown` error whose detail begins so this description, so that a load,
// a tracking request or an image that fails for want of memory says so.
inline constexpr std::string_view kHTTPOutOfMemory = "out of memory";

// Whether `error` is the HTTP error of a transfer that memory ran out for:
// `unknown`, described as kHTTPOutOfMemory.
bool isOutOfMemory(const PlatformError& error) noexcept;

}  // namespace QuorvelAds
