// The safe-area insets by feature level (FeatureLevel.h): views have safe
// areas from 11.0 on; on an older level a layout that keeps clear of them
// uses zero insets instead.
#pragma once

#include "QuorvelAds/platform/ui/Geometry.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

// `view`'s safe-area insets at feature level 11.0 and later; zero insets
// before.
EdgeInsets safeAreaInsetsIfAvailable(const View& view);

}  // namespace QuorvelAds
