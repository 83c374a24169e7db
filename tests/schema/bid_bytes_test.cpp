// Wire examples of bid responses, no-bids, bids and their parts: creative
// parts, price data, phantom prices, bid shading and auction results.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/bid.qv.h"
#include "byte_examples.h"

namespace QuorvelAds {
namespace {

using testing::BuiltExample;
using testing::erased;
using testing::ReencodedExample;

// Each row builds a value with setters or mutable accessors and gives the hex it must encode to;
// setters are often called out of field order so the bytes show that encoding follows field
// numbers.
TEST(RtbSchemaBytes, BidsAndAuctionResultsBuiltInCode) {
  const BuiltExample examples[] = {
      {"response with a present but empty bid",
       [] {
         Rtb_BidResponse response;
         // mutableBid alone makes the bid present, so it is written as field 1 with length 0 (0A
         // 00) although it holds nothing.
         response.mutableBid();
         return erased(response);
       },
       "0A 00"},
      {"response with a bid and a no-bid",
       [] {
         Rtb_BidResponse response;
         // Bid is field 1 and no-bid field 2; each holds its one-letter string in its own field 1,
         // giving 0A 03 0A 01 62 then 12 03 0A 01 72.
         response.mutableBid().setId("b");
         response.mutableNoBid().setReason("r");
         return erased(response);
       },
       "0A 03 0A 01 62 12 03 0A 01 72"},
      {"negative zero sample rate is not written",
       [] {
         Rtb_Bid bid;
         // Negative zero is treated like the unset default and omitted, so the expected bytes are
         // empty and the decoded empty value must compare equal.
         bid.setSampleRate(-0.0);
         return erased(bid);
       },
       ""},
      {"packed targeted product ids",
       [] {
         Rtb_Bid bid;
         // Tag 8A 03 is the varint 10 + 3 * 128 = 394 = field 49 << 3 | 2, so the three ids share
         // one length-delimited run of three bytes.
         bid.setTargetedProductIds({1, 2, 3});
         return erased(bid);
       },
       "8A 03 03 01 02 03"},
      {"packed product ids",
       [] {
         Rtb_Bid_ProductRecommendations recommendations;
         // 300 needs two varint bytes: its low seven bits 0x2C plus the continuation bit give AC,
         // the remaining 2 gives 02, so the packed run has length 4.
         recommendations.setProductIds({1, 2, 300});
         return erased(recommendations);
       },
       "0A 04 01 02 AC 02"},
      {"banner type before the autoplay flag",
       [] {
         Rtb_Bid_Banner banner;
         // Set in reverse, yet type (field 3, value 2) is written before the autoplay flag (field
         // 4).
         banner.setIsAutoplayVideo(true);
         banner.setType(Rtb_Bid_Banner_BannerType::mraid2);
         return erased(banner);
       },
       "18 02 20 01"},
      {"native with a default icon",
       [] {
         Rtb_Bid_Native native;
         // Empty icon still present: field 5, length 0.
         native.mutableIcon();
         return erased(native);
       },
       "2A 00"},
      {"revenue window D30",
       [] {
         Rtb_Bid_PriceData data;
         // Tag 88 03 is 392 = field 49 with wire type 0; d30 goes out as 1.
         data.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d30);
         return erased(data);
       },
       "88 03 01"},
      {"revenue window D7 is the default",
       [] {
         Rtb_Bid_PriceData data;
         // d7 is the default, so setting it writes nothing.
         data.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d7);
         return erased(data);
       },
       ""},
      {"model type, market price and field 77",
       [] {
         Rtb_Bid_PriceData data;
         // Bytes follow field numbers: model type "m" in field 1, market price in field 74 (D2 04
         // = 594, empty), then the multiplier in field 77 (E9 04 = 617, wire type 1) as 1.0 in
         // eight little-endian bytes.
         data.setCustomerBidMultiplier(1.0);
         data.mutableMarketPrice();
         data.setModelType("m");
         return erased(data);
       },
       "0A 01 6D D2 04 00 E9 04 00 00 00 00 00 00 F0 3F"},
      {"repeated elements keep their order",
       [] {
         Rtb_Bid_PriceData data;
         // Each emplace_back adds a separate field-46 record (F2 02 = 370), written in insertion
         // order.
         data.mutableInstallToRevenueData().emplace_back().setRevenueAppEventID(1);
         data.mutableInstallToRevenueData().emplace_back().setRevenueAppEventID(2);
         return erased(data);
       },
       "F2 02 02 08 01 F2 02 02 08 02"},
      {"normal distribution",
       [] {
         Rtb_Bid_PriceData_NormalDistribution distribution;
         // Field 1, wire type 1: 1.5 as a little-endian double is 00 00 00 00 00 00 F8 3F.
         distribution.setMean(1.5);
         return erased(distribution);
       },
       "09 00 00 00 00 00 00 F8 3F"},
      {"hyperlocal point of the same shape",
       [] {
         Rtb_BidRequest_DoubleClickExt_HyperlocalPoint point;
         // Identical bytes to the normal distribution; the re-encoded table also decodes them as
         // this type, since both put a double in field 1.
         point.setLatitude(1.5);
         return erased(point);
       },
       "09 00 00 00 00 00 00 F8 3F"},
      {"phantom price with default price data",
       [] {
         Rtb_Bid_PhantomPrice price;
         // Empty price data is still present as field 4: 22 00.
         price.mutablePhantomPriceData();
         return erased(price);
       },
       "22 00"},
      {"bid shading in number order",
       [] {
         Rtb_Bid_BidShading shading;
         // Set in reverse of field order; out come exploration 1.0 (field 1), shading 2.0 (field
         // 2), capped (3), model tag (4) and winner price 7 (5).
         shading.setWinnerPriceCpmMicros(7);
         shading.setModelTag("m");
         shading.setIsCapped(true);
         shading.setShadingMultiplier(2.0);
         shading.setExplorationMultiplier(1.0);
         return erased(shading);
       },
       "09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 18 01 22 01 6D 28 07"},
      {"no-bid reason OK as a ten-byte varint",
       [] {
         Rtb_AuctionResult_NoBidCandidate candidate;
         // OK is number -1; a negative enum is written as its 64-bit sign extension, which takes
         // ten varint bytes.
         candidate.setReasonID(Rtb_NoBidReason::ok);
         return erased(candidate);
       },
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"no-bid reason numbered 0 is not written",
       [] {
         Rtb_AuctionResult_NoBidCandidate candidate;
         // This reason is number 0, the default, so nothing is written.
         candidate.setReasonID(Rtb_NoBidReason::deprecatedTessivalDbDown);
         return erased(candidate);
       },
       ""},
      {"packed 32-bit list with a negative element",
       [] {
         Rtb_AuctionResult_SpendGroup group;
         // Inside the packed run 5 takes one byte and -1 ten, so the length is 0B = 11.
         group.setAbTestGroupIds({5, -1});
         return erased(group);
       },
       "1A 0B 05 FF FF FF FF FF FF FF FF FF 01"},
      {"candidate lists in number order",
       [] {
         Rtb_AuctionResult result;
         // Filtered candidates are added first, but field 8 (tag 42) goes after bids in field 2
         // (tag 12).
         result.mutableBidsFilteredPostAuction().emplace_back().setCustomerID(2);
         result.mutableBids().emplace_back().setCustomerID(1);
         return erased(result);
       },
       "12 02 08 01 42 02 08 02"},
      {"no-bid tree holds any bytes",
       [] {
         Rtb_AuctionResult result;
         // The length argument keeps the embedded zero byte; the bytes are written unchanged as
         // field 6.
         result.setNoBidTree(std::string("\x00\xFF", 2));
         return erased(result);
       },
       "32 02 00 FF"},
  };
  testing::checkBuiltExamples(examples);
}

