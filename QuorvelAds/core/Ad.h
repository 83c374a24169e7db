// Ad: one decoded ad, as the ad units and the views that draw it use it. A
// plain value record: the ad-server client builds it from the first ad
// response of a batch (AdLoad.h), the unit keeps it for its whole life and
// hands copies to its controller, banner view or native renderer. Nothing
// changes it after it is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {

struct Ad {
  // The ad response as served, kept whole: markup, App Store item, SKAdNetwork
  // data, valid click hosts; the unit's reporter carries it in every later batch.
  Tolvar_AdResponse adResponse;
  std::string id;
  // The page of an HTML ad; empty for every other markup (unified HTML too).
  std::string html;
  // The VAST of a video ad; the empty record for every other markup.
  Tolvar_VAST vast;
  // The assets of a native ad; the empty record otherwise.
  Tolvar_Native native;
  Tolvar_PublisherCreativeType creativeType = Tolvar_PublisherCreativeType::unknownPublisherCreativeType;
  Rtb_LogicalSize logicalSize = Rtb_LogicalSize::unknownLogicalSize;
  // Fetched once the ad is seen: the response's one impression URL.
  std::vector<URL> impressionURLs;
  // Seconds before an interstitial may be closed; 0 when the response gives none.
  double skipDelaySeconds = 0;
  bool isRewarded = false;
  // Reward delay and early-close texts; the empty record when not rewarded.
  Tolvar_AdResponse_Reward reward;
  // How long after loading the ad may still be shown.
  std::int64_t expirationSeconds = 0;
  // Whose the ad's requests are (its impression, trackers and images): each
  // ad takes its own turns in the shared HTTP session. Copies share it.
  TransferOwner transferOwner = TransferOwner::unique();

  bool operator==(const Ad&) const = default;
};

}  // namespace QuorvelAds
