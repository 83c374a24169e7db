// App Store item identifiers, which outgrew 32 bits: they are 64-bit
// integers, positive for an app being advertised (an ad's "bundle" and
// SKAdNetwork "dest", an overlay's app, a creative's item identifier) and
// non-negative for the app that showed the ad (the SKAdNetwork "source", a
// creative's source app; 0 when the ad ran outside an app). From decimal
// texts and dynamic values as IntegerConversion.h reads them; anything else
// has no identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds {

std::optional<std::int64_t> advertisedAppStoreIdentifier(std::string_view text);
std::optional<std::int64_t> advertisedAppStoreIdentifierFromNumber(const DynamicValue& number);

std::optional<std::int64_t> sourceAppStoreIdentifier(std::string_view text);
std::optional<std::int64_t> sourceAppStoreIdentifierFromNumber(const DynamicValue& number);

}  // namespace QuorvelAds
