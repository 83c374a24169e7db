// SKOverlayConfig: what a creative asked of its App Store overlay: whether
// the user may dismiss it, where it sits, the URLs to request once it has
// been up for a while (the controllers do that), and extra overlay
// parameters by product-parameter key (ProductParameterKeys.h). A plain
// value; SKOverlayHelper keeps the latest.
#pragma once

#include <string>
#include <vector>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/store/StoreOverlayConfiguration.h"

namespace QuorvelAds {

struct SKOverlayConfig {
  bool dismissible = true;
  StoreOverlayPosition position = StoreOverlayPosition::bottom;
  std::vector<std::string> eventTrackers;
  DynamicValue::Dictionary skParams;

  bool operator==(const SKOverlayConfig&) const = default;
};

}  // namespace QuorvelAds
