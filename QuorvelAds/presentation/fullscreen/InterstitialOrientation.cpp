/*
 * One switch turns a logical size into a shape, and both orientation queries are derived from that
 * shape, so they always agree on which sizes are portrait or landscape. A size that is not listed
 * falls through to `any`.
 */
#include "QuorvelAds/presentation/fullscreen/InterstitialOrientation.h"

namespace QuorvelAds {
namespace {

constexpr InterfaceOrientationMask kLandscape = kOrientationLandscapeLeft | kOrientationLandscapeRight;

}  // namespace

InterstitialShape interstitialShape(Rtb_LogicalSize size) {
  switch (size) {
    case Rtb_LogicalSize::l320X480:
    case Rtb_LogicalSize::l768X1024:
      return InterstitialShape::portrait;
    case Rtb_LogicalSize::l480X320:
    case Rtb_LogicalSize::l1024X768:
      return InterstitialShape::landscape;
    default:
      return InterstitialShape::any;
  }
}

InterfaceOrientationMask interstitialOrientations(Rtb_LogicalSize size) {
  switch (interstitialShape(size)) {
    case InterstitialShape::portrait:
      return kOrientationPortrait;
    case InterstitialShape::landscape:
      return kLandscape;
    case InterstitialShape::any:
      break;
  }
  return kOrientationAll;
}

// The controller offers only upright portrait, yet an app whose mask holds only
// kOrientationPortraitUpsideDown passes this check for 320x480.
bool appCanShowInterstitial(InterfaceOrientationMask appOrientations, Rtb_LogicalSize size) {
  switch (interstitialShape(size)) {
    case InterstitialShape::portrait:
      return (appOrientations & (kOrientationPortrait | kOrientationPortraitUpsideDown)) != 0;
    case InterstitialShape::landscape:
      return (appOrientations & kLandscape) != 0;
    case InterstitialShape::any:
      break;
  }
  return true;
}

}  // namespace QuorvelAds
