// Binary encoding of every field kind: the bytes, the order by field number,
// defaults left out, and the size pass agreeing with the write pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "QuorvelAds/platform/protobuf/varint_writer.h"
#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using testing::bytesFromHex;
using testing::hexOf;

// One parameter row: a name that PrintTo shows in failure output, a setter run on a fresh message,
// and the expected wire bytes as spaced hex, where an empty string means the message must encode
// to nothing at all.
struct ScalarCase {
  const char* name;
  std::function<void(Qvtest_Scalars&)> fill;
  const char* hex;
  friend void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.name; }
};

class ScalarEncoding : public ::testing::TestWithParam<ScalarCase> {};

// Each case is checked three ways: the exact bytes, the size pass (encodedSize) against the bytes
// the write pass produced, and a decode that must re-encode to the same bytes.
TEST_P(ScalarEncoding, WritesTheFieldAndReadsItBack) {
  Qvtest_Scalars message;
  GetParam().fill(message);
  const std::string bytes = message.serializedBytes();
  // The expected hex goes through bytesFromHex and back, so both sides are printed in one form and
  // a mismatch shows byte by byte.
  EXPECT_EQ(hexOf(bytes), hexOf(bytesFromHex(GetParam().hex)));
  EXPECT_EQ(message.encodedSize(), bytes.size());
  const auto decoded = Qvtest_Scalars::fromBytes(bytes);
  ASSERT_TRUE(decoded.has_value());
  // Comparing re-encoded bytes also covers the unknown-field and undeclared-enum rows, whose
  // values must survive the decode unchanged.
  EXPECT_EQ(decoded->serializedBytes(), bytes);
}

// A key is the field number shifted left by three, OR'd with the wire type. For example, "uint32"
// is field 4 as a varint, giving 0x20, and 300 splits into the low seven bits 0x2C, written with
// the continuation bit as 0xAC, then 0x02. A negative int32 or enum is sign-extended to 64 bits,
// so it needs ten bytes. Zigzag maps -1 to 1 and -2 to 3. Field 16's key is 128, which takes two
// bytes (80 01). Negative zero writes nothing, but NaN is written.
const ScalarCase kScalarCases[] = {
    {"int32_negative_takes_ten_bytes", [](auto& m) { m.setI32(-1); }, "18 FF FF FF FF FF FF FF FF FF 01"},
    {"int64", [](auto& m) { m.setI64(1); }, "08 01"},
    {"uint32", [](auto& m) { m.setU32(300); }, "20 AC 02"},
    {"uint64_top_bit", [](auto& m) { m.setU64(uint64_t{1} << 63); }, "10 80 80 80 80 80 80 80 80 80 01"},
    {"sint32_zigzag", [](auto& m) { m.setS32(-1); }, "28 01"},
    {"sint64_zigzag", [](auto& m) { m.setS64(-2); }, "30 03"},
    {"fixed32", [](auto& m) { m.setF32(1); }, "3D 01 00 00 00"},
    {"fixed64", [](auto& m) { m.setF64(1); }, "41 01 00 00 00 00 00 00 00"},
    {"sfixed32", [](auto& m) { m.setSf32(-1); }, "4D FF FF FF FF"},
    {"sfixed64", [](auto& m) { m.setSf64(-1); }, "51 FF FF FF FF FF FF FF FF"},
    {"float", [](auto& m) { m.setFlt(1.5f); }, "5D 00 00 C0 3F"},
    {"double", [](auto& m) { m.setDbl(1.5); }, "61 00 00 00 00 00 00 F8 3F"},
    {"double_nan_is_written", [](auto& m) { m.setDbl(std::numeric_limits<double>::quiet_NaN()); },
     "61 00 00 00 00 00 00 F8 7F"},
    {"double_negative_zero_is_not", [](auto& m) { m.setDbl(-0.0); }, ""},
    {"float_negative_zero_is_not", [](auto& m) { m.setFlt(-0.0f); }, ""},
    {"bool", [](auto& m) { m.setFlag(true); }, "68 01"},
    {"string", [](auto& m) { m.setText("ab"); }, "72 02 61 62"},
    {"bytes_with_zero", [](auto& m) { m.setData(std::string("\0\xFF", 2)); }, "7A 02 00 FF"},
    {"enum_negative_takes_ten_bytes", [](auto& m) { m.setSparse(Qvtest_Sparse::minusOne); },
     "80 01 FF FF FF FF FF FF FF FF FF 01"},
    {"enum_undeclared_number", [](auto& m) { m.setSparse(protobuf::enumFromNumber<Qvtest_Sparse>(7)); }, "80 01 07"},
    {"fields_by_number_not_declaration", [](auto& m) { m.setI32(1); m.setI64(1); }, "08 01 18 01"},
    {"unknown_fields_last",
     [](auto& m) {
       // The unknown bytes are set first, yet the expected output has field 15's record (7A 01 78)
       // before them: unknown bytes are appended verbatim after every known field.
       m.setUnknownFields(bytesFromHex("A0 06 05"));
       m.setData("x");
     },
     "7A 01 78 A0 06 05"},
    {"defaults_write_nothing", [](auto& m) { m.setI32(0); m.setText(""); m.setFlag(false); }, ""},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ScalarEncoding, ::testing::ValuesIn(kScalarCases), testing::CaseName());

