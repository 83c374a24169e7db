// isViewOnScreen: whether a view lies on screen as the visibility polls of
// banner views and native ads see it: it is not hidden, has a width and a
// height, hangs in the key window's view tree, and its frame, converted to
// the key window's coordinates, shares any area with the key window. Alpha
// and hidden superviews are not looked at. Main thread only.
#pragma once

#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

// No view: false.
bool isViewOnScreen(const View* view);

}  // namespace QuorvelAds
