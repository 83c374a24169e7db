/*
 * Makes a bidding token: the parameter record's serialized bytes are scrambled, then
 * base64-encoded into text.
 */
#include "QuorvelAds/core/BiddingToken.h"

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"

namespace QuorvelAds {

std::string biddingTokenFor(const Tolvar_SDKParameters& sdkParameters) {
  const std::string scrambled = transportScramble(sdkParameters.serializedBytes());
  return base64Encode({reinterpret_cast<const std::uint8_t*>(scrambled.data()), scrambled.size()});
}

}  // namespace QuorvelAds