// Same shape as ScalarCase, for the message whose fields are all repeated.
struct RepeatedCase {
  const char* name;
  std::function<void(Qvtest_Repeated&)> fill;
  const char* hex;
  friend void PrintTo(const RepeatedCase& c, std::ostream* os) { *os << c.name; }
};

class RepeatedEncoding : public ::testing::TestWithParam<RepeatedCase> {};

// Here the decoded message is compared with the original as a whole, so element order and elements
// equal to a default (false, empty) must survive.
TEST_P(RepeatedEncoding, PacksNumbersAndWritesOtherElementsOneByOne) {
  Qvtest_Repeated message;
  GetParam().fill(message);
  const std::string bytes = message.serializedBytes();
  EXPECT_EQ(hexOf(bytes), hexOf(bytesFromHex(GetParam().hex)));
  EXPECT_EQ(message.encodedSize(), bytes.size());
  EXPECT_EQ(Qvtest_Repeated::fromBytes(bytes), message);
}

// Numeric kinds are packed into one length-delimited record. For example, field 1 {1, -1} gets key
// 0A and length 0B (11 = one byte for 1 plus ten for -1). Similarly {300, 1} has length 3 (two
// bytes plus one). Strings, bytes and messages get one record per element.
const RepeatedCase kRepeatedCases[] = {
    {"int32_packed_with_negative", [](auto& m) { m.setI32({1, -1}); }, "0A 0B 01 FF FF FF FF FF FF FF FF FF 01"},
    {"uint32_packed", [](auto& m) { m.setU32({300, 1}); }, "1A 03 AC 02 01"},
    {"sint64_packed", [](auto& m) { m.setS64({-1, 1}); }, "22 02 01 02"},
    {"fixed32_packed", [](auto& m) { m.setF32({1, 2}); }, "2A 08 01 00 00 00 02 00 00 00"},
    {"double_packed", [](auto& m) { m.setDbl({1.5}); }, "32 08 00 00 00 00 00 00 F8 3F"},
    {"bool_packed_keeps_false", [](auto& m) { m.setFlag({true, false}); }, "3A 02 01 00"},
    {"enum_packed", [](auto& m) { m.setSparse({Qvtest_Sparse::twenty, Qvtest_Sparse::minusOne}); },
     "52 0B 14 FF FF FF FF FF FF FF FF FF 01"},
    {"strings_one_record_each_empty_included", [](auto& m) { m.setText({"", "a"}); }, "42 00 42 01 61"},
    {"bytes_one_record_each", [](auto& m) { m.setData({std::string(1, '\0')}); }, "4A 01 00"},
    {"messages_empty_element_still_written",
     [](auto& m) {
       // A default element is still written, as its key and a zero length (5A 00), because a
       // repeated element is present by being in the list.
       m.mutableScalars().emplace_back();
       // emplace_back returns the new element, so it is filled in place; its body 08 02 gives the
       // length 02.
       m.mutableScalars().emplace_back().setI64(2);
     },
     "5A 00 5A 02 08 02"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, RepeatedEncoding, ::testing::ValuesIn(kRepeatedCases), testing::CaseName());

// Same shape as ScalarCase, for the message with sub-messages, wrappers and a oneof.
struct HolderCase {
  const char* name;
  std::function<void(Qvtest_Holder&)> fill;
  const char* hex;
  friend void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }
};

