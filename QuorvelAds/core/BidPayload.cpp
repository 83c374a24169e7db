#include "QuorvelAds/core/BidPayload.h"

#include <utility>

#include "QuorvelAds/core/ErrorValues.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/InputLimits.h"

namespace QuorvelAds {
namespace {

// The longest base64 text whose bytes can be within kMessageByteLimit.
constexpr std::size_t kLongestPayloadText = (kMessageByteLimit + 2) / 3 * 4;

}  // namespace

std::optional<Tolvar_AdResponseBatch> readBidPayload(std::string_view payload) {
  // A text too long for the limit is refused before its bytes are made.
  if (payload.size() > kLongestPayloadText) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> scrambled = base64Decode(payload);
  if (!scrambled) return std::nullopt;
  const std::vector<std::uint8_t> bytes = transportScramble(*scrambled);
  return Tolvar_AdResponseBatch::fromBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                           TolvarClient::decodeOptions());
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
