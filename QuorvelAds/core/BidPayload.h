// Bid payloads: what the publisher's header-bidding auction hands back to an
// ad unit's requestAd. The text is standard base64 (decoded strictly: any
// character outside the alphabet, white space and line breaks included, is a
// failure) of the scrambled encoding of a Tolvar_AdResponseBatch, decoded
// as answers of the ad server are (TolvarClient::decodeOptions(): a nesting
// limit of 100, at most kMessageByteLimit bytes, within the memory budget).
// No network and no API key are involved, and the payload is never written
// to the log.
#pragma once

#include <optional>
#include <string_view>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// The batch of a payload; none when either decoding fails.
std::optional<Tolvar_AdResponseBatch> readBidPayload(std::string_view payload);

// The ad units' bid-payload road: the payload's batch goes to
// loadAdFromBatch; a payload that does not read fails with adResponseNoFill
// "Failed to parse encrypted response batch". Either way the result arrives
// once, later, on the main run loop.
void loadAdFromBidPayload(std::string_view payload, AdLoadCompletion completion);

}  // namespace QuorvelAds
