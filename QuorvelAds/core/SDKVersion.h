// The SDK's version: "CFBundleShortVersionString" of the SDK's own
// Info.plist, read once on first use. It is what Quorvel::sdkVersion gives,
// the sdk_version parameter and the "QV-SDK-Version" header. A first use
// that memory fails throws std::bad_alloc and keeps nothing: the next reads
// again.
#pragma once

#include <string>

#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds {

const std::string& sdkVersion();

// The version in `sdkBundle`. A missing Info.plist or a missing or non-text
// version is a packaging fault: the process stops. (A bundle is made only
// from an Info.plist read whole, or from none: Bundle.h.)
std::string readSDKVersion(const Bundle& sdkBundle);

}  // namespace QuorvelAds
