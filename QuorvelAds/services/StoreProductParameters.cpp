/*
 * Builds the dictionary in stages. The item identifier goes in first, then the function may return
 * early. Next it picks where the nonce, timestamp and signature come from, parses the four typed
 * fields, and writes the attribution keys. A single parse failure discards the whole dictionary,
 * item identifier included.
 */
#include "QuorvelAds/services/StoreProductParameters.h"

#include <algorithm>
#include <string>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/UUID.h"
#include "QuorvelAds/platform/store/ProductParameterKeys.h"
#include "QuorvelAds/services/AppStoreIdentifiers.h"
#include "QuorvelAds/services/IntegerConversion.h"

namespace QuorvelAds {

namespace {

// The fidelity of click-through attribution (a product page opened by a tap).
constexpr std::int64_t kClickThroughFidelity = 1;

}  // namespace

std::optional<DynamicValue::Dictionary> storeProductParameters(std::int64_t itemID,
                                                               const Tolvar_SKAdNetwork& skAdNetwork) {
  DynamicValue::Dictionary parameters;
  parameters.set(std::string(SKStoreProductParameterITunesItemIdentifier), itemID);
  // This early return keeps only the item identifier, so a default record or a level below 11.3
  // still gives a usable dictionary.
  if (skAdNetwork == Tolvar_SKAdNetwork() || !FeatureLevel::isAtLeast(11, 3)) return parameters;

  // These are pointers, so the source can switch to a fidelity entry without copying; they stay
  // valid only during this call.
  const std::string* nonceText = &skAdNetwork.nonce();
  const std::string* timestampText = &skAdNetwork.timestamp();
  const std::string* signature = &skAdNetwork.signature();
  const auto& fidelities = skAdNetwork.fidelities();
  const auto clickThrough = std::find_if(fidelities.begin(), fidelities.end(), [](const auto& entry) {
    return entry.fidelity() == kClickThroughFidelity;
  });
  // For example, with fidelities [0, 1, 1] the first fidelity-1 entry supplies all three values,
  // even empty ones, while campaign and source still come from the record.
  if (clickThrough != fidelities.end()) {
    nonceText = &clickThrough->nonce();
    timestampText = &clickThrough->timestamp();
    signature = &clickThrough->signature();
  }

  const std::optional<UUID> nonce = UUID::parse(*nonceText);
  const std::optional<std::int64_t> timestamp = decimalInt64(*timestampText);
  const std::optional<std::int32_t> campaign = decimalInt32(skAdNetwork.campaign());
  const std::optional<std::int64_t> source = sourceAppStoreIdentifier(skAdNetwork.source());
  // One failed parse, such as a campaign of 3000000000 that exceeds 32 bits, returns none and
  // drops the item identifier too.
  if (!nonce || !timestamp || !campaign || !source) return std::nullopt;

  parameters.set(std::string(SKStoreProductParameterAdNetworkIdentifier), skAdNetwork.network());
  parameters.set(std::string(SKStoreProductParameterAdNetworkCampaignIdentifier), *campaign);
  parameters.set(std::string(SKStoreProductParameterAdNetworkTimestamp), *timestamp);
  parameters.set(std::string(SKStoreProductParameterAdNetworkNonce), *nonce);
  parameters.set(std::string(SKStoreProductParameterAdNetworkAttributionSignature), *signature);
  // Below 14.0 the source app and version keys stay absent, though their parse was still required
  // above.
  if (FeatureLevel::isAtLeast(14, 0)) {
    parameters.set(std::string(SKStoreProductParameterAdNetworkSourceAppStoreIdentifier), *source);
    parameters.set(std::string(SKStoreProductParameterAdNetworkVersion), skAdNetwork.version());
  }
  return parameters;
}

}  // namespace QuorvelAds
