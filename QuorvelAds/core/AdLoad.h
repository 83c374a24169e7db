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
// the others.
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
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/TolvarClient.h"

namespace QuorvelAds {

// What a load's result goes to on the main run loop, called in this order:
// - `take(ad, error)`: the caller's own work on the result. One that runs
//   out of memory is called once more, with the load's out-of-memory
//   failure, so it must throw only before it has handed anything on; when
//   even that call runs out of memory, nothing of it leaves the load.
// - `handOn()`, when given: once, right after `take` (also when not even the
//   failure could be taken: it hands on what the caller has), outside the
//   load's recovery. Whatever it throws leaves the main run loop's run.
struct AdLoadCompletion {
  using Take = std::function<void(std::optional<Ad> ad, std::optional<Tolvar_Error> error)>;
  using HandOn = std::function<void()>;

  // A completion that only takes its result.
  template <class Callable>
  requires std::invocable<Callable&, std::optional<Ad>, std::optional<Tolvar_Error>> AdLoadCompletion(Callable callable)
      : take(std::move(callable)) {}
  AdLoadCompletion(Take takeResult, HandOn handOnOutcome)
      : take(std::move(takeResult)), handOn(std::move(handOnOutcome)) {}

  Take take;
  HandOn handOn;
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
