/*
 * Turns curl's transfer and multi results into the transport's HTTP errors. errorCodeFor sorts
 * curl codes into error kinds, and uses whether the request was sent to split one code that has
 * two meanings. curlTransferError builds the error with curl's message as its detail, with special
 * handling for running out of memory and for answers that are not HTTP/1.x.
 */
#include "QuorvelAds/platform/http/CurlErrors.h"

#include <string>

#include "QuorvelAds/platform/http/HTTPError.h"

namespace QuorvelAds {
namespace {

// Any code not listed here, CURLE_WRITE_ERROR among them, comes out as unknown.
HTTPErrorCode errorCodeFor(CURLcode code, bool requestSent) {
  switch (code) {
    // curl gives this one code both for a scheme it refuses and for an answer that is not
    // HTTP/1.x. If the request was sent, the server has answered, so the fault lies in the reply.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return requestSent ? HTTPErrorCode::badServerResponse : HTTPErrorCode::unsupportedURL;
    case CURLE_URL_MALFORMAT: return HTTPErrorCode::badURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HTTPErrorCode::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return HTTPErrorCode::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return HTTPErrorCode::timedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HTTPErrorCode::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED: return HTTPErrorCode::secureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HTTPErrorCode::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return HTTPErrorCode::badServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return HTTPErrorCode::tooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED: return HTTPErrorCode::responseTooLarge;
    case CURLE_ABORTED_BY_CALLBACK: return HTTPErrorCode::cancelled;
    default: return HTTPErrorCode::unknown;
  }
}

}  // namespace

PlatformError curlTransferError(CURLcode code, std::string_view message, bool requestSent) {
  // Running out of memory ignores curl's message and takes the fixed kHTTPOutOfMemory detail, the
  // same one the transport's own memory errors carry.
  if (code == CURLE_OUT_OF_MEMORY) return makeHTTPError(HTTPErrorCode::unknown, std::string(kHTTPOutOfMemory));
  const HTTPErrorCode named = errorCodeFor(code, requestSent);
  PlatformError error = makeHTTPError(named, std::string(message));
  // The description is replaced so that the caller reads that the answer was not HTTP/1.x, not
  // curl's text about an unsupported scheme.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && requestSent) error.localizedDescription = kNotAnHTTP1Response;
  return error;
}

std::string_view curlMultiFailureDetail(CURLMcode code) noexcept {
  // Both branches return text that already exists, so nothing is allocated and noexcept holds.
  return code == CURLM_OUT_OF_MEMORY ? kHTTPOutOfMemory : curl_multi_strerror(code);
}

}  // namespace QuorvelAds
