// The keys of the App Store's product-parameter dictionaries: the parameters
// a product sheet loads (ProductSheet.h) and the additional values of an
// overlay's configuration (StoreOverlayConfiguration.h). The texts are the
// App Store's own; a creative's overlay parameters use them too.
//
// | constant                                                  | text                                |
// |-----------------------------------------------------------|-------------------------------------|
// | SKStoreProductParameterITunesItemIdentifier               | "id"                                |
// | SKStoreProductParameterAdNetworkIdentifier                | "adNetworkId"                       |
// | SKStoreProductParameterAdNetworkCampaignIdentifier        | "adNetworkCampaignId"               |
// | SKStoreProductParameterAdNetworkNonce                     | "adNetworkNonce"                    |
// | SKStoreProductParameterAdNetworkTimestamp                 | "adNetworkImpressionTimestamp"      |
// | SKStoreProductParameterAdNetworkAttributionSignature      | "adNetworkAttributionSignature"     |
// | SKStoreProductParameterAdNetworkSourceAppStoreIdentifier  | "adNetworkSourceAppStoreIdentifier" |
// | SKStoreProductParameterAdNetworkVersion                   | "adNetworkPayloadVersion"           |
#pragma once

#include <string_view>

namespace QuorvelAds {

// The advertised app's App Store item identifier.
inline constexpr std::string_view SKStoreProductParameterITunesItemIdentifier = "id";
// The attribution data of the ad that led to the product.
inline constexpr std::string_view SKStoreProductParameterAdNetworkIdentifier = "adNetworkId";
inline constexpr std::string_view SKStoreProductParameterAdNetworkCampaignIdentifier = "adNetworkCampaignId";
inline constexpr std::string_view SKStoreProductParameterAdNetworkNonce = "adNetworkNonce";
inline constexpr std::string_view SKStoreProductParameterAdNetworkTimestamp = "adNetworkImpressionTimestamp";
inline constexpr std::string_view SKStoreProductParameterAdNetworkAttributionSignature =
    "adNetworkAttributionSignature";
inline constexpr std::string_view SKStoreProductParameterAdNetworkSourceAppStoreIdentifier =
    "adNetworkSourceAppStoreIdentifier";
inline constexpr std::string_view SKStoreProductParameterAdNetworkVersion = "adNetworkPayloadVersion";

}  // namespace QuorvelAds
