#include "QuorvelAds/platform/DynamicValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace QuorvelAds {
namespace {

using Kind = DynamicValue::Kind;

const UUID kNonce = *UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(DynamicValueTest, OrderedDictionaryKeepsInsertionOrderAndReplacesInPlace) {
  DynamicValue::Dictionary parameters;
  parameters.set("id", std::int64_t{3'000'000'000});
  parameters.set("adNetworkCampaignId", std::int32_t{7});
  parameters.set("adNetworkNonce", kNonce);
  parameters.set("id", std::int64_t{42});

  std::vector<std::string> keys;
  for (const auto& [key, value] : parameters) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "adNetworkCampaignId", "adNetworkNonce"}));
  ASSERT_NE(parameters.find("id"), nullptr);
  EXPECT_EQ(parameters.find("id")->int64Value(), 42);
  EXPECT_EQ(parameters.find("adNetworkNonce")->uuidValue(), kNonce);
  EXPECT_EQ(parameters.find("ID"), nullptr);

  // Removing keeps the others in order; a key set again goes to the end.
  EXPECT_TRUE(parameters.remove("id"));
  EXPECT_FALSE(parameters.remove("id"));
  parameters.set("id", std::int64_t{1});
  keys.clear();
  for (const auto& [key, value] : parameters) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"adNetworkCampaignId", "adNetworkNonce", "id"}));

  // The literal form follows the same rule.
  const DynamicValue::Dictionary literal{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(DynamicValue(literal).debugDescription(), R"({"b": 3, "a": 2})");
}

// Each accessor answers for its own kind only.
TEST(DynamicValueTest, AccessorsGiveNoneOnAnyOtherKind) {
  const std::vector<DynamicValue> values = {
      nullptr,     true,   std::int32_t{1},           std::int64_t{1},
      1.0,         "1",    kNonce,                    DynamicValue::List{1},
      DynamicValue::Dictionary{{"1", 1}},
  };
  const std::vector<Kind> kinds = {Kind::null,   Kind::boolean, Kind::int32, Kind::int64,     Kind::real,
                                   Kind::string, Kind::uuid,    Kind::list,  Kind::dictionary};
  ASSERT_EQ(values.size(), kinds.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const DynamicValue& value = values[i];
    const Kind kind = kinds[i];
    SCOPED_TRACE(value.debugDescription());
    EXPECT_EQ(value.kind(), kind);
    EXPECT_EQ(value.isNull(), kind == Kind::null);
    EXPECT_EQ(value.boolValue().has_value(), kind == Kind::boolean);
    EXPECT_EQ(value.int32Value().has_value(), kind == Kind::int32);
    EXPECT_EQ(value.int64Value().has_value(), kind == Kind::int64);
    EXPECT_EQ(value.doubleValue().has_value(), kind == Kind::real);
    EXPECT_EQ(value.stringValue() != nullptr, kind == Kind::string);
    EXPECT_EQ(value.uuidValue().has_value(), kind == Kind::uuid);
    EXPECT_EQ(value.listValue() != nullptr, kind == Kind::list);
    EXPECT_EQ(value.dictionaryValue() != nullptr, kind == Kind::dictionary);
    // Equal to itself only among the values of the table.
    for (std::size_t j = 0; j < values.size(); ++j) EXPECT_EQ(value == values[j], i == j) << j;
  }
}

TEST(DynamicValueTest, DebugDescriptionShowsNestedValues) {
  const DynamicValue message = DynamicValue::Dictionary{
      {"event", "click"},
      {"args", DynamicValue::List{nullptr, false, std::int64_t{std::numeric_limits<std::int64_t>::max()}, 3.0, 0.25}},
      {"note", "say \"hi\"\n"},
      {"nonce", kNonce},
      {"empty", DynamicValue::Dictionary{}},
  };
  EXPECT_EQ(message.debugDescription(),
            R"({"event": "click", "args": [null, false, 9223372036854775807, 3.0, 0.25], )"
            R"("note": "say \"hi\"\n", "nonce": 0F8FAD5B-D9CB-469F-A165-70867728950E, "empty": {}})");
}

}  // namespace
}  // namespace QuorvelAds
