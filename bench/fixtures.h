// The data of the benchmark cases, built once as stock protobuf messages; the
// benchmarks decode our values from the same bytes, so both sides work on
// identical data.
#pragma once

#include "QuorvelAds/schema/rtb/audience.pb.h"
#include "QuorvelAds/schema/rtb/bid.pb.h"
#include "QuorvelAds/schema/rtb/bid_request.pb.h"
#include "QuorvelAds/schema/tolvar/tolvar.pb.h"

namespace QuorvelAds::bench {

// A batch holding one HTML ad with its markup (a few kilobytes).
tolvar::AdResponseBatch htmlAdBatch();
// A batch holding one VAST ad with every tracking list filled.
tolvar::AdResponseBatch vastAdBatch();
// Every field of the SDK parameters set, as a device sends them.
tolvar::SDKParameters fullSDKParameters();
// Twenty metrics with their SDK parameters and ad response.
tolvar::MetricBatch metricBatch();
// Every field set, sub-messages three levels deep, two elements per list.
rtb::BidRequest fullBidRequest();
rtb::Bid fullBid();
// Three packed lists of 256 hashes each, every value 3 to 8 varint bytes long.
rtb::FunnelFeatureExtractionHashes packedHashes();

}  // namespace QuorvelAds::bench
