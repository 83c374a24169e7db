#include "QuorvelAds/platform/http/CompletionDelivery.h"

#include <new>
#include <string>
#include <utility>

#include "QuorvelAds/platform/OutOfMemory.h"

namespace QuorvelAds {
namespace {

// The HTTP error `code` with `detail`; without the detail when memory does
// not suffice for it, and without a description when not even that fits
// (the code and the domain, which fits in the string's own room). An error
// of memory that ran out keeps saying so: short of memory for its detail,
// it has kHTTPOutOfMemory, which fits in the string's own room too, as its
// description (isOutOfMemory).
PlatformError errorFor(HTTPErrorCode code, std::string_view detail) noexcept {
  try {
    return makeHTTPError(code, std::string(detail));
  } catch (...) {
  }
  const bool outOfMemory = code == HTTPErrorCode::unknown && detail.starts_with(kHTTPOutOfMemory);
  if (!outOfMemory) {
    try {
      return makeHTTPError(code);
    } catch (...) {
    }
  }
  PlatformError bare;
  bare.code = static_cast<int>(code);
  try {
    bare.domain = kHTTPErrorDomain;
    if (outOfMemory) bare.localizedDescription = kHTTPOutOfMemory;
  } catch (...) {
  }
  return bare;
}

}  // namespace

void deliverResult(HTTPCompletion& completion, HTTPResult result) noexcept {
  HTTPCompletion call = std::move(completion);
  completion = nullptr;
  if (!call) return;
  // An answer came only of a request that went.
  const bool answered = result.response.has_value();
  std::string_view detail;
  try {
    call(std::move(result));
    return;
  } catch (const std::bad_alloc&) {
    detail = kHTTPOutOfMemory;
  } catch (...) {
  }
  // The completion handed nothing on, and the outcome went with the
  // unwinding: it hears the error instead.
  HTTPResult failure;
  failure.error = errorFor(HTTPErrorCode::unknown, detail);
  try {
    call(std::move(failure));
  } catch (...) {
    // It cannot take even an error: nothing more can be done for it but
    // say what was lost, and no more than is known: the answer of a request
    // that went, or an error, which may have come before or after the
    // request left (an asker that must know tells by its task:
    // TransferTask::mayHaveLeft).
    logDropped(answered ? "The answer to an HTTP request that went" : "The error of an HTTP request, sent or not,");
  }
}

void deliverError(HTTPCompletion& completion, HTTPErrorCode code, std::string_view detail) noexcept {
  HTTPResult result;
  result.error = errorFor(code, detail);
  deliverResult(completion, std::move(result));
}

}  // namespace QuorvelAds
