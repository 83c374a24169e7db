#include "QuorvelAds/core/AdLoad.h"

#include <atomic>
#include <new>
#include <utility>

#include "QuorvelAds/core/CheckedConversion.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

constexpr std::string_view kForbidden = "Received 403 HTTP response";
constexpr std::string_view kOutOfMemory = "out of memory";
// The line of a load that memory failed and that could say nothing itself.
constexpr std::string_view kLoadFailedLine = "An ad's load failed: out of memory";

// What an ad-load completion takes.
using LoadResult = std::pair<std::optional<Ad>, std::optional<Tolvar_Error>>;

LoadResult loadResultOf(std::variant<Ad, Tolvar_Error> result) {
  if (auto* error = std::get_if<Tolvar_Error>(&result)) return {std::nullopt, std::move(*error)};
  return {std::move(std::get<Ad>(result)), std::nullopt};
}

// Makes the failure a load ends with when memory runs out on the way back.
using OutOfMemoryError = Tolvar_Error (*)();

// The failure of a load that runs out of memory: the ad server's call, or
// another load (a bid payload's); the second is also the one made in advance.
Tolvar_Error requestAdsOutOfMemory() { return TolvarClient::outOfMemoryError("RequestAds"); }
Tolvar_Error loadOutOfMemory() { return makeSDKError(Tolvar_SDKError::Reason::unexpectedAdLoadError, kOutOfMemory); }

