// Every generated rtb and tessival message type, through its type-erased
// operations: defaults are empty, every declared field has its own record and
// is encoded, hashed and printed in field-number order, undeclared records
// come back byte for byte, large messages copy on write, and types of one
// layout stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "field_records.h"
#include "hash_feeds.h"
#include "schema_catalog.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::AnyMessage;
using protobuf::DecodeStatus;
using protobuf::MessageTypeInfo;
using testing::feedsOf;
using testing::hexOf;

// One declared field set alone, as the value encodes, hashes and prints it.
struct FieldAlone {
  // Sort key: the samples are stably sorted by it before they are joined into the expected walk of
  // the whole message.
  uint32_t number;
  // The encoding of a message decoded from this field's record alone. Appended in number order,
  // these samples predict the whole message's encoding.
  std::string bytes;
  // Starts with the field-number word the hasher receives before the value.
  std::vector<testing::HashFeed> feeds;
  // One or more lines, starting with the field's proto name.
  std::string text;
};

// Records a non-fatal failure unless decoding returns ok, and returns the message either way. A
// bad decode therefore shows up as a later mismatch, and the loop over types carries on.
AnyMessage decoded(const MessageTypeInfo& type, const std::string& bytes) {
  AnyMessage message(type);
  EXPECT_EQ(message.decode(bytes), DecodeStatus::ok);
  return message;
}

// Renders through the type-erased text operation, the same path every message type takes.
std::string textOf(const AnyMessage& message) { return message.type().text(message.value()); }

// For every type, a default value encodes to nothing, has size 0, prints and hashes nothing, holds
// no unknown bytes, and equals the result of decoding empty input.
TEST(RtbSchemaSweep, DefaultValuesAreEmpty) {
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) {
    SCOPED_TRACE(type->typeName);
    const AnyMessage message(*type);
    EXPECT_EQ(message.serializedBytes(), "");
    EXPECT_EQ(type->encodedSize(message.value()), 0u);
    EXPECT_EQ(textOf(message), "");
    EXPECT_TRUE(feedsOf(message).empty());
    EXPECT_TRUE(type->unknownFields(message.value()).empty());
    EXPECT_TRUE(decoded(*type, "") == message);
  }
}

TEST(RtbSchemaSweep, EveryFieldIsEncodedHashedAndPrintedInFieldNumberOrder) {
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) {
    SCOPED_TRACE(type->typeName);
    const AnyMessage empty(*type);
    // Undeclared records first, then one record per field in declaration order.
    const std::string undeclared = testing::undeclaredRecords(*type);
    std::string input = undeclared;
    std::vector<FieldAlone> fields;
    for (const protobuf::FieldName& field : type->fields) {
      SCOPED_TRACE(field.protoName);
      // An empty optional means no record exists for this field. ASSERT returns from the whole
      // test, so the remaining types are skipped.
      const std::optional<std::string> record = testing::recordSettingField(*type, field.number);
      ASSERT_TRUE(record.has_value()) << "no record sets the field";
      input += *record;
      const AnyMessage alone = decoded(*type, *record);
      const FieldAlone sample{field.number, alone.serializedBytes(), feedsOf(alone), textOf(alone)};
      EXPECT_EQ(type->encodedSize(alone.value()), sample.bytes.size());
      EXPECT_TRUE(decoded(*type, sample.bytes) == alone);
      // Shows that the record really changes the value, so an ignored record cannot pass as equal
      // to the default.
      EXPECT_FALSE(alone == empty);
      ASSERT_FALSE(sample.feeds.empty());
      // The hasher gets the field number as a word before the value.
      EXPECT_EQ(sample.feeds.front(), testing::word(field.number));
      const std::string name(field.protoName);
      // A scalar prints as "name: value"; a sub-message prints as "name {" followed by a newline.
      EXPECT_TRUE(sample.text.starts_with(name + ": ") || sample.text.starts_with(name + " {\n")) << sample.text;
      fields.push_back(sample);
    }
    // Declaration order can differ from number order. Stable sorting puts the samples into the
    // order the encoder, hasher and printer must use. For example, fields declared 3, 1, 2 are
    // joined as 1, 2, 3.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldAlone& a, const FieldAlone& b) { return a.number < b.number; });
    std::string bytes;
    std::vector<testing::HashFeed> feeds;
    std::string text;
    for (const FieldAlone& field : fields) {
      bytes += field.bytes;
      feeds.insert(feeds.end(), field.feeds.begin(), field.feeds.end());
      text += field.text;
    }
    // The undeclared records come last, unchanged, in every walk.
    bytes += undeclared;
    // The hasher gets all undeclared bytes as one bytes feed, not one feed per record.
    feeds.push_back(testing::bytes(undeclared));
    // Taken from the printer itself, so the test fixes only where the undeclared records appear,
    // not how they are formatted.
    text += textOf(decoded(*type, undeclared));

    // Input order is undeclared records first, then fields in declaration order. All three walks
    // must match the field-number reconstruction.
    const AnyMessage all = decoded(*type, input);
    EXPECT_EQ(hexOf(all.serializedBytes()), hexOf(bytes));
    EXPECT_EQ(type->encodedSize(all.value()), bytes.size());
    EXPECT_EQ(feedsOf(all), feeds);
    EXPECT_EQ(textOf(all), text);
  }
}

