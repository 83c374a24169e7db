/*
 * Builds the benchmark inputs as stock protobuf messages: HTML and VAST ad batches, SDK
 * parameters, a metric batch and several bid request shapes. commonAd sets the fields both ad
 * kinds share, and each batch builder sets the creative type and content before copying the ad
 * into a fresh batch. largeHTMLAdBatch and metricBatch start from htmlAdBatch's ad. The fully
 * populated messages come from MessageFiller, each builder with its own constructor argument,
 * while packedHashes draws from a fixed splitmix64 sequence, so every run encodes the same bytes.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "message_filler.h"

namespace QuorvelAds::bench {
namespace {

// Markup of the size a real HTML creative has.
std::string htmlMarkup() {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1\"><script src=\"mraid.js\"></script>"
      "<style>body{margin:0;background:#000}img{width:100%;height:auto}</style></head><body>";
  // Twenty-four slides, each with its index in the data attribute, the click link and the image
  // path, make up most of the markup's length.
  for (int i = 0; i < 24; ++i) {
    html += "<div class=\"slide\" data-index=\"" + std::to_string(i) +
            "\"><a href=\"https://click.ads.example/c?slot=" + std::to_string(i) +
            "&amp;campaign=8812\"><img src=\"https://cdn.ads.example/creative/8812/" + std::to_string(i) +
            ".jpg\" alt=\"\"></a></div>";
  }
  html += "<script>window.addEventListener('load',function(){mraid.addEventListener('ready',function(){});});"
          "</script></body></html>";
  return html;
}

// Only the fields common to HTML and VAST ads; the price is given both as 1.75 and as 1,750,000
// micros (1.75 × 1,000,000), so the two agree.
tolvar::AdResponse commonAd(const char* id) {
  tolvar::AdResponse ad;
  ad.set_id(id);
  ad.set_ad_unit_external_id("banner-home-320x50");
  ad.set_logical_size(rtb::L320x50);
  ad.set_impression_url("https://track.ads.example/impression?id=5c7f0b1e-4a2d-4c51-9a43-0d5e2b7f9c11&p=AAECAwQF");
  ad.add_valid_click_hosts("click.ads.example");
  ad.add_valid_click_hosts("apps.apple.com");
  ad.mutable_skip_delay_seconds()->set_value(5.0);
  ad.set_bundle("com.example.game");
  ad.set_price(1.75);
  ad.set_price_cpm_micros(1'750'000);
  ad.set_expiration_seconds(3600);
  return ad;
}

}  // namespace

tolvar::AdResponseBatch htmlAdBatch() {
  tolvar::AdResponseBatch batch;
  tolvar::AdResponse ad = commonAd("ad-html-0001");
  ad.set_publisher_creative_type(tolvar::HTML);
  ad.set_html(htmlMarkup());
  *batch.add_ad_responses() = ad;
  return batch;
}

tolvar::AdResponseBatch largeHTMLAdBatch() {
  constexpr size_t kMarkupBytes = 2 * 1024 * 1024;
  const std::string page = htmlMarkup();
  std::string markup;
  // Reserving all 2,097,152 bytes up front avoids regrowth: the loop appends whole copies of the
  // page, then only the bytes still missing, so the markup ends at exactly kMarkupBytes.
  markup.reserve(kMarkupBytes);
  while (markup.size() < kMarkupBytes) markup.append(page, 0, std::min(page.size(), kMarkupBytes - markup.size()));
  tolvar::AdResponseBatch batch = htmlAdBatch();
  // htmlAdBatch holds exactly one ad, so index 0 exists; only its markup is replaced.
  batch.mutable_ad_responses(0)->set_html(std::move(markup));
  return batch;
}

tolvar::AdResponseBatch vastAdBatch() {
  tolvar::AdResponseBatch batch;
  tolvar::AdResponse ad = commonAd("ad-vast-0001");
  ad.set_publisher_creative_type(tolvar::VAST_VIDEO);
  tolvar::VAST* vast = ad.mutable_vast();
  // Three error and three impression URLs, told apart by n, so each list has more than one entry.
  for (int i = 0; i < 3; ++i) {
    vast->add_error_urls("https://track.ads.example/vast/error?code=[ERRORCODE]&n=" + std::to_string(i));
    vast->add_impression_urls("https://track.ads.example/vast/impression?n=" + std::to_string(i));
  }
  tolvar::VAST::Creative* creative = vast->mutable_creative();
  creative->set_url("https://cdn.ads.example/video/8812_1280x720.mp4");
  creative->set_width(1280);
  creative->set_height(720);
  creative->set_duration_seconds(30.0);
  creative->set_skip_offset_seconds(5.0);
  creative->set_clickthrough_url("https://apps.apple.com/app/id1234567890");
  for (int i = 0; i < 3; ++i) {
    creative->add_click_tracking_urls("https://track.ads.example/vast/click?n=" + std::to_string(i));
  }
  creative->set_cta("Install now");
  creative->set_skip_to_endscreen(true);
  // Every event type, twice: the server sends one URL per tracker.
  for (int type = tolvar::VAST_Creative_TrackingEvent_Type_CREATIVE_VIEW;
       type <= tolvar::VAST_Creative_TrackingEvent_Type_SKIP; ++type) {
    // Two copies of each event type, so every type has a list of two URLs; the cast back to the
    // enum needs every integer from CREATIVE_VIEW to SKIP to be one of its values.
    for (int copy = 0; copy < 2; ++copy) {
      tolvar::VAST::Creative::TrackingEvent* event = creative->add_tracking_events();
      event->set_type(static_cast<tolvar::VAST_Creative_TrackingEvent_Type>(type));
      event->set_uri("https://track.ads.example/vast/event?t=" + std::to_string(type) + "&c=" + std::to_string(copy));
    }
  }
  tolvar::VAST::Companion* companion = vast->mutable_companion();
  companion->set_html("<html><body><a href=\"https://apps.apple.com/app/id1234567890\">"
                      "<img src=\"https://cdn.ads.example/endcard/8812.png\"></a></body></html>");
  companion->set_width(320);
  companion->set_height(480);
  companion->set_clickthrough_url("https://apps.apple.com/app/id1234567890");
  for (int i = 0; i < 2; ++i) {
    companion->add_click_tracking_urls("https://track.ads.example/vast/companion-click?n=" + std::to_string(i));
  }
  companion->set_type(tolvar::VAST_Companion_CompanionType_HTML);
  // Two view trackers for the companion as well, numbered by n.
  for (int i = 0; i < 2; ++i) {
    tolvar::VAST::Companion::TrackingEvent* event = companion->add_tracking_events();
    event->set_type(tolvar::VAST_Companion_TrackingEvent_Type_CREATIVE_VIEW);
    event->set_uri("https://track.ads.example/vast/companion-view?n=" + std::to_string(i));
  }
  *batch.add_ad_responses() = ad;
  return batch;
}

tolvar::SDKParameters fullSDKParameters() {
  tolvar::SDKParameters parameters;
  testing::MessageFiller(1).fillFull(parameters);
  return parameters;
}

tolvar::MetricBatch metricBatch() {
  tolvar::MetricBatch batch;
  *batch.mutable_sdk_parameters() = fullSDKParameters();
  batch.set_ad_unit_external_id("banner-home-320x50");
  *batch.mutable_ad_response() = htmlAdBatch().ad_responses(0);
  // Even i gives a duration metric, odd i a buffering one; i % 4 == 3 (3, 7, 11, 15, 19) picks a
  // double, e.g. i = 3 gives 37.5, and every other i an int64, e.g. i = 2 gives 120 + 74 = 194.
  for (int i = 0; i < 20; ++i) {
    tolvar::SDKMetric* metric = batch.add_metrics();
    metric->set_type(i % 2 == 0 ? tolvar::AD_REQUEST_TO_RESPONSE_DURATION_MS : tolvar::BUFFERING_EVENT);
    if (i % 4 == 3) {
      metric->set_value_double(12.5 * i);
    } else {
      metric->set_value_int64(120 + 37 * i);
    }
  }
  return batch;
}

rtb::BidRequest fullBidRequest() {
  rtb::BidRequest request;
  testing::MessageFiller(2).fillFull(request, 3, 2);
  return request;
}

rtb::Bid fullBid() {
  rtb::Bid bid;
  testing::MessageFiller(3).fillFull(bid, 3, 2);
  return bid;
}

rtb::BidRequest shortStringLists() {
  rtb::BidRequest request;
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i);
    // Codes cycle through 1 to 26 and 1 to 7, e.g. i = 30 gives "IAB5-3"; the longest, "IAB26-7",
    // is 7 bytes.
    request.add_blocked_categories("IAB" + std::to_string(1 + i % 26) + "-" + std::to_string(1 + i % 7));
    request.add_blocked_channel_specific_categories("cat-" + n);
    request.add_blocked_advertisers("www.brand" + n + "-shop.example");
    request.add_blocked_apps("com.studio" + n + ".puzzle");
  }
  return request;
}

rtb::BidRequest hundredImpressions() {
  rtb::BidRequest request;
  testing::MessageFiller filler(4);
  // One filler serves all 100 impressions, each filled with the same 2 and 2 arguments.
  for (int i = 0; i < 100; ++i) filler.fillFull(*request.add_impressions(), 2, 2);
  return request;
}

rtb::FunnelFeatureExtractionHashes packedHashes() {
  rtb::FunnelFeatureExtractionHashes hashes;
  hashes.set_commit_id("5c7f0b1e4a2d");
  // A fixed starting state makes the drawn values, and so the encoded bytes, the same on every
  // run.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    // splitmix64, then cut to 15 to 56 bits: 3 to 8 varint bytes.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // z % 42 lies in 0 to 41, so bits lies in 15 to 56.
    const int bits = 15 + static_cast<int>(z % 42);
    // Keeps the top `bits` bits of z and sets bit bits-1, so the value has exactly `bits`
    // significant bits: for bits = 15 it lies in 16,384 to 32,767, a 3-byte varint; for bits = 56
    // it takes 8 bytes.
    return (z >> (64 - bits)) | (1ull << (bits - 1));
  };
  // Draws alternate across the three lists, 768 in all, so no two lists share a value run.
  for (int i = 0; i < 256; ++i) {
    hashes.add_source_context_base_hashes(next());
    hashes.add_dest_context_base_hashes(next());
    hashes.add_event_id_context_base_hashes(next());
  }
  return hashes;
}

}  // namespace QuorvelAds::bench
