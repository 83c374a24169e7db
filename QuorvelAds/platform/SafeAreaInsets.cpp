/*
 * Gives a view's safe-area insets from feature level 11 on, and zero insets below that.
 */
#include "QuorvelAds/platform/SafeAreaInsets.h"

#include "QuorvelAds/platform/FeatureLevel.h"

namespace QuorvelAds {

EdgeInsets safeAreaInsetsIfAvailable(const View& view) {
  return FeatureLevel::isAtLeast(11) ? view.safeAreaInsets() : EdgeInsets{};
}

}  // namespace QuorvelAds
