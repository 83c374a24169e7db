/*
 * Sends an ad's tracking URL lists, either parsing and sending each text at once or making the
 * requests first and sending them later. Both ways cut a list through takeTrackingURLs and hand
 * each text that is no URL to the caller's report. A prepared list keeps its requests and its
 * invalid texts in two sequences that fetch walks together.
 */
#include "QuorvelAds/core/TrackingURLs.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/URL.h"

namespace QuorvelAds {

void fetchTrackingURLs(std::span<const std::string> texts, TransferOwner owner, TrackingKind kind, std::string_view what,
                       Tolvar_SDKError::Reason invalidReason,
                       const std::function<void(const Tolvar_Error&)>& reportInvalid) {
  // A cut list's report that memory does not suffice for is dropped alone:
  // the list's requests go, and so does the caller's work after them.
  std::size_t taken = std::min(texts.size(), kTrackingURLListLimit);
  // If the cut's report throws std::bad_alloc, the assignment never happens and `taken` keeps its
  // preset minimum, so a long list still sends only the first kTrackingURLListLimit texts.
  dropIfMemoryRunsOut("The report of a tracking list cut short",
                      [&] { taken = takeTrackingURLs(texts.size(), invalidReason, reportInvalid); });
  const HTTPClient client(owner);
  for (const std::string& text : std::span(texts).first(taken)) {
    std::optional<URL> url;
    try {
      // Parsing may run out of memory. That one text is then logged as dropped, and the rest of
      // the list still goes.
      url = URL::parse(text);
    } catch (const std::bad_alloc&) {
      // The text itself is what its request would have asked for.
      logDropped(what, text);
      continue;
    }
    if (url) {
      sendTrackingRequest(*url, client, false, kind, what);
    } else {
      dropIfMemoryRunsOut("The report of an invalid tracking URL",
                          [&] { reportInvalid(makeSDKError(invalidReason, quotedText(text))); });
    }
  }
}

// listed_ counts every text, not just those taken, so fetch can report the cut and empty() still
// sees a list made only of invalid texts. A std::bad_alloc from prepareTrackingRequest leaves the
// constructor.
PreparedTrackingURLs::PreparedTrackingURLs(std::span<const std::string> texts, TransferOwner owner, TrackingKind kind,
                                           std::string_view what)
    : listed_(texts.size()) {
  const HTTPClient client(owner);
  for (const std::string& text : texts.first(std::min(texts.size(), kTrackingURLListLimit))) {
    if (std::optional<URL> url = URL::parse(text)) {
      requests_.push_back(prepareTrackingRequest({std::move(*url), client, false, kind, what}));
    } else {
      invalid_.push_back(text);
      // An empty pointer holds the invalid text's place, so requests_ keeps list order.
      requests_.emplace_back();
    }
  }
}

void PreparedTrackingURLs::fetch(Tolvar_SDKError::Reason invalidReason,
                                 const std::function<void(const Tolvar_Error&)>& reportInvalid) const noexcept {
  // The cut is reported again on each call.
  dropIfMemoryRunsOut("The report of a tracking list cut short",
                      [&] { takeTrackingURLs(listed_, invalidReason, reportInvalid); });
  auto invalid = invalid_.begin();
  for (const PreparedTrackingRequest& request : requests_) {
    if (request) {
      sendTrackingRequest(request);
    } else {
      dropIfMemoryRunsOut("The report of an invalid tracking URL",
                          [&] { reportInvalid(makeSDKError(invalidReason, quotedText(*invalid))); });
      // Advanced only at empty entries, which the constructor pairs one-to-one with invalid_, so
      // it never passes its end.
      ++invalid;
    }
  }
}

std::size_t takeTrackingURLs(std::size_t listed, Tolvar_SDKError::Reason reason,
                             const std::function<void(const Tolvar_Error&)>& reportCut) {
  // A list of exactly the limit is not cut.
  if (listed <= kTrackingURLListLimit) return listed;
  reportCut(makeSDKError(reason, "Too many tracking URLs: " + std::to_string(listed) + " listed, only the first " +
                                     std::to_string(kTrackingURLListLimit) + " taken"));
  return kTrackingURLListLimit;
}

}  // namespace QuorvelAds
