// storeProductParameters: the App Store product parameters of an ad
// (ProductParameterKeys.h), which a product sheet loads and an overlay
// carries: the advertised app, and the ad's SKAdNetwork attribution data.
//
// The dictionary always starts with the item identifier (a 64-bit integer).
// The attribution data follow when the record holds anything (it is not the
// empty default record) and the feature level is at least 11.3: network
// (text), campaign (32-bit integer), timestamp (64-bit integer), nonce
// (UUID), signature (text), and from 14.0 also the source app (64-bit
// integer) and the version (text). Nonce, timestamp and signature are the
// record's own unless a fidelity-1 entry (the first one) gives them: then all
// three come from it, even empty ones. `dest` is not used.
//
// None when the attribution data are unusable: a nonce that is not a UUID, a
// timestamp that is not a 64-bit decimal, a campaign that is not a 32-bit
// one, a source that is not a non-negative App Store identifier (an empty
// text fails each).
#pragma once

#include <cstdint>
#include <optional>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

// `skAdNetwork`: the ad's record, or the empty default one when it has none.
std::optional<DynamicValue::Dictionary> storeProductParameters(std::int64_t itemID,
                                                               const Tolvar_SKAdNetwork& skAdNetwork);

}  // namespace QuorvelAds
