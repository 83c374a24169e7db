// The bidding token: the standard base64 text (padded, no line breaks) of the
// scrambled binary encoding of a parameter record. Quorvel::biddingToken()
// builds one from a fresh record at every call; the device snapshot's errors
// go to the shared reporter.
//
// The record's encoding cannot fail with this message runtime, so the token
// is never empty and biddingTokenSerializationFailed never arises.
#pragma once

#include <string>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

std::string biddingTokenFor(const Tolvar_SDKParameters& sdkParameters);

}  // namespace QuorvelAds
