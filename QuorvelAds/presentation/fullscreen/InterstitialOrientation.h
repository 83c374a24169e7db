// The screen orientations of an interstitial, by the ad's logical size: the
// portrait sizes (320x480, 768x1024) show upright only, the landscape sizes
// (480x320, 1024x768) on either side; every other size, and a size the
// enumeration does not know, in any orientation. The controllers answer
// supportedInterfaceOrientations with it; the unit checks before a show
// that the app can take the ad's shape at all.
#pragma once

#include "QuorvelAds/platform/ui/InterfaceOrientation.h"
#include "QuorvelAds/schema/rtb/wire_enums.qv.h"

namespace QuorvelAds {

enum class InterstitialShape { portrait, landscape, any };

InterstitialShape interstitialShape(Rtb_LogicalSize size);

// The controller's supported orientations: portrait, landscape left and
// right, or all four.
InterfaceOrientationMask interstitialOrientations(Rtb_LogicalSize size);

// Whether an app that supports `appOrientations` can show the ad: a portrait
// ad needs portrait either way up, a landscape ad either landscape side.
bool appCanShowInterstitial(InterfaceOrientationMask appOrientations, Rtb_LogicalSize size);

}  // namespace QuorvelAds
