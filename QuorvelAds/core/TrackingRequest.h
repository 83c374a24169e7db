// TrackingRequest: one tracking request of the SDK (an impression, a click,
// a video's event, a page's or an overlay's tracker), made in advance, and
// its way out, which memory cannot lose.
//
// A tracking request counts at its host, so it goes once. One that memory
// refuses before it left (the GET could not be made, kept or started, curl
// could not build it, or its refusal could not even be handed back) never
// reached its host: it is kept, and sent again once memory is back. Whether
// it left, its task tells (TransferTask::mayHaveLeft, marked by the
// transport when anything of it may have been written: CurlTransport.h),
// not its outcome, which memory may lose on its way back: a request that
// may have left is never sent again, whatever became of its outcome. One
// that memory stopped after it may have left, or whose outcome memory lost,
// is named so: "A click's tracking request may not have reached its host:
// out of memory <URL>".
//
// The requests kept wait in one list of the process, of
// kTrackingRetrySlots, made with the first request prepared, and its
// timer made with it, on the main run loop: keeping a request and waking
// the timer take no memory, on any thread. Every kTrackingRetryInterval a
// turn sends what waits (the log says so of each: "<what> that memory held
// back goes now: <URL>"), the impressions first, then the clicks, then the
// rest, each in the order kept; a request is sent at most
// kTrackingRetryTries times more (so it is given up about half a minute
// after memory first refused it). While the app is in the background the
// turns wait, and the app's return wakes them: an ad counts nothing while
// the app is away. One that finally cannot go, for the bound or for want of
// a slot, is named with its kind and its URL: "An impression's tracking
// request was dropped: out of memory <URL>" (the URL private in the log,
// and the line kept without memory until it can be written: OutOfMemory.h).
// When every slot is taken, an impression takes the slot of the newest
// event, or else of the newest click (events go after clicks, so they give
// way first), and goes in its place; any other request finds no slot. A
// request sent again goes without its first sender's completion: nobody
// hears its outcome.
//
// The requests still kept when the app quits (returns from main or calls
// exit) are named then, "An impression's tracking request was dropped: the
// app quit <URL>", by the library's finalisation, which takes no memory to
// set up and touches the list without destroying it; so is one kept after
// that.
//
// A request prepared in advance (prepareTrackingRequest, when the ad is
// made, or the click for the click's own URL) is kept whatever memory does
// when it is sent; one that is prepared as it is sent and that memory does
// not suffice to prepare is named at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

// What a tracking request is for, in the order the kept ones go again.
enum class TrackingKind { impression, click, event };

// How often the requests kept go again, how many times each, and how many
// are kept at most.
inline constexpr Duration kTrackingRetryInterval = std::chrono::seconds(1);
inline constexpr int kTrackingRetryTries = 30;
inline constexpr std::size_t kTrackingRetrySlots = 256;

struct TrackingRequest {
  URL url;
  // The session and the owner it goes with.
  HTTPClient client;
  // The ad server's own URL (HTTPClient::getFirstParty).
  bool firstParty = false;
  TrackingKind kind = TrackingKind::event;
  // What the log calls it: text that lasts, such as "An impression's
  // tracking request".
  std::string_view what;
};

using PreparedTrackingRequest = std::shared_ptr<const TrackingRequest>;

// Makes `request` ready to go, and the list that keeps what memory refuses.
// Throws std::bad_alloc.
PreparedTrackingRequest prepareTrackingRequest(TrackingRequest request);
// The same for each URL of `urls`.
std::vector<PreparedTrackingRequest> prepareTrackingRequests(const std::vector<URL>& urls, const HTTPClient& client,
                                                             bool firstParty, TrackingKind kind, std::string_view what);

// Sends `request`; when memory refuses it before it left, it is kept and
// sent again. `completion` hears its outcome, unless it is kept. Any thread.
void sendTrackingRequest(const PreparedTrackingRequest& request, HTTPCompletion completion = nullptr) noexcept;
// Prepares the request of `url` and sends it; one that memory does not
// suffice to prepare is named at once. Any thread.
void sendTrackingRequest(const URL& url, const HTTPClient& client, bool firstParty, TrackingKind kind,
                         std::string_view what, HTTPCompletion completion = nullptr) noexcept;

// The requests kept now (tests).
std::size_t keptTrackingRequestCount();
// Lets go of the requests kept, naming none, and stops their timer (test
// environments, between tests).
void forgetKeptTrackingRequests();

}  // namespace QuorvelAds