class PresenceEncoding : public ::testing::TestWithParam<HolderCase> {};

// Every case sets a field that is present but holds its type's default. The field must still be
// written, and the decoded message must differ from an empty one, or presence would be lost.
TEST_P(PresenceEncoding, PresentValuesAreWrittenEvenWhenEmpty) {
  Qvtest_Holder message;
  GetParam().fill(message);
  const std::string bytes = message.serializedBytes();
  EXPECT_EQ(hexOf(bytes), hexOf(bytesFromHex(GetParam().hex)));
  const auto decoded = Qvtest_Holder::fromBytes(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, message);
  EXPECT_NE(*decoded, Qvtest_Holder());
}

// A wrapper holding false or -0.0 is an empty sub-message (22 00, 2A 00), because its own value
// field is a default and writes nothing. A oneof double zero still writes its key 0x49 (field 9,
// fixed 64-bit) and eight zero bytes.
const HolderCase kHolderCases[] = {
    {"empty_sub_message", [](auto& m) { m.mutableScalars(); }, "0A 00"},
    {"wrapper_holding_false", [](auto& m) { m.mutableConsent().setValue(false); }, "22 00"},
    {"wrapper_holding_negative_zero", [](auto& m) { m.mutableRatio().setValue(-0.0); }, "2A 00"},
    {"oneof_int_holding_zero", [](auto& m) { m.setCount(0); }, "40 00"},
    {"oneof_string_holding_empty", [](auto& m) { m.setName(""); }, "52 00"},
    {"oneof_double_holding_zero", [](auto& m) { m.setRatioValue(0.0); }, "49 00 00 00 00 00 00 00 00"},
    {"oneof_message_holding_default", [](auto& m) { m.mutableDetail(); }, "3A 00"},
    {"oneof_member_between_fields",
     [](auto& m) {
       // The setters run in the order 10, 1, 12, but the output follows field numbers: 0A (field
       // 1), 52 (field 10, the oneof member) and 62 (field 12).
       m.setName("a");
       m.mutableScalars().setI64(1);
       m.setIdURL("u");
     },
     "0A 02 08 01 52 01 61 62 01 75"},
};

INSTANTIATE_TEST_SUITE_P(Fields, PresenceEncoding, ::testing::ValuesIn(kHolderCases), testing::CaseName());

// The storage message (Qvtest_Big) must also report a size of zero, so the size pass skips
// defaults just as the write pass does.
TEST(Encoding, DefaultValuesEncodeToNothing) {
  EXPECT_EQ(Qvtest_Scalars().serializedBytes(), "");
  EXPECT_EQ(Qvtest_Holder().serializedBytes(), "");
  EXPECT_EQ(Qvtest_Big().serializedBytes(), "");
  EXPECT_EQ(Qvtest_Big().encodedSize(), 0u);
}

TEST(Encoding, DeeplyNestedSizesMatchTheBytesWritten) {
  // Sizes of nested messages come from the size pass's table; a mismatch at
  // any depth would show as a wrong length prefix or a stopped process.
  Qvtest_Holder root;
  // A pointer walks down the chain: each mutableChild call creates the next level and returns it,
  // giving 40 levels.
  Qvtest_Holder* level = &root;
  for (int depth = 0; depth < 40; ++depth) {
    // Name lengths run 0, 7, ... 273, so some lengths fit a one-byte prefix and those from 133 on
    // (depth 19) need two.
    level->setName(std::string(static_cast<size_t>(depth * 7), 'x'));
    level->mutableItems().emplace_back().setValue(depth);
    // A 200-byte string makes every level's sub-message need a two-byte length prefix, at any
    // depth.
    level->mutableScalars().setText(std::string(200, 'y'));
    level = &level->mutableChild();
  }
  const std::string bytes = root.serializedBytes();
  EXPECT_EQ(root.encodedSize(), bytes.size());
  const auto decoded = Qvtest_Holder::fromBytes(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, root);
}

