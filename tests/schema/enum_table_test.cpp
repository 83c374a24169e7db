// The enumerations whose numbers are not simply their declaration positions:
// gaps, negative numbers, out-of-order declarations and names that break the
// usual spelling. Each row gives declared values as position, name and
// number, numbers that no value declares, and names that must not be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/schema/rtb/enums.qv.h"
#include "QuorvelAds/schema/rtb/no_bid_reason.qv.h"
#include "QuorvelAds/schema/rtb/processing.qv.h"
#include "QuorvelAds/schema/rtb/wire_enums.qv.h"
#include "QuorvelAds/schema/tessival/tessival.qv.h"

namespace QuorvelAds {
namespace {

// The conversions of one enumeration, with its type erased so that one table
// holds them all.
struct EnumOps {
  // Gives no position for a number that no value declares.
  std::optional<size_t> (*positionOfNumber)(int64_t);
  int32_t (*numberAtPosition)(size_t);
  int32_t (*numberOfNumber)(int64_t);  // the number a value made from a number carries
  std::string_view (*protoNameOfNumber)(int64_t);
  std::optional<int32_t> (*numberOfName)(std::string_view);
  // For an undeclared number this is "UNRECOGNIZED(n)", e.g. "UNRECOGNIZED(-2)".
  std::string (*displayTextOfNumber)(int64_t);
  std::vector<int32_t> (*allNumbers)();
};

template <class E>
EnumOps opsOf() {
  using namespace protobuf;
  // The lambdas capture nothing, so each converts to the plain function pointer its field expects.
  return EnumOps{
      [](int64_t n) { return enumPosition(enumFromNumber<E>(n)); },
      [](size_t position) { return enumNumber(enumFromPosition<E>(position)); },
      [](int64_t n) { return enumNumber(enumFromNumber<E>(n)); },
      [](int64_t n) { return enumProtoName(enumFromNumber<E>(n)); },
      [](std::string_view name) -> std::optional<int32_t> {
        // Maps a found name to its number; an unknown or differently spelled name gives nullopt.
        if (const std::optional<E> value = enumFromProtoName<E>(name)) return enumNumber(*value);
        return std::nullopt;
      },
      [](int64_t n) { return enumDisplayText(enumFromNumber<E>(n)); },
      [] {
        std::vector<int32_t> numbers;
        for (const E value : enumAllCases<E>()) numbers.push_back(enumNumber(value));
        return numbers;
      },
  };
}

struct Declared {
  size_t position;
  std::string_view name;
  int32_t number;
};

struct IrregularEnum {
  std::string_view name;
  EnumOps ops;
  // Count of declared values; position count itself gives the default numbered 0.
  size_t count;
  std::vector<Declared> declared;
  // Numbers may equal valid positions of other values, e.g. 109 in Rtb_ProcessingStep, whose
  // position 109 holds 200.
  std::vector<int64_t> undeclared;
  std::vector<std::string_view> namesNotFound;
};

const std::vector<IrregularEnum>& irregularEnums() {
  // Built once on first call and shared by every test here.
  static const std::vector<IrregularEnum> table = {
      {"Rtb_NoBidReason",
       opsOf<Rtb_NoBidReason>(),
       334,
       {{0, "DEPRECATED_TESSIVAL_DB_DOWN", 0},
        {1, "OK", -1},
        {2, "HTTP_REQUEST_ERROR", 214},
        {237, "TTG_CAMPAIGN_DISQUALIFIED_REQUEST", 332},
        {238, "DEPRECATED_TESSIVAL_DOWN", 1},
        {333, "DEPRECATED_APP_DAILY_SPEND_LIMIT_REACHED", 228}},
       {333, -2, INT32_MIN},
       {}},
      {"Rtb_ProcessingStep",
       opsOf<Rtb_ProcessingStep>(),
       154,
       {{91, "LUMENAR_SKAN_TRANSACTION_IS_DUPLCIATE", 91},
        {108, "LUMENAR_IS_QUORVEL_SUSPICIOUS_BLOCKED_DEVICE_ID", 108},
        {109, "PAIRWISE_RETRY", 200},
        {112, "PAIRWISE_MATCH_SUCCESS", 231},
        {113, "PAIRWISE_MATCH_SUCCESS_VIEWTHROUGH", 257},
        {114, "PAIRWISE_CLICK_MATCH_DUPLICATE_CLICK", 203},
        {146, "PAIRWISE_APP_EVENT_GET_FALLBACK_REENAGEMENT_CLICK", 243},
        {150, "PAIRWISE_APP_EVENT_CREATE_STUB_FALLBACK_INSTALL", 256}},
       {109, 150, 199, 202, 254, 258, -1},
       {"LUMENAR_SKAN_TRANSACTION_IS_DUPLICATE"}},
      {"Tessival_Exchange",
       opsOf<Tessival_Exchange>(),
       44,
       {{0, "UNKNOWN_EXCHANGE", 0},
        {15, "INDEX", 116},
        {19, "QUORVEL", 77},
        {22, "MEDIALAB", 118},
        {34, "SMAATO", 3},
        {38, "DROVEL", 24},
        {43, "MAILRU", 44}},
       {1, 2, 5, 25, 45, 84, 115, 119, -1},
       {}},
      {"Tessival_DeviceFamily",
       opsOf<Tessival_DeviceFamily>(),
       6,
       {{1, "IPHONE", 1}, {2, "IPAD", 3}, {3, "IPOD", 2}, {5, "TABLET_DEVICE_FAMILY", 5}},
       {6, -1},
       {}},
      {"Tessival_Persona",
       opsOf<Tessival_Persona>(),
       20,
       {{1, "CASH_AND_PRIZES", 57}, {2, "CASUAL_GAMER", 33}, {18, "TRIVIA_LOVER", 12}, {19, "VIDEO_ON_THE_GO", 17}},
       {10, 56, 58},
       {}},
      {"Tessival_Tracker",
       opsOf<Tessival_Tracker>(),
       30,
       {{19, "APPLE_SKAN", 25}, {20, "QUORVEL_S2S", 22}, {26, "DEPRECATED_QUORVEL", 15}, {29, "QUORVEL_PIXEL", 29}},
       {30},
       {}},
      {"Tessival_CreativeType",
       opsOf<Tessival_CreativeType>(),
       8,
       {{1, "NATIVE", 4}, {4, "DEPRECATED_BANNER", 1}, {7, "DEPRECATED_NATIVE_VIDEO", 5}},
       {8},
       {}},
      {"Rtb_DeviceType",
       opsOf<Rtb_DeviceType>(),
       4,
       {{1, "MOBILE_OR_TABLET", 1}, {2, "PHONE", 4}, {3, "TABLET", 5}},
       {2, 3, 6},
       {}},
      {"Rtb_LogicalSize", opsOf<Rtb_LogicalSize>(), 9, {{1, "L320x50", 1}}, {9}, {"L320X50"}},
      {"Rtb_PodKeyType", opsOf<Rtb_PodKeyType>(), 3, {{0, "UNKNOWN_POD_KEY_Type", 0}}, {3}, {"UNKNOWN_POD_KEY_TYPE"}},
      {"Rtb_CreativeAttribute", opsOf<Rtb_CreativeAttribute>(), 18, {{17, "ADOBE_FLASH", 17}}, {18}, {}},
      {"Rtb_AttributionEventType", opsOf<Rtb_AttributionEventType>(), 2, {{1, "WEB_SESSION", 1}}, {2}, {}},
      {"Rtb_DeviceIdType", opsOf<Rtb_DeviceIdType>(), 10, {{9, "DEPRECATED_IDFV", 9}}, {10}, {}},
      // Dense enumerations: every negative number is undeclared and keeps its sign.
      {"Rtb_DataType", opsOf<Rtb_DataType>(), 13, {}, {-3, 13}, {}},
      {"Rtb_ConnectionType", opsOf<Rtb_ConnectionType>(), 8, {}, {-7}, {}},
      {"Rtb_InternalLossReason", opsOf<Rtb_InternalLossReason>(), 10, {}, {10}, {}},
      {"Tessival_InterstitialTargeting", opsOf<Tessival_InterstitialTargeting>(), 3, {{0, "ALL", 0}}, {3}, {}},
  };
  return table;
}

// Position and number are checked both ways: in Rtb_NoBidReason position 1 holds -1, position 333
// holds 228, while number 333 is undeclared.
TEST(RtbSchemaEnums, PositionsNumbersAndNamesBothWays) {
  for (const IrregularEnum& row : irregularEnums()) {
    SCOPED_TRACE(row.name);
    const EnumOps& ops = row.ops;
    const std::vector<int32_t> all = ops.allNumbers();
    EXPECT_EQ(all.size(), row.count);
    for (const Declared& value : row.declared) {
      SCOPED_TRACE(value.name);
      EXPECT_EQ(ops.positionOfNumber(value.number), value.position);
      EXPECT_EQ(ops.numberAtPosition(value.position), value.number);
      // Guards the indexing below; failing ends the whole test body, skipping later rows.
      ASSERT_LT(value.position, all.size());
      EXPECT_EQ(all[value.position], value.number);
      EXPECT_EQ(ops.protoNameOfNumber(value.number), value.name);
      EXPECT_EQ(ops.numberOfName(value.name), value.number);
    }
    for (const int64_t number : row.undeclared) {
      SCOPED_TRACE(number);
      EXPECT_EQ(ops.positionOfNumber(number), std::nullopt);
      // An undeclared number survives the conversion unchanged, e.g. 333 stays 333 and INT32_MIN
      // stays INT32_MIN.
      EXPECT_EQ(ops.numberOfNumber(number), number);
      EXPECT_EQ(ops.protoNameOfNumber(number), "");
      EXPECT_EQ(ops.displayTextOfNumber(number), "UNRECOGNIZED(" + std::to_string(number) + ")");
      EXPECT_EQ(std::count(all.begin(), all.end(), number), 0);
    }
    // Name lookup needs the declared spelling exactly: "L320X50" misses "L320x50", and
    // "UNKNOWN_POD_KEY_TYPE" misses "UNKNOWN_POD_KEY_Type".
    for (const std::string_view name : row.namesNotFound) EXPECT_EQ(ops.numberOfName(name), std::nullopt) << name;
    // One past the declared values gives the default, numbered 0.
    EXPECT_EQ(ops.numberAtPosition(row.count), 0);
  }
}

// The declaration order is the order of the list of all values, whatever the numbers.
TEST(RtbSchemaEnums, ListsOfAllValuesFollowTheDeclarationOrder) {
  // Position 2 holds IPAD (3) and position 3 IPOD (2), so the list is not sorted.
  EXPECT_EQ(opsOf<Tessival_DeviceFamily>().allNumbers(), (std::vector<int32_t>{0, 1, 3, 2, 4, 5}));
  EXPECT_EQ(opsOf<Tessival_CreativeType>().allNumbers(), (std::vector<int32_t>{0, 4, 6, 7, 1, 2, 3, 5}));
  EXPECT_EQ(opsOf<Rtb_DeviceType>().allNumbers(), (std::vector<int32_t>{0, 1, 4, 5}));
  const std::vector<int32_t> reasons = opsOf<Rtb_NoBidReason>().allNumbers();
  // Every number from -1 to 332, once each.
  std::vector<int32_t> sorted = reasons;
  std::sort(sorted.begin(), sorted.end());
  // With 334 values, sorted[0] must be -1 and sorted[333] 332, so any gap or duplicate breaks an
  // equality.
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int32_t>(i) - 1);
}

}  // namespace
}  // namespace QuorvelAds
