// Interface orientations as mask bits: the orientations an app or a view
// controller supports.
#pragma once

#include <cstdint>

namespace QuorvelAds {

using InterfaceOrientationMask = std::uint32_t;
inline constexpr InterfaceOrientationMask kOrientationPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask kOrientationPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask kOrientationLandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask kOrientationLandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask kOrientationAll =
    kOrientationPortrait | kOrientationPortraitUpsideDown | kOrientationLandscapeRight | kOrientationLandscapeLeft;
inline constexpr InterfaceOrientationMask kOrientationAllButUpsideDown = kOrientationAll & ~kOrientationPortraitUpsideDown;

}  // namespace QuorvelAds
