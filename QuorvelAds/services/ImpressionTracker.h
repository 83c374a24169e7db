// ImpressionTracker: the view-through impression of one loaded ad
// (AdImpression), built from the ad's SKAdNetwork record, and the one rule by
// which the ad's holders start and end it with the App Store's attribution
// (AdAttribution) while the ad is on screen: an interstitial from its
// appearance to its dismissal, a banner view or native ad each time it
// becomes visible and stops being visible.
//
// The tracker is ready when the record fills the impression completely, and
// only a ready tracker starts or ends anything. Building needs feature level
// 14.5 and a record with fidelities; the first fidelity-0 entry (view-through)
// alone counts, later ones are never looked at. Campaign: a 32-bit decimal;
// dest: a positive 64-bit App Store identifier; source: a non-negative one;
// the entry's timestamp: a 64-bit decimal. The version, network, nonce and
// signature texts pass unchanged, also when empty. A tracker that is not
// ready stays inert for its whole life; a ready one alternates between
// started and ended, ending only once after each start.
//
// Main thread only, like the units and views that hold it.
#pragma once

#include <memory>
#include <optional>

#include "QuorvelAds/platform/store/AdImpression.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

class ImpressionTracker {
 public:
  // `skAdNetwork`: the ad response's record; none when it has none.
  explicit ImpressionTracker(const std::optional<Tolvar_SKAdNetwork>& skAdNetwork);

  // The impression: created empty on the first read and kept.
  const std::shared_ptr<AdImpression>& skai();
  bool ready() const { return ready_; }
  // Ended since it was last started; also before the first start, since
  // there is nothing to end then.
  bool finished() const { return finished_; }

  // From feature level 14.5, and only when ready.
  void startImpression();
  // The same, and only when not ended since the last start.
  void endImpression();

 private:
  bool fill(const Tolvar_SKAdNetwork& skAdNetwork);

  std::shared_ptr<AdImpression> skai_;
  bool ready_ = false;
  // No impression is under way: an end before the first start (a banner
  // released, or failed, before its view was seen) ends nothing.
  bool finished_ = true;
};

}  // namespace QuorvelAds