TEST(RtbSchemaSweep, UndeclaredRecordsSurviveByteForByteAndTakePartInEquality) {
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) {
    SCOPED_TRACE(type->typeName);
    const std::string undeclared = testing::undeclaredRecords(*type);
    const AnyMessage message = decoded(*type, undeclared);
    // Unknown bytes are kept exactly as decoded and encoded again unchanged.
    EXPECT_EQ(hexOf(type->unknownFields(message.value())), hexOf(undeclared));
    EXPECT_EQ(hexOf(message.serializedBytes()), hexOf(undeclared));
    EXPECT_EQ(feedsOf(message), std::vector<testing::HashFeed>{testing::bytes(undeclared)});
    // Unknown bytes alone make a value differ from the default.
    EXPECT_FALSE(message == AnyMessage(*type));

    // Another order of the same records is another value.
    AnyMessage reordered(*type);
    // Rotates the bytes by three. substr(3) throws std::out_of_range on a string shorter than
    // three bytes, and a string of exactly three bytes rotates into itself.
    type->setUnknownFields(reordered.value(), undeclared.substr(3) + undeclared.substr(0, 3));
    EXPECT_FALSE(reordered == message);
  }
}

// Covers only types flagged usesStorage, whose fields live in storage that copies share until one
// copy is written.
TEST(RtbSchemaSweep, LargeMessagesShareStorageUntilOneCopyChanges) {
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) {
    if (!type->usesStorage) continue;
    SCOPED_TRACE(type->typeName);
    // The first and last declared fields give one record for each of the two copies that get
    // changed.
    const std::optional<std::string> first = testing::recordSettingField(*type, type->fields.front().number);
    const std::optional<std::string> last = testing::recordSettingField(*type, type->fields.back().number);
    ASSERT_TRUE(first && last);

    const AnyMessage fresh(*type);
    AnyMessage copy(fresh);
    // A copy shares the storage of the value it was copied from.
    EXPECT_TRUE(type->sharesStorage(copy.value(), fresh.value()));
    type->setUnknownFields(copy.value(), *first);  // unknown bytes live in the value itself
    // Setting unknown bytes does not detach a copy.
    EXPECT_TRUE(type->sharesStorage(copy.value(), fresh.value()));

    // Decoding a declared field writes into the storage, so the copy gets storage of its own.
    ASSERT_EQ(copy.decode(*first), DecodeStatus::ok);
    EXPECT_FALSE(type->sharesStorage(copy.value(), fresh.value()));
    // Neither the default nor a value made afterwards has changed.
    EXPECT_EQ(fresh.serializedBytes(), "");
    // A new default value is still empty, which shows the write did not reach the shared default
    // storage.
    EXPECT_EQ(AnyMessage(*type).serializedBytes(), "");

    AnyMessage second(copy);
    // The same rule holds one level on: a copy of a changed value shares storage until it is
    // written, and writing it leaves the source's bytes as they were.
    EXPECT_TRUE(type->sharesStorage(second.value(), copy.value()));
    EXPECT_TRUE(second == copy);
    const std::string before = copy.serializedBytes();
    ASSERT_EQ(second.decode(*last), DecodeStatus::ok);
    EXPECT_FALSE(type->sharesStorage(second.value(), copy.value()));
    EXPECT_EQ(hexOf(copy.serializedBytes()), hexOf(before));
    EXPECT_FALSE(second == copy);
  }
}

// "rtb.BidRequest.NativeAsset.Data" -> "Rtb_BidRequest.NativeAsset.DataMessage".
std::string typeNameOf(std::string_view protoName) {
  std::string name(protoName);
  // Only the first character is upper-cased; the rest of the name keeps its case.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  // Only the first dot, the one after the package, becomes '_'. The nested dots stay. Assumes the
  // name contains a dot.
  name[name.find('.')] = '_';
  // Matches only a last component that is exactly "Data", not a name such as "UserData".
  if (name.ends_with(".Data")) name += "Message";
  return name;
}

