/*
 * Records each impression start and end in one process-wide list, in call order, and hands that
 * list back to tests until they clear it.
 */
#include "QuorvelAds/platform/store/AdAttribution.h"

#include <utility>

namespace QuorvelAds {

namespace {

std::vector<AdAttribution::Call>& recordedCalls() {
  // Allocated once and never freed, so the list stays usable during static destruction.
  static auto* const calls = new std::vector<AdAttribution::Call>;
  return *calls;
}

}  // namespace

void AdAttribution::startImpression(std::shared_ptr<const AdImpression> impression) {
  recordedCalls().push_back(Call{Call::Kind::startImpression, std::move(impression)});
}

void AdAttribution::endImpression(std::shared_ptr<const AdImpression> impression) {
  recordedCalls().push_back(Call{Call::Kind::endImpression, std::move(impression)});
}

const std::vector<AdAttribution::Call>& AdAttribution::calls() { return recordedCalls(); }

void AdAttribution::clearCalls() { recordedCalls().clear(); }

}  // namespace QuorvelAds
