// What Quorvel::initWithAPIKey does, with the key store and the host's
// bundle passed in (the entry class passes the process-wide ones):
//   1. the host's Info.plist must list "K2M8TQ4XPN.skadnetwork" among its
//      SKAdNetwork identifiers, else "Quorvel SKAN ID not found in plist"
//      (error level); the start goes on in any case. A file that was
//      refused (not a regular file, too large, malformed: Bundle.h) is
//      first named with its reason, "The app's Info.plist <file> is
//      malformed: the SDK goes on without it" (error level), and read as a
//      missing one;
//   2. an empty key logs "No API key provided" (error level);
//   3. a key longer than kAPIKeyByteLimit (InputLimits.h), or with
//      characters that cannot travel in a header field (control characters
//      other than tab), is refused with an error line that says so, and
//      nothing is stored;
//   4. a key already stored logs "initWithAPIKey(_:) was already called"
//      (debug level) and stays; otherwise the given key is stored.
//
// Before the first start, Quorvel::initWithAPIKey also checks the SDK's own
// Info.plist for the ad-server address (checkAdServerAddress), so that a host
// learns at once, not at its first failed request, that the SDK cannot reach
// its server: one error line naming the file, when the file itself is
// missing or was refused ("The SDK's Info.plist <file> is missing: the
// SDK's first use of it will stop the process": the SDK's version, at the
// first biddingToken, unit or sdkVersion, stops it, naming the reason), or
// when "TOLVAR_ADDRESS"
//   - is missing or not a string (the first remote call then stops the
//     process, as with any packaging fault);
//   - is not an http or https URL (every remote call fails);
//   - lies in the reserved domain "invalid", which never resolves: the
//     placeholder the SDK installs with (every remote call fails).
#pragma once

#include <mutex>
#include <string_view>

#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds {

inline constexpr std::string_view kQuorvelSKAdNetworkIdentifier = "K2M8TQ4XPN.skadnetwork";

void startSDK(std::string_view apiKey, APIKeyStore& keyStore, const Bundle& hostBundle);

// Writes the ad-server address's fault, if any, to the log.
void checkAdServerAddress(const Bundle& sdkBundle);

// checkAdServerAddress at the first call only: the SDK reads its Info.plist
// once, so a later check could tell nothing new.
class AdServerAddressCheck {
 public:
  void runOnce(const Bundle& sdkBundle) {
    std::call_once(done_, [&] { checkAdServerAddress(sdkBundle); });
  }

 private:
  std::once_flag done_;
};

}  // namespace QuorvelAds
