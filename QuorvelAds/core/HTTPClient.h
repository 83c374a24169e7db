// HTTPClient: the SDK's plain GETs outside the ad server's API (impression
// URLs, click and VAST tracking pings, overlay event trackers, native
// images). Each call sends one GET over the client's session, with no extra
// header fields and no body, and hands the outcome to the completion on the
// session's callback queue: every status code arrives as it came, with no
// retry. Fire-and-forget callers pass no completion. A host that does not
// answer is let go within seconds: a tracking GET ends when its connection
// is not made, or no data moves, for kTrackingStallLimit; an image's
// (`getImage`) for kImageStallLimit. Tracking GETs, the ad server's own
// among them, and image GETs are held to a rate floor over windows of their
// kind (kTransferRateFloor, kTrackingRateWindow, kImageRateWindow): a host
// that drips its answer is let go as one that sends nothing is, and one
// whose announced length cannot come in time at its rate at the window that
// shows it. Whatever a host sends, a tracking GET ends kTrackingTimeLimit
// after its start, and an image's kImageTimeLimit after it is asked for
// (its wait for a place in the session included) and at most
// kImageTransferTimeLimit after its start. A tracking GET is a ping
// (HTTPRequest::ping): once its host's status line has come, it is
// delivered, whatever ends it then, and its completion gets the response
// and what came of the body. A body may hold at most kGetByteLimit bytes
// (an image's: the limit its caller gives, kImageByteLimit by default).
// Each GET is the client's owner's: the ad or page it is for, so that it
// takes its turn with theirs in the session (TransferOwner, HTTPTypes.h);
// the SDK's own by default.
//
// A tracking GET, which its host may count, goes once: an answer on a kept
// connection that is not HTTP fails it (badServerResponse). (One that gets
// no byte of answer on a kept connection its host closed goes once more on
// a new connection, as every request does: CurlTransport.h.) Only an image's
// GET, whose answer the SDK needs and whose repetition counts nothing, may
// go once more, on a new connection (HTTPRequest::repeatable).
//
// An ad's own GETs to the ad server's URLs are first-party (`getFirstParty`),
// and only they: its impression GET (the ad response's impression URL) and
// the GET of a click whose URL is on one of the ad response's click hosts
// (ClickHandler). Every other URL is third-party: trackers, overlay events,
// a page's tracking requests, images, and a creative's own click-through
// URL on any other host. The shared session runs the first-party GETs in
// places of their own, never behind the third-party trackers and images of
// any ad, and one ad holds at most one of those places
// (HTTPRequest::firstParty, kFirstPartyTransferLimit). One that fails for
// good (timed out or no connection before its host answered, refused by a
// bound, any error) is logged as an error with the error's description, the
// URL kept private: no impression or click is lost in silence. A third-party
// GET that the session refuses to keep waiting (its owner's waiting limit,
// or the session's) is logged the same way. Either way its completion gets
// the error. A tracking GET that memory refused before it left (`track`:
// its task tells) has not failed yet: its asker keeps it to send again once
// memory is back, or names it (TrackingRequest.h), and this client logs
// nothing of it.
#pragma once

#include <cstddef>
#include <memory>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPSession.h"

namespace QuorvelAds {

class HTTPClient {
 public:
  // Every SDK user passes the shared session.
  explicit HTTPClient(std::shared_ptr<HTTPSession> urlSession = HTTPSession::shared(), TransferOwner owner = {});
  // GETs for `owner` over the shared session.
  explicit HTTPClient(TransferOwner owner);
  virtual ~HTTPClient() = default;

  // Callable from any thread; returns at once.
  virtual void get(const URL& url, HTTPCompletion completion);

  // A GET of the ad server's own URL for the client's owner (its impression
  // URL, its click URL on the ad server's click hosts): first-party.
  // Callable from any thread; returns at once.
  void getFirstParty(const URL& url, HTTPCompletion completion);

  // A tracking GET, first-party or not, whose `task` (made without what it
  // is for: TransferTask.h) tells its asker whether the request left.
  // Callable from any thread; returns at once.
  void track(const URL& url, bool firstParty, std::shared_ptr<TransferTask> task, HTTPCompletion completion);

  // A creative image, for as long as `task` needs it: once the task is
  // cancelled, or what it is needed by is gone, the GET ends as cancelled;
  // the task sees its answer come (HTTPRequest::task). Its body may hold at
  // most `byteLimit` bytes. Callable from any thread; returns at once.
  void getImage(const URL& url, std::shared_ptr<TransferTask> task, HTTPCompletion completion,
                std::size_t byteLimit = kImageByteLimit);

  const std::shared_ptr<HTTPSession>& urlSession() const { return urlSession_; }
  TransferOwner owner() const { return owner_; }

 private:
  void send(HTTPRequest request, HTTPCompletion completion);

  std::shared_ptr<HTTPSession> urlSession_;
  TransferOwner owner_;
};

}  // namespace QuorvelAds
