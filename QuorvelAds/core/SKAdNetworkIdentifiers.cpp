/*
 * Collects SKAdNetworkIdentifier values from the host's SKAdNetworkItems, rejecting any malformed
 * shape outright.
 */
#include "QuorvelAds/core/SKAdNetworkIdentifiers.h"

namespace QuorvelAds {

std::vector<std::string> readSKAdNetworkIdentifiers() { return readSKAdNetworkIdentifiers(*Bundle::main()); }

std::vector<std::string> readSKAdNetworkIdentifiers(const Bundle& hostBundle) {
  const PlistDictionary* info = hostBundle.infoDictionary();
  const PlistArray* items = info != nullptr ? info->array("SKAdNetworkItems") : nullptr;
  if (items == nullptr) return {};
  std::vector<std::string> identifiers;
  for (const PlistValue& item : *items) {
    const PlistDictionary* entries = item.asDictionary();
    // Any bad item or value discards the identifiers already gathered. For example,
    // [{"SKAdNetworkIdentifier":"a"}, 5] gives an empty list, not ["a"].
    if (entries == nullptr) return {};
    for (const auto& [key, value] : *entries) {
      const std::string* text = value.asString();
      if (text == nullptr) return {};
      if (key == "SKAdNetworkIdentifier") identifiers.push_back(*text);
    }
  }
  return identifiers;
}

}  // namespace QuorvelAds
