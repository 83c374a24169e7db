/*
 * Checks the builders of the Tolvar_Error value reported to the ad server. makeSDKError fills the
 * sdkError branch of the one-of with a reason and a message. makeTwirpError fills the twirpError
 * branch with a method name, a reason and a message. Each built value goes through serializedBytes
 * and decode, and must come back equal to the original and carry no unknown fields.
 */
#include "QuorvelAds/core/ErrorValues.h"

#include <gtest/gtest.h>

namespace QuorvelAds {
namespace {

using Case = Tolvar_Error::OneOf_Error::Case;
using SDKReason = Tolvar_SDKError::Reason;
using TwirpReason = Tolvar_TwirpError::Reason;

// The value as the ad server receives it.
Tolvar_Error roundTrip(const Tolvar_Error& error) {
  // A decode that does not return ok records a failure but still returns what was decoded, so the
  // equality check after it also reports.
  Tolvar_Error decoded;
  EXPECT_EQ(decoded.decode(error.serializedBytes()), protobuf::DecodeStatus::ok);
  return decoded;
}

TEST(ErrorValuesTest, SDKErrorCarriesReasonAndMessage) {
  const Tolvar_Error error = makeSDKError(SDKReason::adResponseNoFill, "No ads returned");
  ASSERT_EQ(error.error().currentCase(), Case::sdkError);
  EXPECT_EQ(error.sdkError().reason(), SDKReason::adResponseNoFill);
  EXPECT_EQ(error.sdkError().message(), "No ads returned");
  EXPECT_TRUE(error.unknownFields().empty());
  EXPECT_EQ(roundTrip(error), error);

  // The one-of is chosen even when the SDK error holds only defaults.
  const Tolvar_Error empty = makeSDKError(SDKReason::unknownErrorReason, "");
  EXPECT_EQ(empty.error().currentCase(), Case::sdkError);
  EXPECT_EQ(empty.sdkError().message(), "");
  EXPECT_EQ(roundTrip(empty), empty);

  // A number the enumeration does not declare is kept.
  EXPECT_EQ(static_cast<int>(makeSDKError(static_cast<SDKReason>(9999), "x").sdkError().reason()), 9999);
}

TEST(ErrorValuesTest, TwirpErrorNamesItsMethod) {
  const Tolvar_Error error =
      makeTwirpError("RequestAds", TwirpReason::responseNon200StatusCode, "Received 403 HTTP response");
  ASSERT_EQ(error.error().currentCase(), Case::twirpError);
  EXPECT_EQ(error.twirpError().method(), "RequestAds");
  EXPECT_EQ(error.twirpError().reason(), TwirpReason::responseNon200StatusCode);
  EXPECT_EQ(error.twirpError().message(), "Received 403 HTTP response");
  EXPECT_TRUE(error.unknownFields().empty());
  EXPECT_EQ(roundTrip(error), error);
  // Only the method differs from the error above, so this proves that equality compares the method
  // name.
  EXPECT_NE(error, makeTwirpError("ReportError", TwirpReason::responseNon200StatusCode, "Received 403 HTTP response"));
}

}  // namespace
}  // namespace QuorvelAds
