// A system version as numbers ("14.5.1" is 14, 5, 1): the value of the
// platform feature level (FeatureLevel.h). Parsing: missing parts count as 0;
// text after the leading digits of a part ("6.1.0-13-amd64") is ignored;
// text without leading digits counts as 0.0.0.
#pragma once

#include <compare>
#include <string_view>

namespace QuorvelAds {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  static OperatingSystemVersion parse(std::string_view text);

  bool isAtLeast(int wantedMajor, int wantedMinor = 0, int wantedPatch = 0) const {
    return *this >= OperatingSystemVersion{wantedMajor, wantedMinor, wantedPatch};
  }
  auto operator<=>(const OperatingSystemVersion&) const = default;
};

}  // namespace QuorvelAds
