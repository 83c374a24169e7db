/*
 * Reads App Store identifiers from decimal text or dynamic values through decimalInt64 and
 * exactInt64, then applies one range check: an advertised app needs a value above zero, while a
 * source app also accepts zero.
 */
#include "QuorvelAds/services/AppStoreIdentifiers.h"

#include "QuorvelAds/services/IntegerConversion.h"

namespace QuorvelAds {

namespace {

std::optional<std::int64_t> advertised(std::optional<std::int64_t> identifier) {
  // For example, 0 gives none here but passes source, and -5 gives none from both.
  if (!identifier || *identifier <= 0) return std::nullopt;
  return identifier;
}

std::optional<std::int64_t> source(std::optional<std::int64_t> identifier) {
  if (!identifier || *identifier < 0) return std::nullopt;
  return identifier;
}

}  // namespace

std::optional<std::int64_t> advertisedAppStoreIdentifier(std::string_view text) {
  return advertised(decimalInt64(text));
}

std::optional<std::int64_t> advertisedAppStoreIdentifierFromNumber(const DynamicValue& number) {
  return advertised(exactInt64(number));
}

std::optional<std::int64_t> sourceAppStoreIdentifier(std::string_view text) { return source(decimalInt64(text)); }

std::optional<std::int64_t> sourceAppStoreIdentifierFromNumber(const DynamicValue& number) {
  return source(exactInt64(number));
}

}  // namespace QuorvelAds
