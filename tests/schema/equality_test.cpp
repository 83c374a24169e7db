// Equality of generated messages: only values of exactly one type compare
// equal, however alike two types are; sub-messages compare by presence and
// then by value, large ones by shared storage first; doubles numerically,
// strings as Unicode text, lists and unknown bytes in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "QuorvelAds/schema/rtb/adexp_metric.qv.h"
#include "QuorvelAds/schema/rtb/app_event.qv.h"
#include "QuorvelAds/schema/rtb/beacon_loss.qv.h"
#include "QuorvelAds/schema/rtb/postback.qv.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "hash_feeds.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::enumFromNumber;
using testing::bytesFromHex;
using testing::feedsOf;

// A quiet NaN, which is unequal to itself as a double, so the cases below show whether equality
// was settled by shared storage or by comparing the doubles.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One named case: `equal` computes a comparison when called, `expected` is what it must return,
// and `name` labels the case in failure output.
struct EqualityExample {
  std::string_view name;
  std::function<bool()> equal;
  bool expected;
};

// Runs every case in turn; SCOPED_TRACE adds the case name to any failure inside it, and EXPECT_EQ
// does not stop the loop, so one failing case still lets the rest run.
void checkEqualityExamples(std::span<const EqualityExample> examples) {
  for (const EqualityExample& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.equal(), example.expected);
  }
}

// Equality with a message of any type, asked both ways round.
template <class A, class B>
bool equalEitherWay(const A& a, const B& b) {
  // True if either side accepts the other, so a case expecting false holds only when both
  // `a.isEqualTo(b)` and `b.isEqualTo(a)` refuse; the second call runs only when the first returns
  // false.
  return a.isEqualTo(b) || b.isEqualTo(a);
}

// A value of type B decoded from the bytes of `a`.
template <class B, class A>
B sameBytesAs(const A& a) {
  // B decodes `a`'s bytes, re-encodes to those same bytes and feeds the hasher alike, so the type
  // is the only thing left to tell the two values apart.
  std::optional<B> b = B::fromBytes(a.serializedBytes());
  EXPECT_TRUE(b.has_value());
  EXPECT_EQ(b->serializedBytes(), a.serializedBytes());
  EXPECT_EQ(feedsOf(*b), feedsOf(a));
  return *b;
}

// Every case but the last pairs two types whose values encode and hash identically and expects
// inequality; the last expects a value and its copy to be equal, so the false results cannot come
// from an isEqualTo that refuses everything.
TEST(RtbSchemaEquality, OnlyValuesOfExactlyOneTypeAreEqual) {
  const EqualityExample examples[] = {
      {"year of birth against session",
       [] {
         Rtb_UserData_YearOfBirth year;
         year.setYear(1);
         year.setCount(2);
         return equalEitherWay(year, sameBytesAs<Rtb_UserData_Session>(year));
       },
       false},
      {"wire-schema slot size against viewport",
       [] {
         Tolvar_AdSlotSize size;
         size.setWidth(320);
         size.setHeight(50);
         return equalEitherWay(size, sameBytesAs<Rtb_AdexpMetric_Viewport>(size));
       },
       false},
      {"margin data against bounding box",
       [] {
         Rtb_MarginData margin;
         margin.setCampaignMarginMultiplier(1);
         margin.setCustomerMarginMultiplier(4);
         return equalEitherWay(margin, sameBytesAs<Rtb_BidRequest_BoundingBox>(margin));
       },
       false},
      {"normal distribution against hyperlocal point",
       [] {
         Rtb_Bid_PriceData_NormalDistribution distribution;
         distribution.setMean(1.5);
         return equalEitherWay(distribution, sameBytesAs<Rtb_BidRequest_DoubleClickExt_HyperlocalPoint>(distribution));
       },
       false},
      {"model tag override against targeted region",
       [] {
         Rtb_BidRequest_ModelTagOverride tag;
         tag.setId(1);
         tag.setModelType("a");
         return equalEitherWay(tag, sameBytesAs<Rtb_BidRequest_TargetedRegion>(tag));
       },
       false},
      {"field-less tessival messages decoded from the same bytes",
       [] {
         // Both types decode the same bytes, so whatever each keeps of them is the same, and only
         // the type can make them unequal.
         const std::string bytes = bytesFromHex("08 01 12 01 61");
         return equalEitherWay(*Tessival_Publisher::fromBytes(bytes), *Tessival_OptimizationLabeling::fromBytes(bytes));
       },
       false},
      {"optimization labeling against beacon", [] { return equalEitherWay(Rtb_OptimizationLabeling(), Rtb_Beacon()); },
       false},
      {"header against processing stack, which share their routines",
       [] { return equalEitherWay(Rtb_HTTPHeader(), Rtb_ProcessingStack()); }, false},
      {"defaults of two storage types", [] { return equalEitherWay(Rtb_Bid(), Rtb_BidRequest()); }, false},
      {"a value and its copy, through the same check",
       [] {
         // Control case: one type, a value and its copy, checked in both directions and expected
         // equal.
         Rtb_BidRequest_TargetedRegion region;
         region.setName("a");
         const Rtb_BidRequest_TargetedRegion copy = region;
         return region.isEqualTo(copy) && copy.isEqualTo(region);
       },
       true},
  };
  checkEqualityExamples(examples);
}

