// The values of one HTTP exchange: the request the SDK builds, the response
// the server gives, and the outcome handed to a completion.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/TransferRateFloor.h"
#include "QuorvelAds/platform/http/TransferTask.h"

namespace QuorvelAds {

// Header fields in the order they are sent (or were received).
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// Where a request's redirects may lead.
enum class RedirectScope {
  anyOrigin,   // any http or https URL (within RedirectPolicy.h)
  sameOrigin,  // only the request's own scheme, host and port: a request that
               // carries a secret never takes it to another server
};

// Whom a transfer is for: the ad whose impression, trackers or images it
// fetches, the page that asked for it, or (the default) the SDK itself. A
// session shares its places in turn among the owners with waiting transfers
// (TransferLimiter.h). Each owner made with `unique` is distinct from every
// other.
class TransferOwner {
 public:
  // The SDK itself.
  TransferOwner() = default;
  // A new owner. Callable from any thread.
  static TransferOwner unique();

  std::uint64_t id() const { return id_; }
  bool operator==(const TransferOwner&) const = default;

 private:
  explicit TransferOwner(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

struct HTTPRequest {
  explicit HTTPRequest(URL requestURL) : url(std::move(requestURL)) {}

  // Sets a header field: replaces the value of a field of that name (names
  // compare without case) in its place, or adds the field at the end.
  void setValue(std::string value, std::string_view field);

  URL url;
  std::string method = "GET";
  HTTPHeaderFields headerFields;
  std::vector<std::uint8_t> body;
  // Longest wait for the server without any data moving, and for the
  // connection to be made.
  Duration timeoutInterval = std::chrono::seconds(60);
  // Longest time for the whole transfer from the moment it starts (its wait
  // for a place not counted), when shorter than what is left of its
  // session's, which counts from the moment it is asked for (zero: the
  // session's alone).
  Duration timeLimit = Duration::zero();
  // Longest time from the moment it is asked for to its end, its wait for a
  // place included, when shorter than its session's (zero: the session's
  // alone): one still waiting then ends without being sent.
  Duration resourceTimeLimit = Duration::zero();
  // The most bytes of the response's body, and of its header lines; a
  // response past it fails the transfer with responseTooLarge.
  std::size_t maximumResponseBytes = kGetByteLimit;
  // The fewest response bytes a second, over windows (TransferRateFloor.h):
  // a transfer that moves less is let go with `timedOut`. None by default.
  TransferRateFloor rateFloor;
  RedirectScope redirects = RedirectScope::anyOrigin;
  // A ping (a tracking GET): it has done what it is for once its host has
  // answered. Once the final response's status line has come, whatever ends
  // the transfer (a time limit, the rate floor, a pause, the connection
  // breaking, a body past its byte limit) completes it with that response
  // and what came of its body, not with an error (TransferWatch.h).
  bool ping = false;
  // Whether the request may go a second time: a GET whose answer the SDK
  // needs (an image) and whose repetition counts nothing at its host. Its
  // answer on a reused connection that is not HTTP sends it once more, on a
  // new connection (CurlTransport.h). Not by default: a request whose
  // repetition a host may count (a tracking ping, a POST) goes once (but
  // for a resend on a new connection of one whose kept connection its host
  // closed without a byte of answer: CurlTransport.h), and
  // such an answer fails it.
  bool repeatable = false;
  TransferOwner owner;
  // The SDK's own request to the ad server's URLs (an ad's impression GET, a
  // click's GET to the ad server's click hosts), as against the third-party
  // trackers, images and click-through URLs an ad lists: a session with
  // first-party places of its own runs it there, never behind third-party
  // transfers (HTTPSession.h).
  bool firstParty = false;
  // What its asker sees of the transfer as it runs, and what ends it early
  // (TransferTask.h): once the task is cancelled, or what the transfer is for
  // (the ad whose image it fetches) is gone, the transfer is no longer
  // needed: the transport ends it as cancelled, before it opens a connection
  // or within moments once it has one. None: needed until it ends.
  std::shared_ptr<TransferTask> task;

  // Whether its task (if any) still needs it. Callable from any thread.
  bool isNeeded() const { return !task || !task->isCancelled(); }
};

struct HTTPResponse {
  // The header field's value (first match, name compared without case).
  std::optional<std::string> valueForHeaderField(std::string_view field) const;

  URL url;  // where the response came from, after any redirects
  int statusCode = 0;
  HTTPHeaderFields headerFields;
};

// The outcome of one transfer: a body and a response, or an error alone.
struct HTTPResult {
  std::optional<std::vector<std::uint8_t>> body;
  std::optional<HTTPResponse> response;
  std::optional<PlatformError> error;
};

using HTTPCompletion = std::function<void(HTTPResult result)>;

// Whether two header field names are the same field.
inline bool sameHeaderField(std::string_view a, std::string_view b) { return equalIgnoringASCIICase(a, b); }

// Whether `value` can travel as a header field's value: no control character
// other than tab, which could end the field early or smuggle another in.
bool isValidHeaderValue(std::string_view value);

}  // namespace QuorvelAds
