// What bid requests, bids, auction results, user data, geography and losses
// feed into a hasher: fields by ascending number, each as its number and
// then its value at the width of its kind, sub-messages inline, lists of
// messages without a count, unknown bytes last.
#include <gtest/gtest.h>

#include <limits>

#include "QuorvelAds/schema/rtb/beacon_loss.qv.h"
#include "QuorvelAds/schema/rtb/bid.qv.h"
#include "hash_feeds.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::enumFromNumber;
using testing::byte;
using testing::bytes;
using testing::doubleBits;
using testing::FeedExample;
using testing::feedsOf;
using testing::int32;
using testing::int64;
using testing::text;
using testing::word;

// Every bit set: the 64-bit word of -1, expected below wherever a value numbered -1 is fed.
constexpr uint64_t kAllOnes = ~uint64_t{0};

TEST(RtbSchemaHashFeeds, BidRequestAndItsRecords) {
  const FeedExample examples[] = {
      {"deal: number order 1, 3, 4, 5, 6 whatever the declaration order",
       [] {
         // Set in one order, fed by number: id 1, auction type 3 as 1, the one-item domain list 4
         // with count 1, flag 5 as a byte, floor 6 as int64.
         Rtb_BidRequest_PMPDeal deal;
         deal.setId("d");
         deal.setBidFloorCpmMicros(7);
         deal.setAuctionType(Rtb_AuctionType::firstPrice);
         deal.setWhitelistedAdDomains({"w"});
         deal.setPublisherBlocksOverridden(true);
         return feedsOf(deal);
       },
       {word(1), text("d"), word(3), word(1), word(4), word(1), text("w"), word(5), byte(1), word(6), int64(7)}},
      {"impression: present wrapper holding 0, 32-bit list element not widened",
       [] {
         // Present viewability holding nothing feeds only 21; the 32-bit list element -1 stays
         // int32, unlike a single int32 field.
         Rtb_BidRequest_Impression impression;
         impression.mutableViewability();
         impression.setBlockedCreativeIds({-1});
         return feedsOf(impression);
       },
       {word(21), word(22), word(1), int32(-1)}},
      {"app: int32 sign-extended, negative zero skipped, publisher before field 41",
       [] {
         // -1 in int32 field 7 is fed sign-extended as int64; the -0.0 rating is left out like
         // zero; the publisher is inline under 28, before the flag at 41.
         Rtb_BidRequest_App app;
         app.setHasAppAdsTxt(true);
         app.mutablePublisher().setId("p");
         app.setAverageRatings(-0.0);
         app.setNormalizedAppStoreID(-1);
         return feedsOf(app);
       },
       {word(7), int64(-1), word(28), word(1), text("p"), word(41), byte(1)}},
      {"device: storage geo inline, family by wire number",
       [] {
         // The storage geo is inline under 8 with country as field 3; ipod is fed under 23 as its
         // wire number 2.
         Rtb_BidRequest_Device device;
         device.setFamily(Tessival_DeviceFamily::ipod);
         device.mutableGeo().setCountry("c");
         return feedsOf(device);
       },
       {word(8), word(3), text("c"), word(23), word(2)}},
      {"request: undeclared exchange number, a default loss",
       [] {
         // The undeclared exchange 5 is fed as given; one default loss feeds only the list's
         // number 33, since its element adds nothing.
         Rtb_BidRequest request;
         request.setExchange(enumFromNumber<Tessival_Exchange>(5));
         request.mutableDoubleclickLosses().emplace_back();
         return feedsOf(request);
       },
       {word(12), word(5), word(33)}},
      {"request: two copies of one impression, no count",
       [] {
         Rtb_BidRequest_Impression impression;
         impression.setId("i");
         Rtb_BidRequest request;
         // Field 3 once, then each copy's fields in turn, with no count between them.
         request.setImpressions({impression, impression});
         return feedsOf(request);
       },
       {word(3), word(1), text("i"), word(1), text("i")}},
      {"request: pods holding storage pod data",
       [] {
         Rtb_BidRequest request;
         // Three levels inline: pods 46, pod data 2, bids 3 as int64.
         request.mutablePods().mutableAppSpecificID().setBids(1);
         return feedsOf(request);
       },
       {word(46), word(2), word(3), int64(1)}},
      {"user: empty mopub data, consent true",
       [] {
         Rtb_BidRequest_User user;
         // Mopub data holding 0 feeds only its number 4; consent true feeds 5, its value field 1
         // and the byte 1.
         user.mutableMopubData().setSessionScore(0);
         user.mutableConsent().setValue(true);
         return feedsOf(user);
       },
       {word(4), word(5), word(1), byte(1)}},
      {"session: wrapper unknown bytes right after its number, empty depth",
       [] {
         Rtb_BidRequest_Session session;
         // The muted wrapper holds only unknown bytes, fed right after its number 1; depth holding
         // 0 feeds only 2.
         session.mutableIsMuted().setUnknownFields(testing::bytesFromHex("A0 06 05"));
         session.mutableDepth().setValue(0);
         return feedsOf(session);
       },
       {word(1), bytes(testing::bytesFromHex("A0 06 05")), word(2)}},
      {"session count: undeclared type",
       [] {
         Rtb_BidRequest_AppodealSession_AppodealSessionCount count;
         // The undeclared number 99 is fed as its word.
         count.setType(enumFromNumber<Rtb_BidRequest_AppodealSession_AppodealSessionCountType>(99));
         return feedsOf(count);
       },
       {word(1), word(99)}},
      {"banner: enumeration list, count then numbers",
       [] {
         Rtb_BidRequest_Banner banner;
         // Count 2 first, then autoplayAudio as 1 and 99 as given.
         banner.setBlockedCreativeAttributes(
             {Rtb_CreativeAttribute::autoplayAudio, enumFromNumber<Rtb_CreativeAttribute>(99)});
         return feedsOf(banner);
       },
       {word(4), word(2), word(1), word(99)}},
      {"PMP: a trailing default deal feeds nothing",
       [] {
         Rtb_BidRequest_PMP pmp;
         pmp.mutableDeals().emplace_back().setId("d");
         // The trailing default deal adds nothing, so this feeds like a single deal.
         pmp.mutableDeals().emplace_back();
         return feedsOf(pmp);
       },
       {word(2), word(1), text("d")}},
      {"model tag override",
       [] {
         Rtb_BidRequest_ModelTagOverride tag;
         tag.setId(1);
         tag.setModelType("a");
         tag.setOverrideTag("c");
         return feedsOf(tag);
       },
       {word(1), int64(1), word(2), text("a"), word(4), text("c")}},
      {"targeted region of the same layout",
       [] {
         // Same numbers and kinds as the tag above, so the same feed.
         Rtb_BidRequest_TargetedRegion region;
         region.setId(1);
         region.setName("a");
         region.setRegionCode("c");
         return feedsOf(region);
       },
       {word(1), int64(1), word(2), text("a"), word(4), text("c")}},
  };
  testing::checkFeedExamples(examples);
}

