#include "QuorvelAds/core/AdLoad.h"

#include <utility>

#include "QuorvelAds/core/CheckedConversion.h"
#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/QuotedText.h"
#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds {
namespace {

constexpr std::string_view kForbidden = "Received 403 HTTP response";

bool isAuthenticationFailure(const Tolvar_Error& error) {
  if (error.error().currentCase() != Tolvar_Error::OneOf_Error::Case::twirpError) return false;
  const std::string_view message = error.twirpError().message();
  return message == kForbidden || (message.starts_with(kForbidden) && message.substr(kForbidden.size()).starts_with(": "));
}

void completeWithoutKey(AdLoadCompletion completion) {
  completeAdLoad(std::nullopt, makeSDKError(Tolvar_SDKError::Reason::apiKeyNotProvided, ""), std::move(completion));
}

// Where the client completes its calls (TolvarClient.h).
void completeRequestAds(RemoteResult<Tolvar_AdResponseBatch> result, AdLoadCompletion completion) {
  if (auto* error = std::get_if<Tolvar_Error>(&result)) {
    if (isAuthenticationFailure(*error)) sdkLog().error("Error authentication: Check API key");
    completeAdLoad(std::nullopt, std::move(*error), std::move(completion));
    return;
  }
  buildAdFromBatch(std::get<Tolvar_AdResponseBatch>(result), std::move(completion));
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
  // The completion moves on to the main loop: no copy stays behind on the
  // thread that decoded the answer, so whatever it holds (the unit) is
  // released on the main thread.
  client.callRequestAds(batch,
                        [completion = std::move(completion)](RemoteResult<Tolvar_AdResponseBatch> result) mutable {
                          completeRequestAds(std::move(result), std::move(completion));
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

std::variant<Ad, Tolvar_Error> adFromBatch(const Tolvar_AdResponseBatch& batch) {
  using Reason = Tolvar_SDKError::Reason;
  if (batch.adResponses().empty()) return makeSDKError(Reason::adResponseNoFill, "No ads returned");
  const Tolvar_AdResponse& response = batch.adResponses().front();
  std::optional<URL> impressionURL = URL::parse(response.impressionURL());
  if (!impressionURL) {
    return makeSDKError(Reason::adResponseInvalidImpressionURL, quotedText(response.impressionURL()));
  }

  Ad ad;
  ad.adResponse = response;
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
  return ad;
}

void buildAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion) {
  std::variant<Ad, Tolvar_Error> result = adFromBatch(batch);
  if (auto* error = std::get_if<Tolvar_Error>(&result)) {
    completeAdLoad(std::nullopt, std::move(*error), std::move(completion));
  } else {
    completeAdLoad(std::move(std::get<Ad>(result)), std::nullopt, std::move(completion));
  }
}

void loadAdFromBatch(const Tolvar_AdResponseBatch& batch, AdLoadCompletion completion) {
  buildAdFromBatch(batch, std::move(completion));
}

// Every ad-load result takes this road to the main run loop, where the
// completion (and the unit it holds) is released.
void completeAdLoad(std::optional<Ad> ad, std::optional<Tolvar_Error> error, AdLoadCompletion completion) {
  onMainLoop(std::move(completion))(std::move(ad), std::move(error));
}

}  // namespace QuorvelAds