TEST(RtbSchemaBytes, BidsAndAuctionResultsReencoded) {
  // For Rtb_Bid, F0 02 05 (field 46, varint 5) arrives first yet is written after field 1 and
  // field 68 (A2 04 = 546), so 46 is undeclared there and kept after declared fields; likewise
  // numbers no enum value declares, such as 333 (CD 02) or -2, are kept as read.
  const ReencodedExample examples[] = {
      {"bid field 46 after field 68", &Rtb_Bid::typeInfo(), "F0 02 05 A2 04 00 0A 01 62", "0A 01 62 A2 04 00 F0 02 05"},
      {"unpacked product ids", &Rtb_Bid_ProductRecommendations::typeInfo(), "08 01 08 02 08 AC 02",
       "0A 04 01 02 AC 02"},
      {"undeclared banner type", &Rtb_Bid_Banner::typeInfo(), "18 09", "18 09"},
      {"native field 6 undeclared", &Rtb_Bid_Native::typeInfo(), "32 01 61 0A 01 74", "0A 01 74 32 01 61"},
      {"creative fields 2, 9 and 12 undeclared", &Rtb_Bid_Creative::typeInfo(), "10 01 48 02 60 03 08 05",
       "08 05 10 01 48 02 60 03"},
      {"undeclared revenue window", &Rtb_Bid_PriceData::typeInfo(), "88 03 05", "88 03 05"},
      {"price data numbers of no field", &Rtb_Bid_PriceData::typeInfo(), "10 01 E8 03 07 0A 01 6D",
       "0A 01 6D 10 01 E8 03 07"},
      {"interleaved repeated elements append in order", &Rtb_Bid_PriceData::typeInfo(),
       "F2 02 02 08 01 0A 01 6D F2 02 02 08 02", "0A 01 6D F2 02 02 08 01 F2 02 02 08 02"},
      {"normal distribution bytes as a hyperlocal point", &Rtb_BidRequest_DoubleClickExt_HyperlocalPoint::typeInfo(),
       "09 00 00 00 00 00 00 F8 3F", "09 00 00 00 00 00 00 F8 3F"},
      {"unpacked 32-bit list", &Rtb_AuctionResult_SpendGroup::typeInfo(), "18 05 18 FF FF FF FF FF FF FF FF FF 01",
       "1A 0B 05 FF FF FF FF FF FF FF FF FF 01"},
      {"auction result field 1 undeclared", &Rtb_AuctionResult::typeInfo(), "08 01 12 00", "12 00 08 01"},
      {"candidate fields 5, 6 and 10 undeclared", &Rtb_AuctionResult_BidCandidate::typeInfo(),
       "28 01 30 02 50 03 08 04", "08 04 28 01 30 02 50 03"},
      {"undeclared no-bid reason 333", &Rtb_AuctionResult_NoBidCandidate::typeInfo(), "08 CD 02", "08 CD 02"},
      {"undeclared no-bid reason -2", &Rtb_AuctionResult_NoBidCandidate::typeInfo(), "08 FE FF FF FF FF FF FF FF FF 01",
       "08 FE FF FF FF FF FF FF FF FF 01"},
  };
  // Unpacked varint runs like 08 01 08 02 08 AC 02 are accepted and written back packed; the
  // output must then decode to an equal value and encode to itself.
  testing::checkReencodedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
