#include "QuorvelAds/core/AdLoad.h"

#include <new>
#include <utility>

#include "QuorvelAds/core/CheckedConversion.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

constexpr std::string_view kForbidden = "Received 403 HTTP response";
constexpr std::string_view kOutOfMemory = "out of memory";

// What an ad-load completion takes.
using LoadResult = std::pair<std::optional<Ad>, std::optional<Tolvar_Error>>;

LoadResult loadResultOf(std::variant<Ad, Tolvar_Error> result) {
  if (auto* error = std::get_if<Tolvar_Error>(&result)) return {std::nullopt, std::move(*error)};
  return {std::move(std::get<Ad>(result)), std::nullopt};
}

// Makes the failure a load ends with when memory runs out on the way back:
// made only then, since handing on a copy made in advance would allocate as
// much as making it.
using OutOfMemoryError = Tolvar_Error (*)();

// On the main loop: the completion takes the result. One that runs out of
// memory doing so (building on the ad, as a unit does) is called once more,
// with the load's out-of-memory failure. Then, out of reach of that
// recovery, the completion hands its outcome on: an exception from there
// (a host's callback) leaves the run loop and never makes a second result.
struct TakeOnMainLoop {
  void operator()(std::optional<Ad> ad, std::optional<Tolvar_Error> error) const {
    take(std::move(ad), std::move(error));
    if (completion.handOn) completion.handOn();
  }

  void take(std::optional<Ad> ad, std::optional<Tolvar_Error> error) const {
    try {
      completion.take(std::move(ad), std::move(error));
      return;
    } catch (const std::bad_alloc&) {
      // The ad, and what the completion made of it, went with the unwinding.
    }
    try {
      completion.take(std::nullopt, outOfMemory());
    } catch (const std::bad_alloc&) {
      // Not even the failure could be taken: nothing more can be done here.
    }
  }

  AdLoadCompletion completion;
  OutOfMemoryError outOfMemory;
};

// The way back of one load: its completion, bound to the main run loop when
// the load starts, and the failure the load ends with when memory runs out on
// the way.
class LoadReturn {
 public:
  LoadReturn(AdLoadCompletion completion, OutOfMemoryError outOfMemory)
      : toMainLoop_(onMainLoop(TakeOnMainLoop{std::move(completion), outOfMemory})), outOfMemory_(outOfMemory) {}

  // Posts what `make` gives to the main loop, or the out-of-memory failure
  // when making or posting it runs out of memory. Throws only when not even
  // the failure can be posted; it can then be called again.
  template <class Make>
  void handBack(Make make) {
    try {
      LoadResult result = make();
      toMainLoop_(std::move(result.first), std::move(result.second));
      return;
    } catch (const std::bad_alloc&) {
    }
    toMainLoop_(std::nullopt, outOfMemory_());
  }

 private:
  decltype(onMainLoop(std::declval<TakeOnMainLoop>())) toMainLoop_;
  OutOfMemoryError outOfMemory_;
};

// The failure of a load that runs out of memory: the ad server's call, or
// another load (a bid payload's).
Tolvar_Error requestAdsOutOfMemory() { return TolvarClient::outOfMemoryError("RequestAds"); }
Tolvar_Error loadOutOfMemory() { return makeSDKError(Tolvar_SDKError::Reason::unexpectedAdLoadError, kOutOfMemory); }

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
  // The completion is bound to the main loop here: whatever it holds (the
  // unit) is released on the main thread, wherever the call ends.
  client.callRequestAds(batch, [load = LoadReturn(std::move(completion), &requestAdsOutOfMemory),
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
  LoadReturn(std::move(completion), &loadOutOfMemory).handBack([&] { return loadResultOf(adFromBatch(batch)); });
}

void loadAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion) {
  buildAdFromBatch(batch, std::move(completion));
}

// Every ad-load result takes a LoadReturn to the main run loop, where the
// completion (and the unit it holds) is released.
void completeAdLoad(std::optional<Ad> ad, std::optional<Tolvar_Error> error, AdLoadCompletion completion) {
  LoadReturn(std::move(completion), &loadOutOfMemory).handBack([&] {
    return LoadResult{std::move(ad), std::move(error)};
  });
}

}  // namespace QuorvelAds