// Calls `take` with a result; false when it ran out of memory.
template <class... Result>
bool took(const AdLoadCompletion::Take& take, Result&&... result) {
  try {
    take(std::forward<Result>(result)...);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

namespace detail {

// One load's end: the completion's two steps, the failure made in advance,
// and the fallback, a timer on the main loop that delivers that failure.
// The fallback waits for a date no load reaches and holds this ending until
// the load has ended; the load's way back moves it to the loop's next turn
// when it is lost. Ends once, on the main thread.
class LoadEnding : public std::enable_shared_from_this<LoadEnding> {
 public:
  LoadEnding(AdLoadCompletion::Take take, AdLoadCompletion::HandOn handOn)
      : take_(std::move(take)), handOn_(std::move(handOn)), madeInAdvance_(loadOutOfMemory()) {}

  void scheduleFallback() {
    fallback_ = Timer::scheduled(EventLoop::main(), Duration::max(), false,
                                 [self = shared_from_this()] { self->endWithFailureMadeInAdvance(); });
  }

  // Any thread, taking no memory: the fallback falls due at the main loop's
  // next turn, after every task already due there (a result on its way).
  void fallBackUnlessEnded() noexcept {
    if (ended_.load()) return;
    try {
      fallback_.setFireDate(EventLoop::main().now());
    } catch (...) {
      // Rescheduling a scheduled timer takes no memory; a lock that fails is
      // a broken process.
    }
  }

  // On the main loop: the caller takes the result. One that runs out of
  // memory doing so (building on the ad, as a unit does) is called once
  // more, with the load's out-of-memory failure, and when even that fails,
  // with the failure made in advance. Then, out of reach of that recovery,
  // the completion hands its outcome on: an exception from there (a host's
  // callback) leaves the run loop and never makes a second result.
  void end(std::optional<Ad> ad, std::optional<Tolvar_Error> error, OutOfMemoryError outOfMemory) {
    if (ended_.exchange(true)) return;
    const Steps steps = takeSteps();
    if (!took(steps.take, std::move(ad), std::move(error))) {
      // The ad, and what the completion made of it, went with the unwinding.
      bool tookFailure = false;
      try {
        tookFailure = took(steps.take, std::nullopt, outOfMemory());
      } catch (const std::bad_alloc&) {
        // Not even the failure could be made.
      }
      if (!tookFailure) takeFailureMadeInAdvance(steps.take);
    }
    if (steps.handOn) steps.handOn();
  }

 private:
  // The completion's steps, moved out of the ending so that they and what
  // they hold (the unit) go on the main thread, when the load's end has run.
  struct Steps {
    AdLoadCompletion::Take take;
    AdLoadCompletion::HandOn handOn;
  };

  Steps takeSteps() {
    // The fallback's block holds this ending: `self` keeps it for the call.
    const std::shared_ptr<LoadEnding> self = shared_from_this();
    fallback_.invalidate();
    return Steps{std::move(take_), std::move(handOn_)};
  }

  void endWithFailureMadeInAdvance() {
    if (ended_.exchange(true)) return;
    const Steps steps = takeSteps();
    takeFailureMadeInAdvance(steps.take);
    if (steps.handOn) steps.handOn();
  }

  // A take that runs out of memory even with the failure made in advance
  // leaves the load failed without a word of its own (its report, its line):
  // the load's line is kept, without memory, until it can be written.
  void takeFailureMadeInAdvance(const AdLoadCompletion::Take& take) {
    if (!took(take, std::nullopt, std::move(madeInAdvance_))) logErrorOrKeep(kLoadFailedLine);
  }

  AdLoadCompletion::Take take_;
  AdLoadCompletion::HandOn handOn_;
  std::optional<Tolvar_Error> madeInAdvance_;
  Timer fallback_;
  std::atomic<bool> ended_{false};
};

// What the copies of one load's completion share, and the task that takes
// its result to the main loop: when the last goes, the load ends by its
// fallback unless it has ended.
struct LoadWatch {
  explicit LoadWatch(std::shared_ptr<LoadEnding> loadEnding) : ending(std::move(loadEnding)) {}
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;
  ~LoadWatch() { ending->fallBackUnlessEnded(); }

  const std::shared_ptr<LoadEnding> ending;
};

}  // namespace detail

AdLoadCompletion::AdLoadCompletion(Take takeResult, HandOn handOnOutcome) {
  auto ending = std::make_shared<detail::LoadEnding>(std::move(takeResult), std::move(handOnOutcome));
  // Watched before its fallback is scheduled, so that a completion that
  // cannot be made leaves no timer behind.
  watch_ = std::make_shared<detail::LoadWatch>(ending);
  ending->scheduleFallback();
}

namespace {

// The way back of one load: the failure it ends with when memory runs out
// on the way, and the load it watches: when the last copy of the watch goes
// (this one's, or that of the task it posted, run or dropped), the load ends
// by its fallback unless it has ended. So a load whose result runs on the
// main loop never moves its fallback, and one whose task is dropped unrun
// still ends. The task holds only the result and the watch, whose ending
// the fallback keeps until the load has ended on the main thread: nothing of
// the main thread is released wherever the task or the way back goes.
class LoadReturn {
 public:
  LoadReturn(const AdLoadCompletion& completion, OutOfMemoryError outOfMemory)
      : watch_(completion.watch()), outOfMemory_(outOfMemory) {}

  // Posts what `make` gives to the main loop, or the out-of-memory failure
  // when making or posting it runs out of memory. Throws only when not even
  // the failure can be posted; it can then be called again.
  template <class Make>
  void handBack(Make make) {
    try {
      post(make());
      return;
    } catch (const std::bad_alloc&) {
    }
    post(LoadResult{std::nullopt, outOfMemory_()});
  }

 private:
  void post(LoadResult result) const {
    EventLoop::main().post([watch = watch_, outOfMemory = outOfMemory_, result = std::move(result)]() mutable {
      watch->ending->end(std::move(result.first), std::move(result.second), outOfMemory);
    });
  }

  std::shared_ptr<detail::LoadWatch> watch_;
  OutOfMemoryError outOfMemory_;
};

bool isAuthenticationFailure(const Tolvar_Error& error) {
  if (error.error().currentCase() != Tolvar_Error::OneOf_Error::Case::twirpError) return false;
  const std::string_view message = error.twirpError().message();
  return message == kForbidden || (message.starts_with(kForbidden) && message.substr(kForbidden.size()).starts_with(": "));
}

void completeWithoutKey(AdLoadCompletion completion) {
  completeAdLoad(std::nullopt, makeSDKError(Tolvar_SDKError::Reason::apiKeyNotProvided, ""), std::move(completion));
}

// Where the client completes its calls (TolvarClient.h). A failed call's
// line names, in the clear, the unit and the address called: the reason's
// message may quote what the server said and stays private, but the address
// is the SDK's own setting, and a host without it cannot tell a wrong
// TOLVAR_ADDRESS from a server that is down. The address called is spelt
// out only then, not at every load.
void completeRequestAds(RemoteResult<Tolvar_AdResponseBatch> result, const std::string& adUnitID,
                        const std::string& address, LoadReturn& load) {
  load.handBack([&] {
    if (auto* error = std::get_if<Tolvar_Error>(&result)) {
      if (error->error().currentCase() == Tolvar_Error::OneOf_Error::Case::twirpError) {
        ContextLog(sdkLog(), adUnitID)
            .error("Ad request to %{public}s failed: %{public}s",
                   address + std::string(TolvarClient::kBasePath) + "RequestAds",
                   protobuf::enumDisplayText(error->twirpError().reason()));
      }
      if (isAuthenticationFailure(*error)) sdkLog().error("Error authentication: Check API key");
      return LoadResult{std::nullopt, std::move(*error)};
    }
    return loadResultOf(adFromBatch(std::move(std::get<Tolvar_AdResponseBatch>(result))));
  });
}

}  // namespace

Tolvar_AdUnitBatch buildAdUnitBatch(const std::string& adUnitID, std::int64_t width, std::int64_t height,
                                    std::int64_t nowMilliseconds, const Tolvar_SDKParameters& sdkParameters) {
  Tolvar_AdUnitBatch batch;
  batch.setId(UUID::random().uuidString());
  batch.setAt(nowMilliseconds);
  batch.setSdkParameters(sdkParameters);
  batch.mutableAdUnitExternalIds().push_back(adUnitID);
  Tolvar_AdSlotSize& slot = batch.mutableAdSlotSizes().emplace_back();
  slot.setWidth(width);
  slot.setHeight(height);
  return batch;
}

void requestAds(const TolvarClient& client, const std::string& adUnitID, double width, double height,
                AdLoadCompletion completion) {
  const TolvarClient::Configuration& configuration = client.configuration();
  if (configuration.apiKeys->key().empty()) {
    completeWithoutKey(std::move(completion));
    return;
  }
  SDKParameterSources sources = SDKParameterSources::process();
  sources.apiKeys = configuration.apiKeys;
  // The identifier comes from the host: made valid UTF-8, so that the server
  // can read the batch.
  const Tolvar_AdUnitBatch batch =
      buildAdUnitBatch(protobuf::makeValidUTF8(adUnitID), truncatedInt64(width).value_or(0),
                       truncatedInt64(height).value_or(0),
                       EventLoop::main().clock().wallMilliseconds(),
                       buildSDKParameters(configuration.reportDeviceError, sources));
  // Whatever the completion holds (the unit) is released on the main thread
  // when the load ends there, wherever the call ends (LoadReturn).
  client.callRequestAds(batch, [load = LoadReturn(completion, &requestAdsOutOfMemory),
                                adUnitID = batch.adUnitExternalIds().front(),
                                address = configuration.address](RemoteResult<Tolvar_AdResponseBatch> result) mutable {
    completeRequestAds(std::move(result), adUnitID, address, load);
  });
}

void requestAds(const std::string& adUnitID, double width, double height, AdLoadCompletion completion) {
  // Without a key nothing is sent, so the shared client is not made (nor its
  // address read) for it.
  if (apiKeyStore().key().empty()) {
    completeWithoutKey(std::move(completion));
    return;
  }
  requestAds(TolvarClient::shared(), adUnitID, width, height, std::move(completion));
}

namespace {

// The Ad of one ad response, which it keeps whole.
std::variant<Ad, Tolvar_Error> adFromResponse(Tolvar_AdResponse response) {
  using Reason = Tolvar_SDKError::Reason;
  std::optional<URL> impressionURL = URL::parse(response.impressionURL());
  if (!impressionURL) {
    return makeSDKError(Reason::adResponseInvalidImpressionURL, quotedText(response.impressionURL()));
  }

  Ad ad;
  ad.id = response.id();
  using Markup = Tolvar_AdResponse::OneOf_Markup::Case;
  switch (response.markup().currentCase()) {
    case Markup::html:
      ad.html = response.html();
      break;
    case Markup::vast:
      ad.vast = response.vast();
      break;
    case Markup::native:
      ad.native = response.native();
      break;
    default:
      break;
  }
  ad.creativeType = response.publisherCreativeType();
  ad.logicalSize = response.logicalSize();
  ad.impressionURLs.push_back(std::move(*impressionURL));
  ad.skipDelaySeconds = response.hasSkipDelaySeconds() ? response.skipDelaySeconds().value() : 0;
  ad.isRewarded = response.hasReward();
  if (response.hasReward()) ad.reward = response.reward();
  ad.expirationSeconds = response.expirationSeconds();
  ad.adResponse = std::move(response);
  return ad;
}

Tolvar_Error noFill() { return makeSDKError(Tolvar_SDKError::Reason::adResponseNoFill, "No ads returned"); }

}  // namespace

std::variant<Ad, Tolvar_Error> adFromBatch(const Tolvar_AdResponseBatch& batch) {
  if (batch.adResponses().empty()) return noFill();
  return adFromResponse(batch.adResponses().front());
}

std::variant<Ad, Tolvar_Error> adFromBatch(Tolvar_AdResponseBatch&& batch) {
  if (batch.adResponses().empty()) return noFill();
  return adFromResponse(std::move(batch.mutableAdResponses().front()));
}

void buildAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion) {
  LoadReturn(completion, &loadOutOfMemory).handBack([&] { return loadResultOf(adFromBatch(batch)); });
}

void loadAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion) {
  buildAdFromBatch(batch, std::move(completion));
}

// Every ad-load result takes a LoadReturn to the main run loop, where the
// completion (and the unit it holds) is released.
void completeAdLoad(std::optional<Ad> ad, std::optional<Tolvar_Error> error, AdLoadCompletion completion) {
  LoadReturn(completion, &loadOutOfMemory).handBack([&] {
    return LoadResult{std::move(ad), std::move(error)};
  });
}

}  // namespace QuorvelAds
