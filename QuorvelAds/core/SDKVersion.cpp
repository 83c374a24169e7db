/*
 * Reads the SDK's version from its own Info.plist, stopping the process when it is absent;
 * sdkVersion reads it once and caches it.
 */
#include "QuorvelAds/core/SDKVersion.h"

#include "QuorvelAds/core/Env.h"
#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {

const std::string& sdkVersion() {
  // The string is made on the heap and never freed. If the first read throws, the static stays
  // unset and the next call reads again.
  static const auto* const version = new std::string(readSDKVersion(*Bundle::sdk()));
  return *version;
}

std::string readSDKVersion(const Bundle& sdkBundle) {
  std::optional<std::string> version = Env::requireInfoDictionary(sdkBundle).string("CFBundleShortVersionString");
  if (!version) fatalError("CFBundleShortVersionString is missing from the SDK's Info.plist or is not a string");
  return *version;
}

}  // namespace QuorvelAds
