// PageTrackingRequests: the tracking requests one page asks for (the
// command "quorvelTrackOpen", the wrapper event "requestTracker"). Each is a
// GET through the shared session whose answer is ignored, owned by the page
// (an owner of its own, TransferOwner in HTTPTypes.h), so that the page's
// requests take their turns with every ad's instead of before them. A page
// keeps at most kPageTrackingRequestLimit of them waiting or in flight; past
// it, each further request is refused, and the caller reports why. What a
// page leaves waiting when it goes ends at its time limit, in its own turns.
// Main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class PageTrackingRequests {
 public:
  // Over the shared session, unless a test gives another.
  explicit PageTrackingRequests(std::shared_ptr<HTTPSession> session = HTTPSession::shared());

  // Sends a GET of `url`, or, while the page has its limit waiting or in
  // flight, sends nothing and gives the error to report:
  // mraidTrackOpenInvalidURL "Too many tracking requests: the page has <limit>
  // waiting or in flight, <url> refused" (the URL as quotedText cuts it).
  std::optional<Tolvar_Error> send(const URL& url);

 private:
  const std::shared_ptr<HTTPSession> session_;
  const TransferOwner owner_;
  // The page's requests not yet completed; each counts down when its
  // completion goes (once run on the session's queue, or dropped unrun),
  // also after the page has gone.
  const std::shared_ptr<std::atomic<std::size_t>> outstanding_;
};

}  // namespace QuorvelAds
