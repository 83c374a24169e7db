// AdCatalog: the ads the fake ad server serves, by ad unit. "RequestAds" is
// answered with the catalog's ads whose ad_unit_external_id is one of the
// request's ad_unit_external_ids, in the catalog's order; a request for units
// the catalog has no ad for gets an empty batch (no fill). Adding an ad unit
// to the demo is adding its ads, whatever their markup, to the catalog.
//
// Every "{{SERVER}}" in the ads' URLs and pages (HTML, unified HTML, the
// VAST video's and its companion's, the native assets') becomes the server's
// address, so that impressions, trackers and clicks come back to it.
//
// The catalog also gives the bid payload of a unit's ads, for an ad unit
// that loads from a header-bidding auction rather than from the server.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "tools/fake-adserver/FakeAdServer.h"

namespace QuorvelAds::fake {

inline constexpr std::string_view kServerPlaceholder = "{{SERVER}}";

class AdCatalog {
 public:
  AdCatalog(Tolvar_AdResponseBatch ads, const std::string& serverAddress);

  const Tolvar_AdResponseBatch& ads() const { return ads_; }
  // The ads of the units `adUnitIDs`.
  Tolvar_AdResponseBatch adsFor(std::span<const std::string> adUnitIDs) const;
  // The bid payload of the ads of `adUnitID` (BidPayloadEncoding.h).
  std::string bidPayloadFor(const std::string& adUnitID) const;
  // The answer to a "RequestAds" call (FakeAdServer::setResponder).
  FakeAnswer answer(const ReceivedCall& call) const;

 private:
  Tolvar_AdResponseBatch ads_;
};

// Replaces every "{{SERVER}}" in the ad's URLs and pages by `address`.
void fillServerAddress(Tolvar_AdResponse& ad, const std::string& address);

}  // namespace QuorvelAds::fake
