// Enumerations of the wire schema whose declaration order, numbering or
// names are irregular.
#include <gtest/gtest.h>

#include <vector>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"

namespace QuorvelAds {
namespace {

using namespace protobuf;

// Lists each case's wire number in the order enumAllCases gives, which these tests treat as
// declaration order.
template <class E>
std::vector<int32_t> numbersInDeclarationOrder() {
  std::vector<int32_t> numbers;
  for (const E value : enumAllCases<E>()) numbers.push_back(enumNumber(value));
  return numbers;
}

TEST(WireEnumerations, DeclarationOrderAgainstNumbers) {
  EXPECT_EQ(numbersInDeclarationOrder<Tolvar_Mediator>(), (std::vector<int32_t>{0, 1, 2, 34, 35}));
  // Declaration order and numbers differ here, so a position cannot stand in for a number:
  // position 3 holds number 1.
  EXPECT_EQ(numbersInDeclarationOrder<Tolvar_SDKMetricType>(), (std::vector<int32_t>{0, 5, 4, 1, 6, 3, 7, 2}));
  EXPECT_EQ(numbersInDeclarationOrder<Tolvar_NoFillReason>(),
            (std::vector<int32_t>{0, 1, 2, 19, 3, 4, 6, 12, 13, 14, 15, 16, 17, 18, 20, 21,
                                  28, 30, 31, 22, 23, 24, 25, 26, 27, 29, 5, 7, 8, 9, 10, 11}));
  // Numbers 2 and 3 are not declared for this enumeration, so the number 2 later has no position.
  EXPECT_EQ(numbersInDeclarationOrder<Rtb_DeviceType>(), (std::vector<int32_t>{0, 1, 4, 5}));
  EXPECT_EQ(numbersInDeclarationOrder<Tolvar_TwirpError::Reason>(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

  const auto reasons = enumAllCases<Tolvar_SDKError::Reason>();
  // Position 13 holds number 34, the same case the table below finds by its number.
  ASSERT_EQ(reasons.size(), 66u);
  EXPECT_EQ(reasons.front(), Tolvar_SDKError::Reason::unknownErrorReason);
  EXPECT_EQ(reasons.back(), Tolvar_SDKError::Reason::deprecatedUserAgentFetchIncomplete);
  EXPECT_EQ(enumNumber(reasons[13]), 34);

  EXPECT_EQ(enumAllCases<Rtb_NoBidReason>().size(), 334u);
}

// One row of the position and display table, for an enumeration of any type.
struct Row {
  // Each row holds the value computed from the enumeration next to the expected one. A position of
  // nullopt means the number has no declared case.
  const char* what;
  std::optional<size_t> position;
  std::string display;
  std::optional<size_t> expectedPosition;
  std::string expectedDisplay;
};

template <class E>
Row row(const char* what, E value, std::optional<size_t> expectedPosition, std::string expectedDisplay) {
  // Position and display text are computed when the row is built, so rows of different enumeration
  // types fit in one array.
  return {what, enumPosition(value), enumDisplayText(value), expectedPosition, std::move(expectedDisplay)};
}

// Undeclared numbers, negative ones included, have no position and display as UNRECOGNIZED with
// the number; -1 is declared for the no-bid reasons and sits at position 1.
TEST(WireEnumerations, PositionsAndDisplayTexts) {
  const Row rows[] = {
      row("mediator 34", enumFromNumber<Tolvar_Mediator>(34), 3, "ifunny"),
      row("reason 34", enumFromNumber<Tolvar_SDKError::Reason>(34), 13, "adResponseNoFill"),
      row("reason 30", enumFromNumber<Tolvar_SDKError::Reason>(30), std::nullopt, "UNRECOGNIZED(30)"),
      row("reason 0", enumFromNumber<Tolvar_SDKError::Reason>(0), 0, "unknownErrorReason"),
      row("metric 1", enumFromNumber<Tolvar_SDKMetricType>(1), 3, "adShowToDisplayDurationMs"),
      row("no fill 19", enumFromNumber<Tolvar_NoFillReason>(19), 3, "backendRequestError"),
      row("no fill 45", enumFromNumber<Tolvar_NoFillReason>(45), std::nullopt, "UNRECOGNIZED(45)"),
      row("no fill -1", enumFromNumber<Tolvar_NoFillReason>(-1), std::nullopt, "UNRECOGNIZED(-1)"),
      row("no bid -1", enumFromNumber<Rtb_NoBidReason>(-1), 1, "ok"),
      row("no bid 214", enumFromNumber<Rtb_NoBidReason>(214), 2, "httpRequestError"),
      row("device type 2", enumFromNumber<Rtb_DeviceType>(2), std::nullopt, "UNRECOGNIZED(2)"),
      row("device type 4", enumFromNumber<Rtb_DeviceType>(4), 2, "phone"),
      row("logical size 3", enumFromNumber<Rtb_LogicalSize>(3), 3, "l480X320"),
      row("connection 4", enumFromNumber<Rtb_ConnectionType>(4), 4, "cellular2G"),
      row("creative type 2", enumFromNumber<Tolvar_PublisherCreativeType>(2), 2, "htmlVideo"),
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.position, r.expectedPosition) << r.what;
    EXPECT_EQ(r.display, r.expectedDisplay) << r.what;
  }
  // enumFromPosition inverts enumPosition: position 3 of the metric types gives the case whose
  // number is 1.
  EXPECT_EQ(enumFromPosition<Tolvar_SDKMetricType>(3), Tolvar_SDKMetricType::adShowToDisplayDurationMs);
  EXPECT_EQ(enumFromPosition<Tolvar_Mediator>(4), Tolvar_Mediator::vevorov);
  // The proto name keeps the schema's spelling, while the display text of the same case is
  // l480X320.
  EXPECT_EQ(enumProtoName(Rtb_LogicalSize::l480X320), "L480x320");
  EXPECT_EQ(enumProtoName(Tessival_Platform::ios), "IOS");
}

TEST(WireEnumerations, UnrecognisedValuesEqualDeclaredOnesOfTheSameNumber) {
  Tolvar_SDKError declared;
  declared.setReason(Tolvar_SDKError::Reason::adResponseNoFill);
  Tolvar_SDKError fromNumber;
  fromNumber.setReason(enumFromNumber<Tolvar_SDKError::Reason>(34));
  // A value made from number 34 must compare equal to the declared case of that number, and equal
  // values must also hash alike, as hashed containers require.
  EXPECT_EQ(declared, fromNumber);
  EXPECT_EQ(declared.hashValue(), fromNumber.hashValue());
}

}  // namespace
}  // namespace QuorvelAds