TEST(RtbSchemaHashFeeds, BidsAndAuctionResults) {
  // One candidate, captured by reference by three cases below; customer id 1 sits in an int32
  // field.
  Rtb_AuctionResult_BidCandidate candidate;
  candidate.setCustomerID(1);
  const FeedExample examples[] = {
      {"bid: present but empty creative",
       [] {
         Rtb_Bid bid;
         // A present but empty creative feeds only 30.
         bid.mutableCreative();
         return feedsOf(bid);
       },
       {word(30)}},
      {"bid: phantom price holding storage price data and reason OK",
       [] {
         Rtb_Bid bid;
         Rtb_Bid_PhantomPrice& price = bid.mutablePhantomPrices().emplace_back();
         // The reason is set first, yet price data (4) feeds before the reason (5); OK is numbered
         // -1 and fed with all bits set.
         price.setReasonID(Rtb_NoBidReason::ok);
         price.mutablePhantomPriceData().setModelType("m");
         return feedsOf(bid);
       },
       {word(68), word(4), word(1), text("m"), word(5), word(kAllOnes)}},
      {"bid: margin data",
       [] {
         Rtb_Bid bid;
         bid.mutableMarginData().setCampaignMarginMultiplier(1.0);
         return feedsOf(bid);
       },
       {word(66), word(1), doubleBits(1.0)}},
      {"price data: revenue window D7 is not set",
       [] {
         Rtb_Bid_PriceData data;
         // D7 counts as unset, so nothing at all is fed.
         data.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d7);
         return feedsOf(data);
       },
       {}},
      {"price data: revenue window D30",
       [] {
         Rtb_Bid_PriceData data;
         data.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d30);
         return feedsOf(data);
       },
       {word(49), word(1)}},
      {"price data: undeclared revenue window",
       [] {
         Rtb_Bid_PriceData data;
         // The undeclared 5 is fed under 49 as given.
         data.setRevenueWindow(enumFromNumber<Rtb_Bid_PriceData_RevenueWindow>(5));
         return feedsOf(data);
       },
       {word(49), word(5)}},
      {"normal distribution",
       [] {
         Rtb_Bid_PriceData_NormalDistribution distribution;
         distribution.setMean(1.5);
         distribution.setStddev(2);
         return feedsOf(distribution);
       },
       {word(1), doubleBits(1.5), word(2), doubleBits(2)}},
      {"hyperlocal point of the same layout",
       [] {
         // Same layout as the distribution, so the same feed.
         Rtb_BidRequest_DoubleClickExt_HyperlocalPoint point;
         point.setLatitude(1.5);
         point.setLongitude(2);
         return feedsOf(point);
       },
       {word(1), doubleBits(1.5), word(2), doubleBits(2)}},
      {"spend group: 32-bit list",
       [] {
         Rtb_AuctionResult_SpendGroup group;
         // A 32-bit list: count 2, then each value as int32.
         group.setAbTestGroupIds({1, 2});
         return feedsOf(group);
       },
       {word(3), word(2), int32(1), int32(2)}},
      {"candidate: int32 as a 64-bit integer", [&] { return feedsOf(candidate); }, {word(1), int64(1)}},
      {"auction result: a candidate in bids, no count",
       [&] {
         Rtb_AuctionResult result;
         // The candidate's fields inline under field 2, with no count.
         result.setBids({candidate});
         return feedsOf(result);
       },
       {word(2), word(1), int64(1)}},
      {"auction result: the same candidate under floor",
       [&] {
         Rtb_AuctionResult result;
         // The same candidate under field 3 differs only in that number.
         result.setBidsUnderFloor({candidate});
         return feedsOf(result);
       },
       {word(3), word(1), int64(1)}},
      {"no-bid candidate: reason OK is the word of -1",
       [] {
         Rtb_AuctionResult_NoBidCandidate noBid;
         // OK's number -1 is widened to a word with all 64 bits set.
         noBid.setReasonID(Rtb_NoBidReason::ok);
         return feedsOf(noBid);
       },
       {word(1), word(kAllOnes)}},
      {"no-bid candidate: the reason numbered 0 is not set",
       [] {
         Rtb_AuctionResult_NoBidCandidate noBid;
         // The reason numbered 0 counts as unset and feeds nothing.
         noBid.setReasonID(Rtb_NoBidReason::deprecatedTessivalDbDown);
         return feedsOf(noBid);
       },
       {}},
  };
  testing::checkFeedExamples(examples);
}

