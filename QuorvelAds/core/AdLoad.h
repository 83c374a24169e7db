// Loading one ad: the ad-load operations the ad units use.
//
// Every result is a pair of an optional Ad and an optional error, exactly one
// present, handed to the completion exactly once and always asynchronously
// on the main run loop (EventLoop::main()), also when the failure is found at
// once on the caller's thread. A pending completion holds whatever it
// captures (the requesting unit) until the result has been delivered, and is
// released on the main thread.
//
// Memory that runs out on the way (std::bad_alloc while the answer is read,
// the ad built or the result handed to the main loop) does not lose the
// load: it ends with a failure instead, unknownReason "out of memory" of
// "RequestAds" for an ad request, unexpectedAdLoadError "out of memory" for
// the others. When memory stays too short even for that, the load ends with
// the failure its completion made when it was made (unexpectedAdLoadError
// "out of memory"), which takes no memory to hand on: at once on the main
// loop when that is where memory ran out; otherwise at the main loop's next
// turn after the last of the load's way back (AdLoadCompletion, and what the
// client holds of it) is gone without having handed a result to the main
// loop, or with one that was never run. So every load ends in one outcome,
// also when its start or its way back is lost half-way. A caller's take
// that runs out of memory even with that failure (its report, its line
// lost with it) leaves the line "An ad's load failed: out of memory", kept
// without memory and written once memory is back (logErrorOrKeep).
//
// The operations below may throw std::bad_alloc while they start a load
// (building the request, decoding, posting the result): the load then still
// ends, with the failure made in advance, once the completion's copies are
// gone, so the caller only drops its start.
//
// The completion takes its result in two steps (AdLoadCompletion). That
// recovery covers the first, the caller's own work on the result; the
// second, where the caller hands its outcome on (a unit: its host's
// did-load or did-fail-to-load), runs after it and outside it, so that an
// exception leaving a host's callback is never answered with a second
// outcome of the same load: it leaves the main run loop's run, to the host
// that runs the loop.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/TolvarClient.h"

namespace QuorvelAds {

namespace detail {
class LoadEnding;
struct LoadWatch;
}  // namespace detail

// What a load's result goes to on the main run loop, called in this order:
// - `take(ad, error)`: the caller's own work on the result. One that runs
//   out of memory is called once more, with the load's out-of-memory
//   failure, and when even that runs out of memory (or the failure cannot be
//   made), once more with the failure made in advance. So it must throw
//   only before it has handed anything on, and given an error it must mark
//   its failure before anything that takes memory: the last call may run
//   out of memory as well, and nothing of it leaves the load.
// - `handOn()`, when given: once, right after `take` (also when not even the
//   failure could be taken: it hands on what the caller has), outside the
//   load's recovery. Whatever it throws leaves the main run loop's run.
//
// Making one makes the failure it ends with when memory runs out for good,
// and the means to deliver it (a timer on the main run loop, scheduled for a
// date no load reaches, which the load moves to the loop's next turn when
// its way back is lost): the only allocations of a load that can throw to
// the caller. Copies share one load. The load ends at the latest when the
// last copy is gone (the operations below hold one until they have handed
// their result to the main loop); the take and the hand-on, with all they
// hold, are released on the main thread once the load has ended.
class AdLoadCompletion {
 public:
  using Take = std::function<void(std::optional<Ad> ad, std::optional<Tolvar_Error> error)>;
  using HandOn = std::function<void()>;

  // A completion that only takes its result.
  template <class Callable>
  requires std::invocable<Callable&, std::optional<Ad>, std::optional<Tolvar_Error>> AdLoadCompletion(Callable callable)
      : AdLoadCompletion(Take(std::move(callable)), HandOn()) {}
  AdLoadCompletion(Take takeResult, HandOn handOnOutcome);

  // The load this completion ends (for the operations below).
  const std::shared_ptr<detail::LoadWatch>& watch() const { return watch_; }

 private:
  std::shared_ptr<detail::LoadWatch> watch_;
};

// Asks the ad server for an ad ("RequestAds") for the unit `adUnitID` and a
// slot of `width` by `height` points (truncated toward zero; 0 when not
// finite or out of range); the identifier is made valid UTF-8 first. Without
// a stored key the result is apiKeyNotProvided (empty message) and nothing is
// sent. A failed call gives its Twirp error and writes, in the unit's
// context, "Ad request to <address>/twirp/tolvar.Tolvar/RequestAds failed:
// <reason>", both public; a 403 also writes "Error authentication: Check API
// key". The answer goes through buildAdFromBatch.
void requestAds(const TolvarClient& client, const std::string& adUnitID, double width, double height,
                AdLoadCompletion completion);
// With TolvarClient::shared(), which a request without a stored key does not
// create.
void requestAds(const std::string& adUnitID, double width, double height, AdLoadCompletion completion);

// The "RequestAds" message: a fresh UUID, the wall-clock time in
// milliseconds, a fresh parameter record, the one ad-unit identifier and
// slot size; header bidding and mediator left at their defaults.
Tolvar_AdUnitBatch buildAdUnitBatch(const std::string& adUnitID, std::int64_t width, std::int64_t height,
                                    std::int64_t nowMilliseconds, const Tolvar_SDKParameters& sdkParameters);

// The Ad of a batch's first ad response (any others are ignored), or:
//   no ad responses                      adResponseNoFill "No ads returned"
//   its impression URL does not parse    adResponseInvalidImpressionURL, the URL text (quoted, QuotedText.h)
std::variant<Ad, Tolvar_Error> adFromBatch(const Tolvar_AdResponseBatch& batch);
// The same from a batch that is not needed afterwards: its first response
// moves into the Ad instead of being copied.
std::variant<Ad, Tolvar_Error> adFromBatch(Tolvar_AdResponseBatch&& batch);

// adFromBatch on the caller's thread, the result delivered on the main run loop.
void buildAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion);
// For a batch the unit decoded itself (a bid payload): the same.
void loadAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion);

// Delivers a result the unit found itself on the main run loop.
void completeAdLoad(std::optional<Ad> ad, std::optional<Tolvar_Error> error, AdLoadCompletion completion);

}  // namespace QuorvelAds
