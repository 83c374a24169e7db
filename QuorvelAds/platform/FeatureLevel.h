// FeatureLevel: the system version whose branches the SDK takes. Every check
// that picks a branch or a feature by system version (SKAdNetwork parameters
// and version, view-through impressions, App Store overlays, radio
// technologies) reads this one level, never the real system version, which
// only travels on the wire (`os_version`).
//
// It starts at the newest version whose branches the stand-ins implement,
// kNewest ("17.0"), so a host on Linux gets every feature; a host may set it
// lower to run an older branch through the installed interface
// (HeadlessPlatform::setFeatureLevel), the SDK's tests here. Thread-safe.
#pragma once

#include "QuorvelAds/platform/OperatingSystemVersion.h"

namespace QuorvelAds {

class FeatureLevel {
 public:
  static constexpr OperatingSystemVersion kNewest{17, 0, 0};

  static OperatingSystemVersion current();
  static void set(OperatingSystemVersion level);

  // Whether the current level is the given version or later.
  static bool isAtLeast(int major, int minor = 0) { return current().isAtLeast(major, minor); }
};

}  // namespace QuorvelAds
