/*
 * Writes the setSupportedFeatures script from a fixed table of seven feature flags.
 */
#include "QuorvelAds/presentation/web/MRAIDPageCalls.h"

#include <array>
#include <utility>

namespace QuorvelAds {

std::string supportedFeaturesCall() {
  static constexpr std::array<std::pair<std::string_view, bool>, 7> kFeatures = {{
      {"sms", false},
      {"tel", false},
      {"calendar", false},
      {"storePicture", false},
      {"inlineVideo", true},
      {"vpaid", false},
      {"location", false},
  }};
  std::string call = "setSupportedFeatures({";
  for (const auto& [name, supported] : kFeatures) {
    call += "\n  ";
    call += name;
    // Every flag, the last included, ends in a comma, e.g. "sms: false,", which object literals
    // accept before the closing brace.
    call += supported ? ": true," : ": false,";
  }
  call += "\n})";
  return call;
}

}  // namespace QuorvelAds
