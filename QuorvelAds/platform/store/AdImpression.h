// AdImpression: the view-through impression of one ad, as the App Store's
// attribution takes it (AdAttribution.h): who showed the ad (network,
// campaign, source app), which app it advertises, and the signed values that
// prove it (version, impression identifier, time stamp, signature). A plain
// record filled through its setters; App Store identifiers are 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace QuorvelAds {

class AdImpression {
 public:
  const std::string& version() const { return version_; }
  void setVersion(std::string version) { version_ = std::move(version); }
  const std::string& adNetworkIdentifier() const { return adNetworkIdentifier_; }
  void setAdNetworkIdentifier(std::string identifier) { adNetworkIdentifier_ = std::move(identifier); }
  std::int32_t adCampaignIdentifier() const { return adCampaignIdentifier_; }
  void setAdCampaignIdentifier(std::int32_t identifier) { adCampaignIdentifier_ = identifier; }
  std::int64_t advertisedAppStoreItemIdentifier() const { return advertisedAppStoreItemIdentifier_; }
  void setAdvertisedAppStoreItemIdentifier(std::int64_t identifier) { advertisedAppStoreItemIdentifier_ = identifier; }
  const std::string& adImpressionIdentifier() const { return adImpressionIdentifier_; }
  void setAdImpressionIdentifier(std::string identifier) { adImpressionIdentifier_ = std::move(identifier); }
  std::int64_t sourceAppStoreItemIdentifier() const { return sourceAppStoreItemIdentifier_; }
  void setSourceAppStoreItemIdentifier(std::int64_t identifier) { sourceAppStoreItemIdentifier_ = identifier; }
  // Milliseconds since 1970, as the ad network signed it.
  std::int64_t timestamp() const { return timestamp_; }
  void setTimestamp(std::int64_t timestamp) { timestamp_ = timestamp; }
  const std::string& signature() const { return signature_; }
  void setSignature(std::string signature) { signature_ = std::move(signature); }

  bool operator==(const AdImpression&) const = default;

 private:
  std::string version_;
  std::string adNetworkIdentifier_;
  std::int32_t adCampaignIdentifier_ = 0;
  std::int64_t advertisedAppStoreItemIdentifier_ = 0;
  std::string adImpressionIdentifier_;
  std::int64_t sourceAppStoreItemIdentifier_ = 0;
  std::int64_t timestamp_ = 0;
  std::string signature_;
};

}  // namespace QuorvelAds
