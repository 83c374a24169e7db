/*
 * Checks the SDK's configuration when it starts and only writes to the log. checkAdServerAddress
 * reads the ad-server address from the SDK's own Info.plist and logs the first fault it finds.
 * startSDK checks the host's Info.plist and its SKAdNetwork list, then checks the API key. It
 * hands the key to the given APIKeyStore only when the key passes the size and header-field
 * checks. The store then keeps the first non-empty key.
 */
#include "QuorvelAds/core/SDKStart.h"

#include <algorithm>
#include <optional>
#include <string>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"
#include "QuorvelAds/platform/ASCIICase.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"

namespace QuorvelAds {
namespace {

// Whether `host` lies in the top-level domain "invalid", reserved so that it
// never resolves.
bool inReservedInvalidDomain(std::string_view host) {
  // Lowercasing and then dropping one trailing dot means "Ads.Example.INVALID." becomes
  // "ads.example.invalid", which ends with ".invalid" and so matches, while "notinvalid" has no
  // dot before the suffix and does not.
  std::string name = asciiLowercased(host);
  if (name.ends_with('.')) name.pop_back();  // a fully qualified name
  return name == "invalid" || name.ends_with(".invalid");
}

}  // namespace

// Each check returns after its error line, so at most one line is written: a plist that was not
// read hides the address checks, and a missing address hides the URL checks.
void checkAdServerAddress(const Bundle& sdkBundle) {
  const std::string plist = sdkBundle.infoPlistPath().string();
  if (sdkBundle.infoPlistState() != PlistFileState::read) {
    sdkLog().error("The SDK's Info.plist %{public}s %{public}s: the SDK's first use of it will stop the process", plist,
                   plistFileStateText(sdkBundle.infoPlistState()));
    return;
  }
  const std::optional<std::string> address = sdkBundle.infoString("TOLVAR_ADDRESS");
  if (!address) {
    sdkLog().error(
        "TOLVAR_ADDRESS is missing from the SDK's Info.plist (%{public}s) or is not a string: the first call to the "
        "ad server will stop the process",
        plist);
    return;
  }
  const std::optional<URL> url = URL::parse(*address);
  // A URL that parses but has no host, or an empty one, is treated like a non-HTTP one, since no
  // request could name a server.
  if (!url || !url->isHTTPOrHTTPS() || !url->host() || url->host()->empty()) {
    sdkLog().error(
        "TOLVAR_ADDRESS in the SDK's Info.plist (%{public}s) is not an http or https URL: \"%{public}s\"; every call "
        "to the ad server will fail",
        plist, *address);
    return;
  }
  if (inReservedInvalidDomain(*url->host())) {
    sdkLog().error(
        "TOLVAR_ADDRESS in the SDK's Info.plist (%{public}s) is the placeholder %{public}s: set it to the ad "
        "server's address, or every call to the ad server will fail",
        plist, *address);
  }
}

void startSDK(std::string_view apiKey, APIKeyStore& keyStore, const Bundle& hostBundle) {
  const PlistFileState hostPlist = hostBundle.infoPlistState();
  // A host plist that is simply missing is not logged; only a file that exists but was refused is.
  if (hostPlist != PlistFileState::read && hostPlist != PlistFileState::missing) {
    sdkLog().error("The app's Info.plist %{public}s %{public}s: the SDK goes on without it",
                   hostBundle.infoPlistPath().string(), plistFileStateText(hostPlist));
  }
  const std::vector<std::string> identifiers = readSKAdNetworkIdentifiers(hostBundle);
  // A missing identifier is only logged; the key checks below still run.
  if (std::find(identifiers.begin(), identifiers.end(), kQuorvelSKAdNetworkIdentifier) == identifiers.end()) {
    sdkLog().error("Quorvel SKAN ID not found in plist");
  }
  // An empty key is logged but not returned on, so it still reaches storeUnlessSet; storing ""
  // leaves the store empty, and a later non-empty key still gets in.
  if (apiKey.empty()) sdkLog().error("No API key provided");
  if (apiKey.size() > kAPIKeyByteLimit) {
    // A header field that large is refused by servers: every request would fail.
    sdkLog().error("API key not stored: it is longer than %{public}d bytes", kAPIKeyByteLimit);
    return;
  }
  if (!isValidHeaderValue(apiKey)) {
    // Every request carries the key in a header field: such a key could
    // never be sent, and every request would fail.
    sdkLog().error("API key not stored: it holds characters that cannot be sent in a header field");
    return;
  }
  // A second start finds a key already stored and gets false, so the first key stays and only a
  // debug line is written.
  if (!keyStore.storeUnlessSet(std::string(apiKey))) sdkLog().debug("initWithAPIKey(_:) was already called");
}

}  // namespace QuorvelAds
