// What curl's results come to as the transport's errors (HTTPError.h), so
// that a caller reads what failed rather than curl's code.
//
// Memory that ran out inside curl (CURLE_OUT_OF_MEMORY from a transfer,
// CURLM_OUT_OF_MEMORY from a multi call) is the transport's own error of
// memory, `unknown` "out of memory" (isOutOfMemory): a load reports it as
// such, and tracking and image failures say so. Memory that ran out in the
// transport's own callbacks, after which curl ends the transfer with
// CURLE_WRITE_ERROR, is named so by the transport itself, which keeps why
// it stopped the transfer: that result never comes here. An answer that
// curl refuses as no HTTP/1.x response (no status line at all, as HTTP/0.9
// sends, or another version) is badServerResponse, described as such:
// curl's code for it is the one it gives a URL of a scheme it does not
// take, which the transport names unsupportedURL only while nothing has
// been sent.
#pragma once

#include <curl/curl.h>

#include <string_view>

#include "QuorvelAds/platform/PlatformError.h"

namespace QuorvelAds {

inline constexpr std::string_view kNotAnHTTP1Response = "The server's answer was not an HTTP/1.x response.";

// The error of a hop that curl ended with `code` (not CURLE_OK), `message`
// (curl's account of it) as the underlying error; `requestSent` says
// whether the request had gone out, so that what curl refused was the
// answer. Throws std::bad_alloc.
PlatformError curlTransferError(CURLcode code, std::string_view message, bool requestSent);

// The detail of the `unknown` error of the transfers that a failed multi
// call ends: kHTTPOutOfMemory when memory ran out, curl's text otherwise.
std::string_view curlMultiFailureDetail(CURLMcode code) noexcept;

}  // namespace QuorvelAds
