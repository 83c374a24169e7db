#include "QuorvelAds/core/SDKStart.h"

#include <algorithm>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"

namespace QuorvelAds {

void startSDK(std::string_view apiKey, APIKeyStore& keyStore, const Bundle& hostBundle) {
  const std::vector<std::string> identifiers = readSKAdNetworkIdentifiers(hostBundle);
  if (std::find(identifiers.begin(), identifiers.end(), kQuorvelSKAdNetworkIdentifier) == identifiers.end()) {
    sdkLog().error("Quorvel SKAN ID not found in plist");
  }
  if (apiKey.empty()) sdkLog().error("No API key provided");
  if (!keyStore.storeUnlessSet(std::string(apiKey))) sdkLog().debug("initWithAPIKey(_:) was already called");
}

}  // namespace QuorvelAds