TEST(RtbSchemaEquality, SubMessagesCompareByPresenceThenValue) {
  const EqualityExample examples[] = {
      {"present but empty against absent",
       [] {
         Rtb_Bid_Native native;
         // mutableIcon makes the icon present though it holds nothing; presence alone must make
         // this message differ from a default one.
         native.mutableIcon();
         return native == Rtb_Bid_Native();
       },
       false},
      {"present again after clearing",
       [] {
         Rtb_Bid_Native native;
         native.mutableIcon();
         // Clearing makes the icon absent again, so the message matches a default one.
         native.clearIcon();
         return native == Rtb_Bid_Native();
       },
       true},
      {"empty hyperlocal center against none",
       [] {
         Rtb_BidRequest_DoubleClickExt_HyperlocalSet set;
         set.mutableCenter();
         return set == Rtb_BidRequest_DoubleClickExt_HyperlocalSet();
       },
       false},
      {"bids whose requests share storage and differ in unknown bytes only",
       [] {
         Rtb_BidRequest request;
         request.setId("r");
         Rtb_Bid a;
         a.setBidRequest(request);
         // This record is added after `a` took its copy, so only `b`'s request carries it; the
         // case expects the requests to share storage yet the bids to differ, so the
         // shared-storage shortcut must not skip unknown bytes.
         request.setUnknownFields(bytesFromHex("10 01"));
         Rtb_Bid b;
         b.setBidRequest(request);
         EXPECT_TRUE(a.bidRequest()._sharesStorageWith(b.bidRequest()));
         return a == b;
       },
       false},
      {"bids whose requests share storage holding a NaN",
       [] {
         Rtb_BidRequest request;
         // Both bids take the same request and share its storage; they are expected equal despite
         // the NaN, because shared storage is accepted before any double is compared.
         request.mutableApp().setAverageRatings(kNaN);
         Rtb_Bid a;
         a.setBidRequest(request);
         Rtb_Bid b;
         b.setBidRequest(request);
         return a == b;
       },
       true},
      {"bids whose requests hold a NaN, decoded separately",
       [] {
         Rtb_Bid bid;
         bid.mutableBidRequest().mutableApp().setAverageRatings(kNaN);
         // Each decode builds its own storage, so the NaN ratings are compared numerically and the
         // bids differ.
         return *Rtb_Bid::fromBytes(bid.serializedBytes()) == *Rtb_Bid::fromBytes(bid.serializedBytes());
       },
       false},
      {"pods holding copies of one pod data with a NaN",
       [] {
         Rtb_PodData data;
         data.setClickDecayCount5Day(kNaN);
         Rtb_Pods a;
         a.setAppSpecificID(data);
         // The copy shares the pod data's storage, so the NaN does not make the pods unequal.
         const Rtb_Pods b = a;
         return a == b;
       },
       true},
      {"pods decoded separately with a NaN",
       [] {
         Rtb_Pods pods;
         pods.mutableAppSpecificID().setClickDecayCount5Day(kNaN);
         // Two separate decodes give separate storage, and the NaN then makes the pods unequal.
         return *Rtb_Pods::fromBytes(pods.serializedBytes()) == *Rtb_Pods::fromBytes(pods.serializedBytes());
       },
       false},
      {"attribution events whose clicks differ in unknown bytes only",
       [] {
         Rtb_AttributionEvent a;
         a.mutableClick().setAt(1);
         Rtb_AttributionEvent b = a;
         // Changing the copy's click through mutableClick leaves `a`'s click as it was, and a
         // difference in unknown bytes alone makes the events unequal.
         b.mutableClick().setUnknownFields(bytesFromHex("50 07"));
         return a == b;
       },
       false},
  };
  checkEqualityExamples(examples);
}

