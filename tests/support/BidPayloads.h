// Bid payloads as a publisher's header-bidding auction hands them to an ad
// unit's requestAd (the fake server's encoding; programs that include this
// link quorvel_fake_adserver).
#pragma once

#include <string>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "tools/fake-adserver/BidPayloadEncoding.h"

namespace QuorvelAds::testing {

// The bid payload of a batch holding `response` alone.
inline std::string payloadOf(const Tolvar_AdResponse& response) {
  Tolvar_AdResponseBatch batch;
  batch.setAdResponses({response});
  return fake::encodeBidPayload(batch);
}

}  // namespace QuorvelAds::testing
