// Handing an outcome to a transfer's completion where no exception may
// escape: on a transport's worker thread, or where a transfer that could not
// be started fails. Under memory exhaustion these lose detail rather than
// throw.
#pragma once

#include <string_view>

#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

// Runs `completion` with `result` and leaves it empty, so that it runs once.
// An exception the completion throws ends there (what it does, such as
// posting to a queue, can run out of memory too).
void deliverResult(HTTPCompletion& completion, HTTPResult result) noexcept;

// Runs `completion` with the HTTP error `code`, `detail` as its underlying
// error. When memory does not suffice for the detail, the error goes
// without it; when not even that fits, the completion is dropped uncalled.
void deliverError(HTTPCompletion& completion, HTTPErrorCode code, std::string_view detail = {}) noexcept;

}  // namespace QuorvelAds
