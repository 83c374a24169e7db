// Handing an outcome to a transfer's completion where no exception may
// escape: on a transport's worker thread, or where a transfer that could not
// be started fails.
//
// What every completion given to a transport or a session must keep to: it
// either hands its outcome on, or throws having handed nothing on and stays
// callable. A completion that throws is called once more, with the HTTP error
// `unknown` ("out of memory" as its underlying error after std::bad_alloc):
// by then the unwinding has freed what the outcome held, and the error needs
// only a few small allocations. So a failure on the way back (memory that
// runs out while an answer is read or handed on) ends in an error the caller
// hears, not in silence. A completion that throws on that error too cannot
// be answered, and is released, with a line that says what was lost
// (OutOfMemory.h): "The answer to an HTTP request that went was dropped:
// out of memory" where an answer had come, "The error of an HTTP request,
// sent or not, was dropped: out of memory" otherwise (the error of a
// request refused before it left, or of one that failed on its way: this
// layer does not tell; the request's task does, TransferTask.h).
#pragma once

#include <string_view>

#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

// Runs `completion` with `result` (and once more with an error if it throws)
// and leaves it empty, so that it runs for this outcome only.
void deliverResult(HTTPCompletion& completion, HTTPResult result) noexcept;

// Runs `completion` with the HTTP error `code`, `detail` as its underlying
// error. When memory does not suffice for the detail, the error goes
// without it; when not even that fits, without its description. An error of
// memory (`unknown` with a detail that begins with kHTTPOutOfMemory) says so
// all the same (isOutOfMemory, HTTPError.h).
void deliverError(HTTPCompletion& completion, HTTPErrorCode code, std::string_view detail = {}) noexcept;

}  // namespace QuorvelAds
