#include "QuorvelAds/core/SDKStart.h"

#include <algorithm>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {

void startSDK(std::string_view apiKey, APIKeyStore& keyStore, const Bundle& hostBundle) {
  const std::vector<std::string> identifiers = readSKAdNetworkIdentifiers(hostBundle);
  if (std::find(identifiers.begin(), identifiers.end(), kQuorvelSKAdNetworkIdentifier) == identifiers.end()) {
    sdkLog().error("Quorvel SKAN ID not found in plist");
  }
  if (apiKey.empty()) sdkLog().error("No API key provided");
  if (!isValidHeaderValue(apiKey)) {
    // Every request carries the key in a header field: such a key could
    // never be sent, and every request would fail.
    sdkLog().error("API key not stored: it holds characters that cannot be sent in a header field");
    return;
  }
  if (!keyStore.storeUnlessSet(std::string(apiKey))) sdkLog().debug("initWithAPIKey(_:) was already called");
}

}  // namespace QuorvelAds
