// readSKAdNetworkIdentifiers: the SKAdNetwork identifiers the host app lists
// in its Info.plist under "SKAdNetworkItems", in order. The value must be a
// list of dictionaries whose keys and values are all strings; each entry
// "SKAdNetworkIdentifier" contributes its value. Any other shape (a number
// anywhere in any one dictionary included), a missing key or a missing
// Info.plist gives an empty list.
#pragma once

#include <string>
#include <vector>

#include "QuorvelAds/platform/Bundle.h"

namespace QuorvelAds {

// From the main bundle.
std::vector<std::string> readSKAdNetworkIdentifiers();

std::vector<std::string> readSKAdNetworkIdentifiers(const Bundle& hostBundle);

}  // namespace QuorvelAds