// Packed varints of every length from one to ten bytes, in every order of
// long and short neighbours and close to the payload's end, where the writer
// switches between writing a whole element at once and byte by byte; through
// the encoder, and through each way of spreading the bits this processor can
// run, each into a buffer of exactly the payload's size.
TEST(Encoding, PackedVarintsOfEveryLengthMatchAByteByByteEncoding) {
  std::vector<uint64_t> values;
  // Each value is all-ones of 0, 3, 6, ... 63 bits (22 values). Zero bits is taken apart because a
  // shift by 64 is undefined.
  for (int bits = 0; bits <= 64; bits += 3) values.push_back(bits == 0 ? 0 : (~uint64_t{0} >> (64 - bits)));
  // Rotating the list gives each value new neighbours and moves different lengths to the payload's
  // end.
  for (size_t rotation = 0; rotation < values.size(); ++rotation) {
    SCOPED_TRACE(rotation);
    std::vector<uint64_t> list(values.begin() + static_cast<ptrdiff_t>(rotation), values.end());
    list.insert(list.end(), values.begin(), values.begin() + static_cast<ptrdiff_t>(rotation));
    // Each rotation also drops rotation % 5 values from the end. For example, rotation 7 keeps 20
    // of the 22.
    list.resize(list.size() - rotation % 5);  // payloads of many lengths
    std::string payload;
    for (uint64_t v : list) {
      // This is the reference encoding: seven bits at a time, lowest first, with 0x80 on every
      // byte but the last.
      for (; v >= 0x80; v >>= 7) payload += static_cast<char>(static_cast<uint8_t>(v | 0x80));
      payload += static_cast<char>(v);
    }
    Qvtest_Repeated message;
    message.mutableI64().assign(list.begin(), list.end());
    const std::string bytes = message.serializedBytes();
    // Only field i64 is set, so the message is its key and length followed by the payload. The
    // payload must therefore be the tail.
    ASSERT_GE(bytes.size(), payload.size());
    EXPECT_EQ(hexOf(bytes.substr(bytes.size() - payload.size())), hexOf(payload));
    EXPECT_EQ(message.encodedSize(), bytes.size());
    const auto decoded = Qvtest_Repeated::fromBytes(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->i64(), message.i64());

    using Writer = uint8_t* (*)(uint8_t*, const uint64_t*, const uint64_t*, size_t);
    // Each writer takes a destination, an element range and the payload size, and returns the end
    // of what it wrote. The portable one is always tried.
    std::vector<Writer> writers = {&protobuf::varints::putPackedPortable<protobuf::FieldKind::uint64, uint64_t>};
#if defined(__x86_64__)
    // The bit-deposit writer needs BMI2, so it is added only when this processor reports that
    // extension.
    if (__builtin_cpu_supports("bmi2")) {
      writers.push_back(&protobuf::varints::putPackedWithBitDeposit<protobuf::FieldKind::uint64, uint64_t>);
    }
#endif
    for (const Writer write : writers) {
      // The buffer holds exactly the payload, so a writer must fill it to the end without writing
      // past it.
      std::vector<uint8_t> buffer(payload.size());
      const uint8_t* end = write(buffer.data(), list.data(), list.data() + list.size(), payload.size());
      EXPECT_EQ(end, buffer.data() + buffer.size());
      EXPECT_EQ(hexOf(std::string(buffer.begin(), buffer.end())), hexOf(payload));
    }
  }
}

// Field numbers above 15 need two-byte keys, as with 82 01 for field 16. The setters run out of
// order, but the output follows field numbers 2, 16, 17 and 18, with the nested field 17 holding
// its own field 1 (0A 01 6E).
TEST(Encoding, StorageMessageEncodesLikeAnyOther) {
  Qvtest_Big big;
  big.setF16("p");
  big.setF2(3);
  big.mutableNested().setF1("n");
  big.setPickText("t");
  EXPECT_EQ(hexOf(big.serializedBytes()), "10 03 82 01 01 70 8A 01 03 0A 01 6E 92 01 01 74");
}

}  // namespace
}  // namespace QuorvelAds
