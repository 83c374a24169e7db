// Decoding: merging rules, unknown fields kept byte for byte, and every kind
// of failure, which yields no value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using protobuf::DecodeOptions;
using protobuf::DecodeStatus;
using testing::bytesFromHex;
using testing::hexOf;

struct FailureCase {
  const char* name;
  const char* hex;
  DecodeStatus expected;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class DecodingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodingFailure, ReportsTheKindAndYieldsNoValue) {
  const std::string bytes = bytesFromHex(GetParam().hex);
  Qvtest_Repeated message;
  EXPECT_EQ(message.decode(bytes), GetParam().expected);
  EXPECT_FALSE(Qvtest_Repeated::fromBytes(bytes).has_value());
}

// Field 1 is a packed int32 list, 8 a string list, 11 a message list
// (Qvtest_Scalars: 1 int64, 12 double, 14 string).
const FailureCase kFailureCases[] = {
    {"varint_starts_at_the_end", "08", DecodeStatus::truncated},
    {"varint_cut_by_the_end", "08 80", DecodeStatus::malformed},
    {"varint_longer_than_ten_bytes", "08 80 80 80 80 80 80 80 80 80 80 01", DecodeStatus::malformed},
    {"length_past_the_end", "42 05 61", DecodeStatus::truncated},
    {"length_that_would_overflow", "42 FF FF FF FF FF FF FF FF FF 01", DecodeStatus::truncated},
    {"invalid_utf8", "42 01 FF", DecodeStatus::invalidUTF8},
    {"overlong_utf8", "42 02 C0 AF", DecodeStatus::invalidUTF8},
    {"fixed64_cut", "5A 03 61 00 00", DecodeStatus::truncated},
    {"packed_varint_cut_by_its_record", "0A 01 80", DecodeStatus::malformed},
    {"packed_past_the_end", "0A 05 01", DecodeStatus::truncated},
    {"field_number_zero", "00 01", DecodeStatus::malformed},
    {"wire_type_six", "0E 01", DecodeStatus::malformed},
    {"wire_type_seven", "0F", DecodeStatus::malformed},
    {"tag_wider_than_32_bits", "80 80 80 80 10 00", DecodeStatus::malformed},
    {"end_group_without_start", "0C", DecodeStatus::malformed},
    {"end_group_inside_a_nested_message", "5A 01 0C", DecodeStatus::malformed},
    {"group_without_end", "63 08 01", DecodeStatus::truncated},
    {"group_with_wrong_end", "63 08 01 6C", DecodeStatus::malformed},
    {"failure_inside_a_nested_message", "5A 02 72 05", DecodeStatus::truncated},
};

INSTANTIATE_TEST_SUITE_P(Kinds, DecodingFailure, ::testing::ValuesIn(kFailureCases), testing::CaseName());

TEST(Decoding, EveryTruncationOfOneLengthDelimitedRecordFails) {
  Qvtest_Holder holder;
  holder.mutableScalars().setText("some text");
  holder.mutableScalars().setDbl(2.5);
  holder.mutableScalars().setI32(-7);
  Qvtest_Holder outer;
  outer.setChild(holder);
  const std::string bytes = outer.serializedBytes();  // one record: field 11
  for (size_t length = 1; length < bytes.size(); ++length) {
    EXPECT_FALSE(Qvtest_Holder::fromBytes(bytes.substr(0, length)).has_value()) << "prefix of " << length;
  }
  EXPECT_TRUE(Qvtest_Holder::fromBytes(bytes).has_value());
}

TEST(Decoding, EmptyInputIsTheDefaultValue) {
  const auto decoded = Qvtest_Holder::fromBytes("");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, Qvtest_Holder());
}

TEST(Decoding, NestingLimitCountsTheRootAsDepthOne) {
  // A chain of `depth` messages, each the child of the one before.
  auto chain = [](int depth) {
    Qvtest_Holder root;
    Qvtest_Holder* level = &root;
    for (int i = 1; i < depth; ++i) level = &level->mutableChild();
    level->setCount(1);  // makes the innermost level non-empty
    return root.serializedBytes();
  };
  for (const int limit : {1, 2, 5, 100}) {
    EXPECT_TRUE(Qvtest_Holder::fromBytes(chain(limit), DecodeOptions{limit}).has_value()) << limit;
    Qvtest_Holder tooDeep;
    EXPECT_EQ(tooDeep.decode(chain(limit + 1), DecodeOptions{limit}), DecodeStatus::tooDeep) << limit;
  }
}

