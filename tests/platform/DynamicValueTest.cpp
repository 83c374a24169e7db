#include "QuorvelAds/platform/DynamicValue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "protobuf/failing_allocator.h"
#include "support/NestedValues.h"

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

// Copies are whole and equal, dictionaries' order and empty values kept;
// assignment replaces a value of another shape, and a value assigned to
// itself, or a value inside it, takes it whole.
TEST(DynamicValueTest, CopiesKeepNestedValuesWhole) {
  const DynamicValue original = DynamicValue::Dictionary{
      {"z", DynamicValue::List{1, DynamicValue::List{}, DynamicValue::Dictionary{{"b", "x"}, {"a", kNonce}}}},
      {"a", DynamicValue::Dictionary{}},
      {"m", DynamicValue::List{DynamicValue::List{DynamicValue::List{2.5, nullptr}}, std::int64_t{-1}}},
  };
  const std::string description = original.debugDescription();
  const DynamicValue copy(original);
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.debugDescription(), description);

  DynamicValue assigned = DynamicValue::List{DynamicValue::Dictionary{{"old", DynamicValue::List{true}}}};
  assigned = original;
  EXPECT_EQ(assigned.debugDescription(), description);
  assigned = static_cast<const DynamicValue&>(assigned);
  EXPECT_EQ(assigned.debugDescription(), description);
  assigned = *assigned.dictionaryValue()->find("z");  // a value inside itself
  EXPECT_EQ(assigned.debugDescription(), R"([1, [], {"b": "x", "a": 0F8FAD5B-D9CB-469F-A165-70867728950E}])");
}

// Runs `work` on a thread of its own with a stack of `bytes`, and waits for
// it: work whose stack grows with its input overflows it.
void runOnStackOf(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

// Nesting far past what recursion would have stack for (a page may post
// such a value) is copied, assigned and freed level by level: on a stack of
// 256 KiB, where recursion through its 100,000 levels overflows.
TEST(DynamicValueTest, NestingOfAnyDepthIsCopiedAndFreedWithoutRecursion) {
  runOnStackOf(256 * 1024, [] {
    constexpr std::size_t kDepth = 100'000;
    const DynamicValue deep = testing::nestedValue(kDepth, "innermost");
    const DynamicValue copy(deep);
    DynamicValue assigned = testing::nestedValue(3, 1);
    assigned = copy;
    for (const DynamicValue* value : std::vector<const DynamicValue*>{&deep, &copy, &assigned}) {
      const testing::Nesting nesting = testing::nestingOf(*value);
      EXPECT_EQ(nesting.depth, kDepth);
      EXPECT_EQ(*nesting.innermost, "innermost");
    }
    EXPECT_NE(testing::nestingOf(copy).innermost, testing::nestingOf(deep).innermost);
    assigned = testing::nestedValue(kDepth, 2);
    EXPECT_EQ(*testing::nestingOf(assigned).innermost, 2);
  });
}

// A tree of every shape: lists and dictionaries side by side and inside
// each other, empty ones, leaves of each kind, one deep chain, `branching`
// children a level.
DynamicValue bushyValue(int levels, int branching) {
  if (levels == 0) return DynamicValue(std::string(24, 'x'));  // past the short-string buffer: a block
  DynamicValue::List list;
  DynamicValue::Dictionary dictionary;
  for (int i = 0; i < branching; ++i) {
    list.push_back(bushyValue(levels - 1, branching));
    dictionary.set("key" + std::to_string(i), bushyValue(levels - 1, branching));
  }
  list.push_back(DynamicValue::List{});
  list.push_back(std::int64_t{levels});
  dictionary.set("empty", DynamicValue::Dictionary{});
  dictionary.set("chain", testing::nestedValue(static_cast<std::size_t>(levels) * 3, "end"));
  list.push_back(std::move(dictionary));
  return list;
}

// A destructor cannot report that memory ran out: a nested value is freed
// whole while every allocation fails, every block it held given back.
TEST(DynamicValueTest, NestedValuesAreFreedWholeWithoutMemory) {
  for (const int branching : {1, 2, 3}) {
    const long before = testing::liveBlocks();
    {
      DynamicValue value = bushyValue(6, branching);
      DynamicValue::Dictionary holder;
      holder.set("value", std::move(value));
      DynamicValue top = std::move(holder);
      ASSERT_GT(testing::liveBlocks(), before);
      testing::failAllocationAfter(0);
    }
    testing::failAllocationAfter(-1);
    EXPECT_EQ(testing::liveBlocks(), before) << "branching " << branching;
  }
}

}  // namespace
}  // namespace QuorvelAds
