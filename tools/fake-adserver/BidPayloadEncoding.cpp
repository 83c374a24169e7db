/*
 * Serializes the batch, passes those bytes through transportScramble, and returns the standard
 * base64 text of the scrambled bytes.
 */
#include "tools/fake-adserver/BidPayloadEncoding.h"

#include <cstdint>
#include <span>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"

namespace QuorvelAds::fake {

std::string encodeBidPayload(const Tolvar_AdResponseBatch& batch) {
  const std::string scrambled = transportScramble(batch.serializedBytes());
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(scrambled.data()), scrambled.size()));
}

}  // namespace QuorvelAds::fake
