// The SDK's version: "CFBundleShortVersionString" of the SDK's own
// Info.plist, read once on first use. It is what Quorvel::sdkVersion gives,
// the sdk_version parameter and the "QV-SDK-Version" header. A first use
// whose read of the file the system fails throws std::system_error, one that
// memory fails std::bad_alloc, keeping nothing: the next reads again.
#pragma once

#include <string>

#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds {

const std::string& sdkVersion();

// The version in `sdkBundle`. An Info.plist missing or refused
// (Env::requireInfoDictionary), or a missing or non-text version, is a
// packaging fault: the process stops. (A bundle knows which it has:
// Bundle.h.)
std::string readSDKVersion(const Bundle& sdkBundle);

}  // namespace QuorvelAds