// "customer_bidMultiplier" -> "customerBidMultiplier".
std::string lowerCamelOf(std::string_view protoName) {
  std::string name;
  bool upper = false;
  for (const char c : protoName) {
    // Each underscore is dropped and marks the next character for upper-casing. For example,
    // "a__b" gives "aB".
    if (c == '_') {
      upper = true;
    } else {
      // Characters that are already upper-case stay as they are, so "customer_bidMultiplier" keeps
      // its capital M.
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return name;
}

// Every type's name and every field's JSON name must be derivable from the proto names by the two
// rules above.
TEST(RtbSchemaSweep, TypeAndJSONNamesFollowFromProtoNames) {
  for (const MessageTypeInfo* type : testing::rtbAndTessivalMessageTypes()) {
    SCOPED_TRACE(type->protoName);
    EXPECT_EQ(type->typeName, typeNameOf(type->protoName));
    for (const protobuf::FieldName& field : type->fields) EXPECT_EQ(field.jsonName, lowerCamelOf(field.protoName));
  }
}

// What a type's fields look like on the wire and to a hasher: their numbers,
// and the bytes and feeds of a value with every field set by its record.
std::string layoutOf(const MessageTypeInfo& type) {
  // Sorting the numbers means declaration order does not make two layouts differ.
  std::vector<uint32_t> numbers;
  std::string input;
  for (const protobuf::FieldName& field : type.fields) {
    numbers.push_back(field.number);
    // A field with no record adds nothing here instead of failing.
    input += testing::recordSettingField(type, field.number).value_or("");
  }
  std::sort(numbers.begin(), numbers.end());
  std::string layout;
  for (const uint32_t number : numbers) layout += std::to_string(number) + ',';
  // Two types get the same string only if they have the same field numbers, the same encoding of
  // the all-fields value and the same hash feeds.
  const AnyMessage message = decoded(type, input);
  layout += '|' + hexOf(message.serializedBytes()) + '|';
  for (const testing::HashFeed& feed : feedsOf(message)) {
    // Each feed is written as kind:value:data; so that both the kind and the payload tell feeds
    // apart.
    layout += std::to_string(static_cast<int>(feed.kind)) + ':' + std::to_string(feed.value) + ':' + feed.data + ';';
  }
  return layout;
}

TEST(RtbSchemaSweep, TypesOfOneLayoutKeepTheirOwnIdentity) {
  const auto types = testing::rtbAndTessivalMessageTypes();
  // Putting the items in sets removes repeats. The size checks below therefore show that no
  // pointer, proto name or type name occurs twice.
  std::set<const MessageTypeInfo*> identities(types.begin(), types.end());
  std::set<std::string_view> protoNames, typeNames;
  std::map<std::string, std::vector<const MessageTypeInfo*>> byLayout;
  for (const MessageTypeInfo* type : types) {
    protoNames.insert(type->protoName);
    typeNames.insert(type->typeName);
    byLayout[layoutOf(*type)].push_back(type);
  }
  EXPECT_EQ(identities.size(), types.size());
  EXPECT_EQ(protoNames.size(), types.size());
  EXPECT_EQ(typeNames.size(), types.size());

  std::map<std::string_view, size_t> group;  // proto name -> its layout group
  size_t index = 0;
  // Within each group of identical layouts, every ordered pair of distinct types must stay
  // unequal. This holds both when they decode the same bytes and when both are defaults, so
  // equality also compares the type.
  for (const auto& [layout, members] : byLayout) {
    for (const MessageTypeInfo* a : members) {
      group[a->protoName] = index;
      for (const MessageTypeInfo* b : members) {
        if (a == b) continue;
        SCOPED_TRACE(std::string(a->typeName) + " and " + std::string(b->typeName));
        std::string input;
        // The input comes from a's records; b shares the layout, so it reads the same bytes.
        for (const protobuf::FieldName& field : a->fields) input += *testing::recordSettingField(*a, field.number);
        EXPECT_FALSE(decoded(*a, input) == decoded(*b, input));
        EXPECT_FALSE(AnyMessage(*a) == AnyMessage(*b));
      }
    }
    // Group indices follow the map's order by layout string. Only equality between indices
    // matters.
    ++index;
  }
  // The types that share their layout by design.
  const std::vector<std::vector<std::string_view>> shared = {
      {"rtb.UserData.YearOfBirth", "rtb.UserData.Session", "rtb.PodData.YearOfBirth", "rtb.PodData.Session",
       "rtb.AdexpMetric.Viewport", "rtb.BidRequest.Native.ImageSize"},
      {"rtb.MarginData", "rtb.BidRequest.BoundingBox"},
      {"rtb.Bid.PriceData.NormalDistribution", "rtb.BidRequest.DoubleClickExt.HyperlocalPoint"},
      {"rtb.BidRequest.ModelTagOverride", "rtb.BidRequest.TargetedRegion"},
      {"tessival.Publisher", "tessival.OptimizationLabeling"},
  };
  for (const std::vector<std::string_view>& names : shared) {
    for (const std::string_view name : names) {
      ASSERT_TRUE(group.contains(name)) << name;
      // Checks only that the listed names share a group, not that no other type is in it.
      EXPECT_EQ(group[name], group[names.front()]) << name << " has a layout of its own";
    }
  }
}

}  // namespace
}  // namespace QuorvelAds
