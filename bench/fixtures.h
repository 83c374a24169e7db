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
// The same ad with 2 MiB of markup: the longest text an answer carries.
tolvar::AdResponseBatch largeHTMLAdBatch();
// A batch holding one VAST ad with every tracking list filled.
tolvar::AdResponseBatch vastAdBatch();
// Every field of the SDK parameters set, as a device sends them.
tolvar::SDKParameters fullSDKParameters();
// Twenty metrics with their SDK parameters and ad response.
tolvar::MetricBatch metricBatch();
// Every field set, sub-messages three levels deep, two elements per list.
rtb::BidRequest fullBidRequest();
rtb::Bid fullBid();
// A bid request with four block lists of 64 short strings each, and nothing
// else: category codes (up to 7 bytes, kept inside a std::string), advertiser
// domains and app bundle identifiers (19 to 24 bytes, a block each).
rtb::BidRequest shortStringLists();
// A bid request with 100 impressions, every field of each set (sub-messages
// as deep as in the full bid request), and nothing else.
rtb::BidRequest hundredImpressions();
// Three packed lists of 256 hashes each, every value 3 to 8 varint bytes long.
rtb::FunnelFeatureExtractionHashes packedHashes();

}  // namespace QuorvelAds::bench
