// Open enumerations: positions against numbers, undeclared numbers, names.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/tolvar/wrappers.qv.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using namespace protobuf;

TEST(Enumerations, DeclarationOrderIsKeptApartFromNumbers) {
  // Qvtest_Sparse declares 0, -1, 20, 2.
  const auto cases = enumAllCases<Qvtest_Sparse>();
  // Four cases are declared, and positions 1 and 3 hold -1 and 2, so the position is not the
  // number.
  ASSERT_EQ(cases.size(), 4u);
  EXPECT_EQ(enumNumber(cases[1]), -1);
  EXPECT_EQ(enumNumber(cases[3]), 2);

  // A number to convert, with its expected position among the declared cases (none when
  // undeclared), proto name (empty when undeclared) and display text.
  struct Row {
    int64_t number;
    std::optional<size_t> position;
    std::string_view protoName;
    std::string display;
  };
  // Number 1 lies between declared numbers but is undeclared: its display falls back to
  // UNRECOGNIZED(n) and it has no position.
  const Row rows[] = {
      {0, 0, "SPARSE_UNKNOWN", "sparseUnknown"},
      {-1, 1, "MINUS_ONE", "minusOne"},
      {20, 2, "TWENTY", "twenty"},
      {2, 3, "TWO", "two"},
      {1, std::nullopt, "", "UNRECOGNIZED(1)"},
      {-3, std::nullopt, "", "UNRECOGNIZED(-3)"},
      {(int64_t{1} << 32) + 20, 2, "TWENTY", "twenty"},  // low 32 bits
  };
  for (const Row& row : rows) {
    const auto value = enumFromNumber<Qvtest_Sparse>(row.number);
    EXPECT_EQ(enumPosition(value), row.position) << row.number;
    EXPECT_EQ(enumProtoName(value), row.protoName) << row.number;
    EXPECT_EQ(enumDisplayText(value), row.display) << row.number;
    // Only declared values have a position, and converting that position back must give the same
    // value.
    if (row.position) {
      EXPECT_EQ(enumFromPosition<Qvtest_Sparse>(*row.position), value);
    }
  }
  EXPECT_EQ(enumDefault<Qvtest_Sparse>(), Qvtest_Sparse::sparseUnknown);
  EXPECT_EQ(enumFromProtoName<Qvtest_Sparse>("TWENTY"), Qvtest_Sparse::twenty);
  // The lookup is by proto name, so the display name "twenty" finds nothing.
  EXPECT_EQ(enumFromProtoName<Qvtest_Sparse>("twenty"), std::nullopt);
}

TEST(Enumerations, MessageTypeOfThePackagelessFile) {
  const auto cases = enumAllCases<MessageType>();
  // MessageType declares 33 cases, but its numbers reach 112 with gaps. For example, 14 is
  // undeclared, while 17 sits at position 14.
  ASSERT_EQ(cases.size(), 33u);
  EXPECT_EQ(cases.back(), MessageType::reservedProtobufPrefix);
  EXPECT_EQ(enumFromNumber<MessageType>(112), MessageType::reservedProtobufPrefix);
  EXPECT_EQ(enumFromNumber<MessageType>(17), MessageType::clickParams);
  EXPECT_FALSE(enumIsDeclared(enumFromNumber<MessageType>(14)));
  EXPECT_EQ(enumDisplayText(enumFromNumber<MessageType>(14)), "UNRECOGNIZED(14)");
  EXPECT_EQ(enumPosition(MessageType::clickParams), 14u);
  EXPECT_EQ(enumMemberName(MessageType::deviceIDAction), "deviceIDAction");
  // The trait's proto name carries no package prefix, because the declaring file has no package.
  EXPECT_EQ(EnumTraits<MessageType>::protoName, "MessageType");
  EXPECT_EQ(enumDefault<MessageType>(), MessageType::unknownProtoMessageType);
}

}  // namespace
}  // namespace QuorvelAds