TEST(Decoding, GroupsInUnknownFieldsSpendTheNestingBudget) {
  // Field 12 (a group) nested three deep inside a Qvtest_Scalars.
  const std::string bytes = bytesFromHex("63 63 63 08 01 64 64 64");
  EXPECT_TRUE(Qvtest_Scalars::fromBytes(bytes, DecodeOptions{4}).has_value());
  EXPECT_FALSE(Qvtest_Scalars::fromBytes(bytes, DecodeOptions{3}).has_value());
}

struct MergeCase {
  const char* name;
  const char* input;
  const char* reencoded;  // what the decoded value writes
  friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class HolderMerging : public ::testing::TestWithParam<MergeCase> {};

TEST_P(HolderMerging, DecodesAndWritesBack) {
  const auto decoded = Qvtest_Holder::fromBytes(bytesFromHex(GetParam().input));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(hexOf(decoded->serializedBytes()), hexOf(bytesFromHex(GetParam().reencoded)));
}

const MergeCase kMergeCases[] = {
    {"sub_message_twice_merges", "0A 02 08 01 0A 02 18 02", "0A 04 08 01 18 02"},
    {"scalar_twice_last_wins", "0A 02 08 01 0A 02 08 02", "0A 02 08 02"},
    {"oneof_last_member_wins", "52 01 61 40 05", "40 05"},
    {"oneof_same_message_member_merges", "3A 02 08 01 3A 02 18 02", "3A 04 08 01 18 02"},
    {"oneof_other_member_then_message_starts_fresh", "3A 02 08 01 40 05 3A 02 18 02", "3A 02 18 02"},
    {"unknown_field_kept_and_written_last", "A0 06 05 0A 02 08 01", "0A 02 08 01 A0 06 05"},
    {"wire_type_mismatch_kept_as_unknown", "50 05 0A 00", "0A 00 50 05"},
    {"group_kept_as_unknown", "A3 06 08 01 A4 06", "A3 06 08 01 A4 06"},
    {"unknown_fields_of_a_sub_message_stay_in_it", "0A 03 A0 06 05", "0A 03 A0 06 05"},
    {"enum_undeclared_number_round_trips", "18 07", "18 07"},
    {"enum_number_wider_than_32_bits_keeps_low_bits", "18 81 80 80 80 10", "18 01"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HolderMerging, ::testing::ValuesIn(kMergeCases), testing::CaseName());

TEST(Decoding, UnknownFieldsStayWithTheMessageThatMetThem) {
  const auto decoded = Qvtest_Holder::fromBytes(bytesFromHex("0A 03 A0 06 05"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->unknownFields(), "");
  EXPECT_EQ(hexOf(decoded->scalars().unknownFields()), "A0 06 05");
}

TEST(Decoding, RepeatedFieldsAcceptPackedAndUnpackedAndWritePacked) {
  const auto decoded = Qvtest_Repeated::fromBytes(bytesFromHex("0A 01 01 50 14 12 01 05 0A 01 02 50 02"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->i32(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(decoded->sparse(), (std::vector<Qvtest_Sparse>{Qvtest_Sparse::twenty, Qvtest_Sparse::two}));
  EXPECT_EQ(hexOf(decoded->serializedBytes()), "0A 02 01 02 12 01 05 52 02 14 02");
}

TEST(Decoding, AFailedElementIsNotAppended) {
  Qvtest_Repeated message;
  EXPECT_EQ(message.decode(bytesFromHex("5A 02 08 01 5A 02 72 01")), DecodeStatus::truncated);
  ASSERT_EQ(message.scalars().size(), 1u);
  EXPECT_EQ(message.scalars()[0].i64(), 1);
}

TEST(Decoding, DiscardingUnknownFieldsDropsThem) {
  const auto decoded = Qvtest_Holder::fromBytes(bytesFromHex("A0 06 05 18 01"), DecodeOptions{100, true});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->unknownFields(), "");
  EXPECT_EQ(decoded->type(), Qvtest_Holder::TypeEnum::typeA);
}

TEST(Decoding, MergingIntoAValueKeepsWhatItHeld) {
  Qvtest_Scalars message;
  message.setText("kept");
  ASSERT_EQ(message.decode(bytesFromHex("08 05")), DecodeStatus::ok);
  EXPECT_EQ(message.text(), "kept");
  EXPECT_EQ(message.i64(), 5);
}

TEST(Decoding, AFailureTakesBackTheUnknownFieldsOfEveryMessageItWasReading) {
  // Unknown field 100 in the holder and in its sub-message, then a text cut short.
  Qvtest_Holder holder;
  EXPECT_EQ(holder.decode(bytesFromHex("A0 06 05 0A 05 A0 06 07 72 05")), DecodeStatus::truncated);
  EXPECT_EQ(holder.unknownFields(), "");
  EXPECT_FALSE(holder.hasScalars());

  // A merge keeps what the value held before, and only that.
  holder.setUnknownFields(bytesFromHex("A0 06 01"));
  holder.mutableScalars().setUnknownFields(bytesFromHex("A0 06 02"));
  EXPECT_EQ(holder.decode(bytesFromHex("A0 06 05 0A 05 A0 06 07 72 05")), DecodeStatus::truncated);
  EXPECT_EQ(hexOf(holder.unknownFields()), "A0 06 01");
  EXPECT_EQ(hexOf(holder.scalars().unknownFields()), "A0 06 02");

  // A completed element keeps its own.
  Qvtest_Repeated list;
  EXPECT_EQ(list.decode(bytesFromHex("A0 06 05 5A 03 A0 06 07 5A 02 72 01")), DecodeStatus::truncated);
  ASSERT_EQ(list.scalars().size(), 1u);
  EXPECT_EQ(hexOf(list.scalars()[0].unknownFields()), "A0 06 07");
  EXPECT_EQ(list.unknownFields(), "");
}

TEST(Decoding, InputLongerThanTheLimitIsRefusedBeforeReading) {
  const std::string bytes = bytesFromHex("08 01 10 02");
  DecodeOptions options;
  options.maximumInputBytes = bytes.size();
  EXPECT_TRUE(Qvtest_Scalars::fromBytes(bytes, options).has_value());
  options.maximumInputBytes = bytes.size() - 1;
  Qvtest_Scalars untouched;
  EXPECT_EQ(untouched.decode(bytes, options), DecodeStatus::inputTooLarge);
  EXPECT_EQ(untouched, Qvtest_Scalars());
}

// Every kind of heap block that decoding makes is paid from the memory
// budget: with none at all, only values that live inside their messages read.
TEST(Decoding, EveryBlockDecodingMakesIsPaidFromTheMemoryBudget) {
  struct Case {
    const char* name;
    const protobuf::MessageTypeInfo& type;
    std::string hex;
    bool makesABlock;
  };
  const std::string sixteen = "10 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61";
  const std::vector<Case> cases = {
      {"scalars", Qvtest_Scalars::typeInfo(), "08 01 61 00 00 00 00 00 00 00 00 68 01", false},
      {"short text", Qvtest_Scalars::typeInfo(), "72 01 61", false},
      {"enumeration", Qvtest_Holder::typeInfo(), "18 01", false},
      {"long text", Qvtest_Scalars::typeInfo(), "72 " + sixteen, true},
      {"long bytes", Qvtest_Scalars::typeInfo(), "7A " + sixteen, true},
      {"list of texts", Qvtest_Repeated::typeInfo(), "42 01 61", true},
      {"packed list", Qvtest_Repeated::typeInfo(), "0A 01 01", true},
      {"list of messages", Qvtest_Repeated::typeInfo(), "5A 00", true},
      {"sub-message", Qvtest_Holder::typeInfo(), "0A 00", true},
      {"oneof message member", Qvtest_Holder::typeInfo(), "3A 00", true},
      {"storage object", Qvtest_Big::typeInfo(), "10 01", true},
      {"short unknown field", Qvtest_Scalars::typeInfo(), "A0 06 05", false},
      {"long unknown field", Qvtest_Scalars::typeInfo(), "A2 06 " + sixteen, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = bytesFromHex(c.hex);
    DecodeOptions options;
    options.memoryBudget = 0;
    protobuf::AnyMessage message(c.type);
    EXPECT_EQ(message.decode(bytes, options), c.makesABlock ? DecodeStatus::memoryBudgetExceeded : DecodeStatus::ok);
    EXPECT_EQ(protobuf::AnyMessage(c.type).decode(bytes), DecodeStatus::ok);
  }
}

// Text longer than a block of the check-while-copying path, in a string field
// and in a list of strings: decoded exactly; refused when a sequence of it is
// ill-formed (at its start, cut by a block boundary, in its last bytes),
// leaving the field as it was; charged to the memory budget, yet reported as
// not UTF-8 when it is not, whatever the budget.
TEST(Decoding, LongTextIsCheckedWhileItIsCopied) {
  constexpr size_t kBlock = protobuf::kUTF8CopyBlock;
  const size_t length = 2 * kBlock + 5;
  auto record = [](const char* tag, const std::string& text) {
    std::string bytes = bytesFromHex(tag);
    for (size_t n = text.size(); n != 0; n >>= 7) bytes += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
    return bytes + text;
  };
  std::string good(length, 'a');
  good.replace(kBlock - 1, 3, "\xE2\x82\xAC");  // a letter cut by the first boundary

  const auto single = Qvtest_Scalars::fromBytes(record("72", good));
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->text(), good);
  const auto list = Qvtest_Repeated::fromBytes(record("42", good) + record("42", good));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->text(), (std::vector<std::string>{good, good}));

  DecodeOptions tight;
  tight.memoryBudget = length;  // less than the text's block
  EXPECT_EQ(Qvtest_Scalars().decode(record("72", good), tight), DecodeStatus::memoryBudgetExceeded);
  EXPECT_EQ(Qvtest_Repeated().decode(record("42", good), tight), DecodeStatus::memoryBudgetExceeded);

  struct Bad {
    const char* name;
    size_t at;
    const char* bytes;
  };
  const Bad bads[] = {{"first byte", 0, "\xFF"}, {"cut by a block boundary", kBlock - 1, "\xE2\x82" "a"},
                      {"last bytes", length - 2, "\xE2\x82"}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    std::string bad = good;
    bad.replace(b.at, std::strlen(b.bytes), b.bytes);
    Qvtest_Scalars message;
    message.setText("kept");
    EXPECT_EQ(message.decode(record("72", bad)), DecodeStatus::invalidUTF8);
    EXPECT_EQ(message.text(), "kept");
    EXPECT_EQ(message.decode(record("72", bad), tight), DecodeStatus::invalidUTF8);
    Qvtest_Repeated elements;
    EXPECT_EQ(elements.decode(record("42", good) + record("42", bad)), DecodeStatus::invalidUTF8);
    EXPECT_EQ(elements.text(), std::vector<std::string>{good});
    EXPECT_EQ(Qvtest_Repeated().decode(record("42", bad), tight), DecodeStatus::invalidUTF8);
  }
}

// The budget counts what decoding holds: records that merge into one
// sub-message (a singular field, the selected oneof member, a storage
// message's own storage) make one block, charged once; records that each
// make a value (list elements) are each charged.
TEST(Decoding, MemoryBudgetChargesWhatIsHeldNotEachRecord) {
  struct Case {
    const char* name;
    const protobuf::MessageTypeInfo& type;
    const char* record;
    bool eachRecordIsHeld;
  };
  const Case cases[] = {
      {"sub-message merged", Qvtest_Holder::typeInfo(), "0A 02 08 01", false},
      {"oneof member merged", Qvtest_Holder::typeInfo(), "3A 02 08 01", false},
      {"storage sub-message merged", Qvtest_Big::typeInfo(), "8A 01 02 10 01", false},
      {"list elements", Qvtest_Holder::typeInfo(), "32 02 10 01", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += bytesFromHex(c.record);
    // Room for a hundred values of the largest type the records make.
    DecodeOptions options;
    options.memoryBudget = 100 * (sizeof(Qvtest_Big) + sizeof(Qvtest_Scalars) + 2 * protobuf::kHeapBlockOverhead);
    protobuf::AnyMessage message(c.type);
    EXPECT_EQ(message.decode(bytes, options), c.eachRecordIsHeld ? DecodeStatus::memoryBudgetExceeded : DecodeStatus::ok);
  }
}

TEST(Decoding, MemoryBudgetBoundsWhatManySmallRecordsGrowInto) {
  // Ten thousand empty elements: two bytes each on the wire, a whole message
  // each in memory.
  std::string bytes;
  for (int i = 0; i < 10'000; ++i) bytes += bytesFromHex("5A 00");
  DecodeOptions options;
  options.memoryBudget = 2 * 10'000 * sizeof(Qvtest_Scalars);
  EXPECT_TRUE(Qvtest_Repeated::fromBytes(bytes, options).has_value());
  options.memoryBudget = 10'000 * sizeof(Qvtest_Scalars) / 2;
  Qvtest_Repeated refused;
  EXPECT_EQ(refused.decode(bytes, options), DecodeStatus::memoryBudgetExceeded);
  // The list was refused before it was made.
  EXPECT_EQ(refused.scalars().capacity(), 0u);
}

}  // namespace
}  // namespace QuorvelAds
