// QVConstants: the standard banner sizes, in points, to hand to
// Quorvel::initBannerAdUnitFor (a host may give any other size too). A width
// or height of 0 leaves that dimension flexible: the banner view takes it
// from its superview's bounds each time it is added to one (BannerView.h).
#pragma once

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Geometry.h"

namespace QuorvelAds {

class QUORVEL_EXPORT QVConstants {
 public:
  QVConstants() = default;

  static constexpr Size phoneBanner() { return {320, 50}; }
  static constexpr Size phoneBannerFlexWidth() { return {0, 50}; }
  static constexpr Size tabletBanner() { return {728, 90}; }
  static constexpr Size tabletBannerFlexWidth() { return {0, 90}; }
  static constexpr Size mediumRectangle() { return {300, 250}; }
  static constexpr Size mediumRectangleFlexWidth() { return {0, 250}; }
  static constexpr Size flexAll() { return {0, 0}; }
};

}  // namespace QuorvelAds
