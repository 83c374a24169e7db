// Bid payloads as a publisher's header-bidding auction hands them to an ad
// unit's requestAd: the standard base64 text of the scrambled encoding of a
// batch.
#pragma once

#include <cstdint>
#include <string>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::testing {

// The bid payload of a batch holding `response` alone.
inline std::string payloadOf(const Tolvar_AdResponse& response) {
  Tolvar_AdResponseBatch batch;
  batch.setAdResponses({response});
  const std::string scrambled = transportScramble(batch.serializedBytes());
  return base64Encode({reinterpret_cast<const std::uint8_t*>(scrambled.data()), scrambled.size()});
}

}  // namespace QuorvelAds::testing
