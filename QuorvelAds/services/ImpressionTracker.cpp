/*
 * Builds one view-through AdImpression from an ad's SKAdNetwork record and reports its start and
 * end to AdAttribution. The constructor runs fill once and sets ready_ only when every field
 * converted. startImpression and endImpression each check the feature level and ready_, and
 * finished_ lets an end through only after a start. Every entry point asserts the main thread.
 */
#include "QuorvelAds/services/ImpressionTracker.h"

#include <algorithm>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/services/AppStoreIdentifiers.h"
#include "QuorvelAds/services/IntegerConversion.h"

namespace QuorvelAds {

namespace {

bool impressionsAvailable() { return FeatureLevel::isAtLeast(14, 5); }

// The fidelity of view-through impressions.
constexpr std::int64_t kViewThroughFidelity = 0;

}  // namespace

ImpressionTracker::ImpressionTracker(const std::optional<Tolvar_SKAdNetwork>& skAdNetwork) {
  QUORVEL_ASSERT_MAIN_THREAD();
  // An absent record, or one without fidelities, leaves ready_ false and creates no impression.
  if (!impressionsAvailable() || !skAdNetwork || skAdNetwork->fidelities().empty()) return;
  ready_ = fill(*skAdNetwork);
}

bool ImpressionTracker::fill(const Tolvar_SKAdNetwork& skAdNetwork) {
  const auto& fidelities = skAdNetwork.fidelities();
  // Only the first entry with fidelity 0 counts.
  const auto viewThrough = std::find_if(fidelities.begin(), fidelities.end(), [](const auto& entry) {
    return entry.fidelity() == kViewThroughFidelity;
  });
  if (viewThrough == fidelities.end()) return false;

  // Each conversion yields none for malformed or out-of-range text: a campaign of "2147483648"
  // exceeds int32 and makes fill fail.
  const std::optional<std::int32_t> campaign = decimalInt32(skAdNetwork.campaign());
  const std::optional<std::int64_t> dest = advertisedAppStoreIdentifier(skAdNetwork.dest());
  const std::optional<std::int64_t> source = sourceAppStoreIdentifier(skAdNetwork.source());
  const std::optional<std::int64_t> timestamp = decimalInt64(viewThrough->timestamp());
  // Returning before skai() means a failed fill creates no impression and writes no partial
  // fields.
  if (!campaign || !dest || !source || !timestamp) return false;

  AdImpression& impression = *skai();
  impression.setVersion(skAdNetwork.version());
  impression.setAdNetworkIdentifier(skAdNetwork.network());
  impression.setAdCampaignIdentifier(*campaign);
  impression.setAdvertisedAppStoreItemIdentifier(*dest);
  impression.setAdImpressionIdentifier(viewThrough->nonce());
  impression.setSourceAppStoreItemIdentifier(*source);
  impression.setTimestamp(*timestamp);
  impression.setSignature(viewThrough->signature());
  return true;
}

const std::shared_ptr<AdImpression>& ImpressionTracker::skai() {
  if (!skai_) skai_ = std::make_shared<AdImpression>();
  return skai_;
}

void ImpressionTracker::startImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!impressionsAvailable() || !ready_) return;
  // There is no guard on finished_, so two starts in a row both reach AdAttribution; clearing it
  // lets the next end through.
  finished_ = false;
  AdAttribution::startImpression(skai());
}

void ImpressionTracker::endImpression() {
  QUORVEL_ASSERT_MAIN_THREAD();
  if (!impressionsAvailable() || !ready_ || finished_) return;
  // Set first, so a repeated end, or one before any start, stops at the check above.
  finished_ = true;
  AdAttribution::endImpression(skai());
}

}  // namespace QuorvelAds