TEST(RtbSchemaHashFeeds, UserDataGeographyAndLosses) {
  const FeedExample examples[] = {
      {"user data: field 21 before 22",
       [] {
         Rtb_UserData data;
         // The id is set first, yet field 21 feeds before 22.
         data.setId("a");
         data.setNumSourceApps(3);
         return feedsOf(data);
       },
       {word(21), int64(3), word(22), text("a")}},
      {"user data: empty flurry, persona and tag lists",
       [] {
         Rtb_UserData data;
         // The empty flurry feeds only 15; personas under 19 feed count 2, cashAndPrizes as 57 and
         // the undeclared 10; tags under 20 feed as int32.
         data.mutableFlurry();
         data.setPersonas({Tessival_Persona::cashAndPrizes, enumFromNumber<Tessival_Persona>(10)});
         data.setTagIds({-1});
         return feedsOf(data);
       },
       {word(15), word(19), word(2), word(57), word(10), word(20), word(1), int32(-1)}},
      {"geo: anonymous ip with every flag false",
       [] {
         Rtb_Geo geo;
         // With every flag false the present sub-message feeds only 11.
         geo.mutableAnonymousIp();
         return feedsOf(geo);
       },
       {word(11)}},
      {"geo: tor exit node, unsigned confidence zero-extended",
       [] {
         Rtb_Geo geo;
         geo.mutableAnonymousIp().setIsTorExitNode(true);
         // The unsigned maximum is zero-extended to 4294967295 in 64 bits, not sign-extended to
         // -1.
         geo.setCountryConfidence(4294967295u);
         return feedsOf(geo);
       },
       {word(11), word(5), byte(1), word(15), int64(4294967295)}},
      {"loss: undeclared reason, negative zero sample rate",
       [] {
         Rtb_Loss loss;
         // The undeclared reason is fed under 6; the -0.0 sample rate is left out like zero.
         loss.setInternalLossReason(enumFromNumber<Rtb_InternalLossReason>(99));
         loss.setSampleRate(-0.0);
         return feedsOf(loss);
       },
       {word(6), word(99)}},
      {"loss: NaN sample rate by its bits",
       [] {
         Rtb_Loss loss;
         // A NaN is fed by its bits under 8, not left out the way zero is.
         loss.setSampleRate(std::numeric_limits<double>::quiet_NaN());
         return feedsOf(loss);
       },
       {word(8), doubleBits(std::numeric_limits<double>::quiet_NaN())}},
  };
  testing::checkFeedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
