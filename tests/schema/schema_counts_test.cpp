// The totals the schema is written to: how many messages and enumerations
// each package has, how many values each enumeration declares, and which
// messages keep their fields in shared storage, with their field counts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "schema_catalog.h"

namespace QuorvelAds {
namespace {

using protobuf::MessageTypeInfo;
using testing::packageOf;

// True when the first and last dots differ, which means two or more dots. For example, "rtb.Geo"
// is not nested and "rtb.Bid.PriceData" is; a name with no dot is not nested either.
bool isNested(std::string_view protoName) { return protoName.find('.') != protoName.rfind('.'); }

// Counts the types per package. A name that packageOf cannot split would be counted under "" and
// break the map equality.
TEST(RtbSchemaCounts, MessagesAndEnumerationsPerPackage) {
  std::map<std::string_view, int> messages;
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) ++messages[packageOf(type->protoName)];
  EXPECT_EQ(messages, (std::map<std::string_view, int>{{"rtb", 111}, {"tessival", 2}}));

  std::map<std::string, int> enums;
  for (const protobuf::EnumTypeInfo& type : testing::rtbAndTessivalEnumTypes()) {
    // Each enumeration is counted twice: under its package, and under its package plus its kind.
    // So "rtb" 38 is the sum of 27 top-level and 11 nested.
    const std::string package(packageOf(type.protoName));
    ++enums[package];
    ++enums[package + (isNested(type.protoName) ? " nested" : " top-level")];
  }
  EXPECT_EQ(enums, (std::map<std::string, int>{{"rtb", 38},
                                               {"rtb top-level", 27},
                                               {"rtb nested", 11},
                                               {"tessival", 23},
                                               {"tessival top-level", 21},
                                               {"tessival nested", 2}}));
}

// Map equality catches a count that changed, and also any enumeration missing from the table or
// added to the schema.
TEST(RtbSchemaCounts, DeclaredValuesOfEveryEnumeration) {
  const std::map<std::string_view, size_t> expected = {
      // rtb, top level
      {"rtb.LogicalSize", 9},
      {"rtb.DeviceType", 4},
      {"rtb.ConnectionType", 8},
      {"rtb.AuctionType", 4},
      {"rtb.NoBidReason", 334},
      {"rtb.ProcessingStep", 154},
      {"rtb.InternalLossReason", 10},
      {"rtb.ApiFramework", 8},
      {"rtb.CreativeAttribute", 18},
      {"rtb.VideoProtocol", 15},
      {"rtb.EndscreenType", 4},
      {"rtb.ImageType", 4},
      {"rtb.DataType", 13},
      {"rtb.DeviceIdType", 10},
      {"rtb.AppTrackingAuthorizationStatus", 4},
      {"rtb.ClickAreaType", 7},
      {"rtb.VASTClickTargetType", 5},
      {"rtb.SignatureStatus", 6},
      {"rtb.ClickOpenMethod", 5},
      {"rtb.VASTCreativeElement", 5},
      {"rtb.InteractionPointerType", 4},
      {"rtb.TrafficSource", 4},
      {"rtb.MatchResult", 16},
      {"rtb.MatchType", 3},
      {"rtb.SubMatchType", 6},
      {"rtb.AttributionEventType", 2},
      {"rtb.PodKeyType", 3},
      // rtb, nested
      {"rtb.BidRequest.Banner.BannerAdType", 5},
      {"rtb.BidRequest.Video.Placement", 4},
      {"rtb.BidRequest.AppodealSession.AppodealSessionCountType", 7},
      {"rtb.Bid.Banner.BannerType", 4},
      {"rtb.Bid.PriceData.RevenueWindow", 2},
      {"rtb.AdexpMetric.ClickType", 4},
      {"rtb.AdexpMetric.VASTEventType", 23},
      {"rtb.DeviceIDAction.Action", 3},
      {"rtb.DeviceIDAction.Type", 6},
      {"rtb.SKAdNetworkEvent.SKANCampaignMatch", 4},
      {"rtb.ClickParams.ResponseType", 3},
      // tessival
      {"tessival.AdGroupType", 8},
      {"tessival.AppEventCategory", 9},
      {"tessival.BidType", 7},
      {"tessival.BlacklisterAdType", 6},
      {"tessival.CampaignType", 5},
      {"tessival.Carrier", 4},
      {"tessival.ContentRatingDescriptor", 15},
      {"tessival.CreativeType", 8},
      {"tessival.DeviceFamily", 6},
      {"tessival.Exchange", 44},
      {"tessival.Gender", 3},
      {"tessival.InterstitialTargeting", 3},
      {"tessival.MigrationStatus", 4},
      {"tessival.ModelSpecificBlocklistType", 7},
      {"tessival.Persona", 20},
      {"tessival.Platform", 5},
      {"tessival.RevenueType", 5},
      {"tessival.TargetingMode", 5},
      {"tessival.Tracker", 30},
      {"tessival.TrackerType", 7},
      {"tessival.UserAdType", 5},
      {"tessival.OptimizationLabeling.Source", 6},
      {"tessival.Publisher.AdSlotType", 6},
  };
  std::map<std::string_view, size_t> actual;
  for (const protobuf::EnumTypeInfo& type : testing::rtbAndTessivalEnumTypes()) {
    SCOPED_TRACE(type.protoName);
    // Counts the declared values, not the largest number. So a value that is declared but not
    // numbered in sequence still adds one.
    actual[type.protoName] = type.values.size();
    // The first declared value is the default, numbered 0; no number is declared twice.
    ASSERT_FALSE(type.values.empty());
    EXPECT_EQ(type.values.front().number, 0);
    std::set<int32_t> numbers;
    for (const protobuf::EnumValueInfo& value : type.values)
      EXPECT_TRUE(numbers.insert(value.number).second) << value.protoName.in(type.names);
  }
  EXPECT_EQ(actual, expected);
}

// The generator's rule keeps the fields of a message with more than sixteen
// fields in shared storage. The rtb schema is written so that exactly these
// have them (none of its messages has sixteen or seventeen).
TEST(RtbSchemaCounts, StorageMessagesAreExactlyTheLargeOnes) {
  // Field counts of the rtb storage messages. Each is above 17, which the size rule below
  // requires.
  const std::map<std::string_view, size_t> rtbStorage = {
      {"rtb.BidRequest", 35},
      {"rtb.BidRequest.Impression", 27},
      {"rtb.BidRequest.App", 28},
      {"rtb.BidRequest.Device", 25},
      {"rtb.Bid", 62},
      {"rtb.Bid.PriceData", 66},
      {"rtb.UserData", 22},
      {"rtb.PodData", 34},
      {"rtb.Geo", 18},
      {"rtb.Impression", 19},
      {"rtb.Click", 78},
      {"rtb.Install", 65},
      {"rtb.AppEvent", 73},
      {"rtb.TrackerParams", 39},
      {"rtb.CreativeEventTrackingParams", 27},
      {"rtb.Postback", 78},
      {"rtb.AdexpMetric", 46},
      {"rtb.ClickParams", 33},
      {"rtb.SKAdNetworkEvent", 31},
  };
  // Only names are listed for tolvar, because its field counts are not fixed here.
  const std::set<std::string_view> tolvarStorage = {"tolvar.AdResponse", "tolvar.SDKParameters.SDKDevice",
                                                    "tolvar.AdRequest"};

  std::map<std::string_view, size_t> storage;
  std::set<std::string_view> storageElsewhere;
  for (const MessageTypeInfo* type : testing::allSchemaMessageTypes()) {
    SCOPED_TRACE(type->protoName);
    // Over all schema files, including tolvar and the wrappers: storage is used exactly when a
    // message has more than 16 fields.
    EXPECT_EQ(type->usesStorage, type->fields.size() > 16);
    if (packageOf(type->protoName) != "tolvar") {
      // Outside tolvar, a message may not have exactly 16 or 17 fields. tolvar is exempt from this
      // rule.
      EXPECT_TRUE(type->fields.size() < 16 || type->fields.size() > 17);
    }
    if (!type->usesStorage) continue;
    if (packageOf(type->protoName) == "rtb") {
      storage[type->protoName] = type->fields.size();
    } else {
      // Any storage message outside rtb lands here, so the check below also shows that tessival
      // and the wrappers have none.
      storageElsewhere.insert(type->protoName);
    }
  }
  EXPECT_EQ(storage, rtbStorage);
  EXPECT_EQ(storageElsewhere, tolvarStorage);
  // 19 rtb messages plus 3 tolvar messages.
  EXPECT_EQ(storage.size() + storageElsewhere.size(), 22u);
}

}  // namespace
}  // namespace QuorvelAds
