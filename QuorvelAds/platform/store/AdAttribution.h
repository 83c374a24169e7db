// AdAttribution (headless): the App Store's attribution of app installs to
// the ads that led to them. An app starts a view-through impression when its
// ad comes on screen and ends it when the ad leaves. Nothing is sent
// anywhere: every start and end is recorded in order, for tests to read back
// (the test environment forgets them after each test). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "QuorvelAds/platform/store/AdImpression.h"

namespace QuorvelAds {

class AdAttribution {
 public:
  struct Call {
    enum class Kind { startImpression, endImpression };
    Kind kind;
    std::shared_ptr<const AdImpression> impression;
  };

  static void startImpression(std::shared_ptr<const AdImpression> impression);
  static void endImpression(std::shared_ptr<const AdImpression> impression);

  // Every start and end since the last `clearCalls`, in order.
  static const std::vector<Call>& calls();
  static void clearCalls();
};

}  // namespace QuorvelAds
