// The package-less wrapper messages.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/tolvar/wrappers.qv.h"
#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using testing::bytesFromHex;
using testing::hexOf;

// protoMessageName gives the bare type name with no package prefix. Empty's debugDescription still
// begins with "QuorvelAds." and ends in a colon and newline, even with no fields.
TEST(Wrappers, FullNamesAreBare) {
  EXPECT_EQ(Int32Value::protoMessageName(), "Int32Value");
  EXPECT_EQ(StringList::protoMessageName(), "StringList");
  EXPECT_EQ(Empty::protoMessageName(), "Empty");
  EXPECT_EQ(Empty().debugDescription(), "QuorvelAds.Empty:\n");
}

TEST(Wrappers, Encodings) {
  BoolValue falseValue;
  // A field holding its default is not written, so false serialises to no bytes at all.
  EXPECT_EQ(falseValue.serializedBytes(), "");
  DoubleValue negativeZero;
  negativeZero.setValue(-0.0);
  EXPECT_EQ(negativeZero.serializedBytes(), "");
  // Negative zero counts as the default here, so neither the binary form nor the text form writes
  // anything.
  EXPECT_EQ(negativeZero.textFormatString(), "");
  Int32Value minusOne;
  minusOne.setValue(-1);
  // A negative int32 is sign-extended to 64 bits before varint encoding. The result is tag 08
  // followed by ten varint bytes.
  EXPECT_EQ(hexOf(minusOne.serializedBytes()), "08 FF FF FF FF FF FF FF FF FF 01");
  StringList list;
  list.setValue({"a", "b"});
  // Each list entry is its own field-1 record: tag 0A, length 01, then the byte.
  EXPECT_EQ(hexOf(list.serializedBytes()), "0A 01 61 0A 01 62");
  EXPECT_EQ(StringList::fromBytes(list.serializedBytes())->value(), (std::vector<std::string>{"a", "b"}));
}

TEST(Wrappers, DecodingKeepsLowBitsAndUnknownFields) {
  // The varint decodes to 0xFFFFFFFF, and keeping the low 32 bits gives -1.
  EXPECT_EQ(Int32Value::fromBytes(bytesFromHex("08 FF FF FF FF 0F"))->value(), -1);
  // The varint decodes to 2^32 + 1, and truncating to 32 bits keeps 1.
  EXPECT_EQ(UInt32Value::fromBytes(bytesFromHex("08 81 80 80 80 10"))->value(), 1u);
  // A varint of 2 decodes as true.
  EXPECT_TRUE(BoolValue::fromBytes(bytesFromHex("08 02"))->value());
  const auto withUnknown = Int64Value::fromBytes(bytesFromHex("10 05 08 01"));
  ASSERT_TRUE(withUnknown.has_value());
  EXPECT_EQ(withUnknown->value(), 1);
  // The unknown field 2 (tag 10) is kept and written back after the known field.
  EXPECT_EQ(hexOf(withUnknown->serializedBytes()), "08 01 10 05");
  const auto empty = Empty::fromBytes(bytesFromHex("08 01 12 00"));
  ASSERT_TRUE(empty.has_value());
  // Empty keeps both records byte for byte as unknown fields.
  EXPECT_EQ(hexOf(empty->unknownFields()), "08 01 12 00");
}

TEST(Wrappers, APresentWrapperHoldingTheDefaultDiffersFromAnAbsentOne) {
  // Tag 22 is field 4, length-delimited, and 00 is a zero length. The wrapper is therefore present
  // but holds its default.
  const auto decoded = Qvtest_Holder::fromBytes(bytesFromHex("22 00"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->hasConsent());
  EXPECT_FALSE(decoded->consent().value());
  EXPECT_NE(*decoded, Qvtest_Holder());
  // Messages of different types compare unequal, even when both hold defaults.
  EXPECT_FALSE(BoolValue().isEqualTo(Int32Value()));
}

}  // namespace
}  // namespace QuorvelAds
