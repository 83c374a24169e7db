// The bid payload of a batch, as a publisher's header-bidding auction hands
// it to an ad unit's requestAd (QuorvelAds/core/BidPayload.h reads it): the
// standard base64 text of the scrambled encoding of the batch.
#pragma once

#include <string>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds::fake {

std::string encodeBidPayload(const Tolvar_AdResponseBatch& batch);

}  // namespace QuorvelAds::fake
