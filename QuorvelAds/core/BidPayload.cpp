#include "QuorvelAds/core/BidPayload.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"

namespace QuorvelAds {

std::optional<Tolvar_AdResponseBatch> readBidPayload(std::string_view payload) {
  const std::optional<std::vector<std::uint8_t>> scrambled = base64Decode(payload);
  if (!scrambled) return std::nullopt;
  const std::vector<std::uint8_t> bytes = transportScramble(*scrambled);
  protobuf::DecodeOptions options;
  options.nestingLimit = 100;
  return Tolvar_AdResponseBatch::fromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, options);
}

void loadAdFromBidPayload(std::string_view payload, AdLoadCompletion completion) {
  if (std::optional<Tolvar_AdResponseBatch> batch = readBidPayload(payload)) {
    loadAdFromBatch(*batch, std::move(completion));
    return;
  }
  completeAdLoad(std::nullopt,
                 makeSDKError(Tolvar_SDKError::Reason::adResponseNoFill, "Failed to parse encrypted response batch"),
                 std::move(completion));
}

}  // namespace QuorvelAds
