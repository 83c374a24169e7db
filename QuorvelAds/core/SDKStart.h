// What Quorvel::initWithAPIKey does, with the key store and the host's
// bundle passed in (the entry class passes the process-wide ones):
//   1. the host's Info.plist must list "K2M8TQ4XPN.skadnetwork" among its
//      SKAdNetwork identifiers, else "Quorvel SKAN ID not found in plist"
//      (error level); the start goes on in any case;
//   2. an empty key logs "No API key provided" (error level);
//   3. a key with characters that cannot travel in a header field (control
//      characters other than tab) is refused with an error line that says
//      so, and nothing is stored;
//   4. a key already stored logs "initWithAPIKey(_:) was already called"
//      (debug level) and stays; otherwise the given key is stored.
#pragma once

#include <string_view>

#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds {

inline constexpr std::string_view kQuorvelSKAdNetworkIdentifier = "K2M8TQ4XPN.skadnetwork";

void startSDK(std::string_view apiKey, APIKeyStore& keyStore, const Bundle& hostBundle);

}  // namespace QuorvelAds
