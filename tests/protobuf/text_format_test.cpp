// Text rendering and debug descriptions.
#include <gtest/gtest.h>

#include <limits>

#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using testing::bytesFromHex;

// The fields are set in another order than they print: output follows field numbers. The largest
// u64 prints unsigned, and NaN prints as nan. Quotes and newlines are escaped while é stays as
// UTF-8, bytes print as octal escapes, and the undeclared enum number -7 prints as a number.
TEST(TextFormat, ScalarsInFieldNumberOrderUnderTheirProtoNames) {
  Qvtest_Scalars message;
  message.setText("say \"hi\"\n\u00e9");
  message.setI32(-3);
  message.setI64(1);
  message.setU64(18446744073709551615ull);
  message.setDbl(0.1);
  message.setFlt(std::numeric_limits<float>::quiet_NaN());
  message.setFlag(true);
  message.setData(std::string("\x01\xFF", 2));
  message.setSparse(protobuf::enumFromNumber<Qvtest_Sparse>(-7));
  EXPECT_EQ(message.textFormatString(),
            "i64: 1\n"
            "u64: 18446744073709551615\n"
            "i32: -3\n"
            "flt: nan\n"
            "dbl: 0.1\n"
            "flag: true\n"
            "text: \"say \\\"hi\\\"\\n\u00e9\"\n"
            "data: \"\\001\\377\"\n"
            "sparse: -7\n");
}

// A present but empty sub-message still prints an empty block, and a oneof string set to "" still
// prints because it is set. Nesting indents by two spaces per level, and declared enum values
// print by name.
TEST(TextFormat, NestedBlocksListsAndOneofs) {
  Qvtest_Holder message;
  message.mutableScalars();
  message.mutableData().setValue(2);
  message.setType(Qvtest_Holder::TypeEnum::typeA);
  message.setName("");
  message.mutableChild().mutableScalars().setSparse(Qvtest_Sparse::twenty);
  EXPECT_EQ(message.textFormatString(),
            "scalars {\n"
            "}\n"
            "data {\n"
            "  value: 2\n"
            "}\n"
            "type: TYPE_A\n"
            "name: \"\"\n"
            "child {\n"
            "  scalars {\n"
            "    sparse: TWENTY\n"
            "  }\n"
            "}\n");
}

// Integer and enum lists print bracketed on one line, while string lists repeat the field once per
// element. The undeclared enum 9 inside a list prints as a number.
TEST(TextFormat, PackedListsOnOneLineOtherListsOnePerElement) {
  Qvtest_Repeated message;
  message.setI32({1, -2});
  message.setSparse({Qvtest_Sparse::two, protobuf::enumFromNumber<Qvtest_Sparse>(9)});
  message.setText({"a", "b"});
  EXPECT_EQ(message.textFormatString(),
            "i32: [1, -2]\n"
            "text: \"a\"\n"
            "text: \"b\"\n"
            "sparse: [TWO, 9]\n");
}

// Unknown records print under their field number in the order stored. Varints print as decimal,
// the two fixed widths as hex of their size, length-delimited data as a quoted string, and a group
// as a nested block.
TEST(TextFormat, UnknownFieldsByNumberAndWireType) {
  Qvtest_Scalars message;
  message.setI64(1);
  message.setUnknownFields(bytesFromHex("A0 06 05  A9 06 01 00 00 00 00 00 00 00  AD 06 02 00 00 00  B2 06 01 41  BB 06 08 07 BC 06"));
  EXPECT_EQ(message.textFormatString(),
            "i64: 1\n"
            "100: 5\n"
            "101: 0x0000000000000001\n"
            "101: 0x00000002\n"
            "102: \"A\"\n"
            "103 {\n"
            "  1: 7\n"
            "}\n");
}

// TextOptions{false} leaves unknown fields out at every depth, inside the sub-message as well as
// at the top.
TEST(TextFormat, UnknownFieldsCanBeLeftOut) {
  Qvtest_Holder message;
  message.mutableScalars().setUnknownFields(bytesFromHex("A0 06 05"));
  message.setUnknownFields(bytesFromHex("A0 06 06"));
  EXPECT_EQ(message.textFormatString(protobuf::TextOptions{false}), "scalars {\n}\n");
  EXPECT_EQ(message.textFormatString(), "scalars {\n  100: 5\n}\n100: 6\n");
}

// A description starts with the type name, qualified by module and by enclosing message, then a
// colon and a newline, then the text format; a default message has nothing after the newline.
TEST(DebugDescription, IsTheModuleQualifiedNameThenTheText) {
  EXPECT_EQ(Qvtest_Scalars().debugDescription(), "QuorvelAds.Qvtest_Scalars:\n");
  Qvtest_Holder::DataMessage data;
  data.setValue(-1);
  EXPECT_EQ(data.debugDescription(), "QuorvelAds.Qvtest_Holder.DataMessage:\nvalue: -1\n");
}

}  // namespace
}  // namespace QuorvelAds
