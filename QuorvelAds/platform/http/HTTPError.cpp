/*
 * Turns HTTP error codes into PlatformError values of the HTTP domain. describe gives each code's
 * text, makeHTTPError builds the error and keeps a non-empty detail as its underlying error, and
 * isOutOfMemory recognizes the form makeHTTPError gives to memory that ran out: an `unknown` code
 * described as kHTTPOutOfMemory.
 */
#include "QuorvelAds/platform/http/HTTPError.h"

#include <memory>

namespace QuorvelAds {
namespace {

// Every named code but `unknown` returns its own text; `unknown`, and any value outside the
// enumeration, falls through to the generic text below.
std::string_view describe(HTTPErrorCode code) {
  switch (code) {
    case HTTPErrorCode::cancelled: return "The request was cancelled.";
    case HTTPErrorCode::badURL: return "The URL is not valid.";
    case HTTPErrorCode::unsupportedURL: return "The URL's scheme is not supported; only http and https are.";
    case HTTPErrorCode::invalidHeaderField: return "The request has an invalid header field.";
    case HTTPErrorCode::timedOut: return "The request timed out.";
    case HTTPErrorCode::cannotFindHost: return "A server with the specified hostname could not be found.";
    case HTTPErrorCode::cannotConnectToHost: return "Could not connect to the server.";
    case HTTPErrorCode::networkConnectionLost: return "The network connection was lost.";
    case HTTPErrorCode::badServerResponse: return "The server's response could not be read.";
    case HTTPErrorCode::tooManyRedirects: return "Too many HTTP redirects.";
    case HTTPErrorCode::insecureRedirect: return "A redirect from https to http was refused.";
    case HTTPErrorCode::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case HTTPErrorCode::serverCertificateUntrusted: return "The server's certificate is not trusted.";
    case HTTPErrorCode::responseTooLarge: return "The server's answer was too large.";
    case HTTPErrorCode::crossOriginRedirect: return "A redirect to another server was refused.";
    case HTTPErrorCode::tooManyWaitingForOwner:
      return "The request was refused: its ad or page has too many requests waiting to start.";
    case HTTPErrorCode::tooManyWaiting: return "The request was refused: too many requests are waiting to start.";
    case HTTPErrorCode::unknown: break;
  }
  return "An unknown error occurred.";
}

}  // namespace

// Compares the whole description, so it matches exactly the errors that makeHTTPError built from
// `unknown` and a detail such as "out of memory: body".
bool isOutOfMemory(const PlatformError& error) noexcept {
  return error.domain == kHTTPErrorDomain && error.code == static_cast<std::int64_t>(HTTPErrorCode::unknown) &&
         error.localizedDescription == kHTTPOutOfMemory;
}

PlatformError makeHTTPError(HTTPErrorCode code, std::string detail) {
  PlatformError error;
  error.domain = std::string(kHTTPErrorDomain);
  error.code = static_cast<int>(code);
  // Memory that ran out says so where callers look (a tracking failure's
  // message, a log line), whatever the detail says of where.
  const bool outOfMemory = code == HTTPErrorCode::unknown && detail.starts_with(kHTTPOutOfMemory);
  error.localizedDescription = std::string(outOfMemory ? kHTTPOutOfMemory : describe(code));
  // An empty detail leaves underlyingError unset; a non-empty one always gets the domain "curl".
  if (!detail.empty()) {
    auto underlying = std::make_shared<PlatformError>();
    underlying->domain = "curl";
    underlying->localizedDescription = std::move(detail);
    error.underlyingError = std::move(underlying);
  }
  return error;
}

}  // namespace QuorvelAds