TEST(RtbSchemaEquality, DoublesStringsListsAndEnumerations) {
  const EqualityExample examples[] = {
      {"-0.0 against 0.0, hashing alike",
       [] {
         Rtb_BidRequest_Mediator a;
         a.setFeeFraction(-0.0);
         Rtb_BidRequest_Mediator b;
         b.setFeeFraction(0.0);
         // -0.0 and 0.0 are equal as doubles, and the case also requires them to feed alike and
         // hash alike for seed 7, so equal values keep equal hashes.
         return a == b && feedsOf(a) == feedsOf(b) && a.hashValue(7) == b.hashValue(7);
       },
       true},
      {"NaN held by value, against itself",
       [] {
         Rtb_NoBid noBid;
         noBid.setSampleRate(kNaN);
         // A NaN held by value makes the message unequal even to itself, through == and isEqualTo
         // alike.
         return noBid == noBid || noBid.isEqualTo(noBid);
       },
       false},
      {"NaN held by value, against a copy",
       [] {
         Rtb_BidRequest_TargetedCity city;
         city.setLatitude(kNaN);
         const Rtb_BidRequest_TargetedCity copy = city;
         // A copy of a by-value NaN is unequal too, since there is no storage to share.
         return city == copy;
       },
       false},
      {"NaN in storage, against itself and its copies",
       [] {
         // The event holds the NaN in storage, so it is equal to itself and to a copy sharing that
         // storage.
         Rtb_AppEvent event;
         event.setOriginalCustomerRevenue(kNaN);
         const Rtb_AppEvent copy = event;
         return event == event && event == copy && event.isEqualTo(copy);
       },
       true},
      {"NaN in storage, against the same bytes decoded",
       [] {
         Rtb_Bid bid;
         bid.setSampleRate(kNaN);
         // The decoded bid has storage of its own, so its NaN is compared numerically and fails.
         return bid == *Rtb_Bid::fromBytes(bid.serializedBytes());
       },
       false},
      {"composed and decomposed text, hashing alike, encoded apart",
       [] {
         // The two spellings must compare equal, feed alike and hash alike, yet encode to
         // different bytes: comparison and hashing treat the text as Unicode while encoding keeps
         // the bytes as set.
         Rtb_NoBid composed;
         composed.setReason("caf\u00e9");
         Rtb_NoBid decomposed;
         decomposed.setReason("cafe\u0301");
         return composed == decomposed && feedsOf(composed) == feedsOf(decomposed) &&
                composed.hashValue() == decomposed.hashValue() &&
                composed.serializedBytes() != decomposed.serializedBytes();
       },
       true},
      {"composed and decomposed text in storage",
       [] {
         // The same rule holds for text held inside a storage message.
         Rtb_Bid_PriceData composed;
         composed.setModelType("\u00e9");
         Rtb_Bid_PriceData decomposed;
         decomposed.setModelType("e\u0301");
         return composed == decomposed;
       },
       true},
      {"one deal against the same deal and a default one",
       [] {
         Rtb_BidRequest_PMP one;
         one.mutableDeals().emplace_back().setId("d");
         Rtb_BidRequest_PMP two = one;
         // A trailing default deal feeds nothing, so `one` and `two` feed alike; equality still
         // counts the extra element and must refuse.
         two.mutableDeals().emplace_back();
         return one == two;
       },
       false},
      {"impressions in another order",
       [] {
         Rtb_BidRequest_Impression x;
         x.setId("x");
         Rtb_BidRequest_Impression y;
         y.setId("y");
         Rtb_BidRequest a;
         a.setImpressions({x, y});
         Rtb_BidRequest b;
         b.setImpressions({y, x});
         // Order matters both for equality and for feeds, so swapping the two impressions must
         // change both.
         return a == b || feedsOf(a) == feedsOf(b);
       },
       false},
      {"hyperlocal corners in another order",
       [] {
         Rtb_BidRequest_DoubleClickExt_Hyperlocal a;
         a.mutableCorners().emplace_back().setLatitude(1);
         a.mutableCorners().emplace_back().setLatitude(2);
         Rtb_BidRequest_DoubleClickExt_Hyperlocal b;
         b.mutableCorners().emplace_back().setLatitude(2);
         b.mutableCorners().emplace_back().setLatitude(1);
         // Corners compare in their order; the same two latitudes reversed are unequal.
         return a == b;
       },
       false},
      {"postback headers in another order",
       [] {
         Rtb_Postback a;
         a.mutableHeaders().emplace_back().setKey("a");
         a.mutableHeaders().emplace_back().setKey("b");
         Rtb_Postback b;
         b.mutableHeaders().emplace_back().setKey("b");
         b.mutableHeaders().emplace_back().setKey("a");
         // Header lists compare in their order too.
         return a == b;
       },
       false},
      {"an unrecognised value carrying a declared number",
       [] {
         Rtb_BidRequest_Device a;
         // A value built from the number 4 is expected to equal the named phone value and feed
         // alike, so enumerations compare by number, not by how the value was made.
         a.setDeviceType(enumFromNumber<Rtb_DeviceType>(4));
         Rtb_BidRequest_Device b;
         b.setDeviceType(Rtb_DeviceType::phone);
         return a == b && feedsOf(a) == feedsOf(b);
       },
       true},
      {"undeclared revenue window against D30",
       [] {
         Rtb_Bid_PriceData a;
         // Number 5 is not declared for the revenue window and stays distinct from D30, which the
         // hash feed tests show feeding as 1.
         a.setRevenueWindow(enumFromNumber<Rtb_Bid_PriceData_RevenueWindow>(5));
         Rtb_Bid_PriceData b;
         b.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d30);
         return a == b;
       },
       false},
  };
  checkEqualityExamples(examples);
}

// A copy holding a nested storage message shares it until the copy changes it.
TEST(RtbSchemaEquality, ChangingANestedStorageMessageOfACopyLeavesTheOriginal) {
  Rtb_Bid original;
  original.mutableBidRequest().setId("a");
  Rtb_Bid copy = original;
  // Right after the copy, both bids share one storage.
  EXPECT_TRUE(copy._sharesStorageWith(original));
  // mutableBidRequest must give the copy its own storage before the change, or the original's id
  // would turn to "b" as well.
  copy.mutableBidRequest().setId("b");
  EXPECT_EQ(original.bidRequest().id(), "a");
  EXPECT_EQ(copy.bidRequest().id(), "b");
  EXPECT_FALSE(copy == original);
}

}  // namespace
}  // namespace QuorvelAds
