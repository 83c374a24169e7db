// The App Store product parameters of an ad, and the integer readings they
// rest on.
#include "QuorvelAds/services/StoreProductParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/services/AppStoreIdentifiers.h"
#include "QuorvelAds/services/IntegerConversion.h"
#include "support/TestEnvironment.h"
#include "units/SKAdNetworkRecords.h"

namespace QuorvelAds {
namespace {

using testing::completeRecord;
using testing::fidelityEntry;
using testing::kClickThroughNonce;
using testing::kRecordNonce;
using testing::TestEnvironment;

constexpr std::int64_t kItemID = 3'000'000'000;

// Only for texts that parse as a UUID: the result of UUID::parse is dereferenced with no check.
UUID uuid(const char* text) { return *UUID::parse(text); }

// The parameters of completeRecord(), whose click-through entry gives nonce,
// timestamp and signature, up to the given feature level's keys.
DynamicValue::Dictionary completeParameters(bool withSourceAndVersion) {
  // The value kinds are part of what the test compares: the item is an int64 because 3,000,000,000
  // is past the int32 maximum of 2,147,483,647, while the campaign is an int32. The timestamp
  // ending in 200, the nonce and the signature are the click-through entry's; the record's own
  // timestamp ends in 000.
  DynamicValue::Dictionary parameters{
      {"id", kItemID},
      {"adNetworkId", "k2m8tq4xpn.skadnetwork"},
      {"adNetworkCampaignId", std::int32_t{42}},
      {"adNetworkImpressionTimestamp", std::int64_t{1'700'000'000'200}},
      {"adNetworkNonce", uuid(kClickThroughNonce)},
      {"adNetworkAttributionSignature", "click-signature"},
  };
  // These two keys appear only from feature level 14.0 on. The cases at 11.3 and 13.7 expect the
  // dictionary without them, and the case at 14.0 expects it with them.
  if (withSourceAndVersion) {
    parameters.set("adNetworkSourceAppStoreIdentifier", std::int64_t{3'000'000'001});
    parameters.set("adNetworkPayloadVersion", "4.0");
  }
  return parameters;
}

// This is the result when none of the attribution data is used: at feature level 11.2, or for an
// all-default record.
const DynamicValue::Dictionary kItemOnly{{"id", kItemID}};

// Each case applies `change` to completeRecord(). An empty `expected` means storeProductParameters
// must give no dictionary at all. Cases that leave `featureLevel` unset run at the newest level.
struct ParametersCase {
  std::string name;
  std::function<void(Tolvar_SKAdNetwork&)> change;
  std::optional<DynamicValue::Dictionary> expected;
  OperatingSystemVersion featureLevel = FeatureLevel::kNewest;
};

// googletest uses this overload to print a parameter, so a failing case shows its name instead of
// raw bytes.
void PrintTo(const ParametersCase& parametersCase, std::ostream* os) { *os << parametersCase.name; }

class StoreProductParametersTest : public ::testing::TestWithParam<ParametersCase> {
 protected:
  TestEnvironment env;
};

TEST_P(StoreProductParametersTest, HoldTheItemAndTheUsableAttributionData) {
  const ParametersCase& parametersCase = GetParam();
  // The level is set before the parameters are built, since it decides which keys appear.
  FeatureLevel::set(parametersCase.featureLevel);
  Tolvar_SKAdNetwork record = completeRecord();
  parametersCase.change(record);

  const std::optional<DynamicValue::Dictionary> parameters = storeProductParameters(kItemID, record);
  // Asserting here stops the test before the dereference below when only one side has a
  // dictionary.
  ASSERT_EQ(parameters.has_value(), parametersCase.expected.has_value());
  // Kinds count: an int32 is not an int64 (the descriptions cannot tell).
  if (parameters) {
    EXPECT_TRUE(*parameters == *parametersCase.expected)
        << DynamicValue(*parameters).debugDescription() << "\n"
        << DynamicValue(*parametersCase.expected).debugDescription();
  }
}

// With this no-op change, the feature level is the only thing that varies between the first four
// cases.
const auto kUnchanged = [](Tolvar_SKAdNetwork&) {};

INSTANTIATE_TEST_SUITE_P(
    Records, StoreProductParametersTest,
    ::testing::Values(
        ParametersCase{"feature level 11.2: the item only", kUnchanged, kItemOnly, {11, 2, 0}},
        ParametersCase{"feature level 11.3: no source, no version", kUnchanged, completeParameters(false), {11, 3, 0}},
        ParametersCase{"feature level 13.7: no source, no version", kUnchanged, completeParameters(false), {13, 7, 0}},
        ParametersCase{"feature level 14.0: everything", kUnchanged, completeParameters(true), {14, 0, 0}},
        ParametersCase{"all-default record: the item only",
                       [](Tolvar_SKAdNetwork& r) { r = Tolvar_SKAdNetwork(); }, kItemOnly},
        ParametersCase{"no click-through entry: the record's own values",
                       [](Tolvar_SKAdNetwork& r) {
                         // Neither entry has fidelity 1, so there is no click-through entry, even
                         // though both carry the click-through nonce. All three values then fall
                         // back to the record: its timestamp ending in 000, its nonce and its
                         // signature.
                         r.setFidelities({fidelityEntry(0, kClickThroughNonce, "1", "view"),
                                          fidelityEntry(2, kClickThroughNonce, "2", "other")});
                       },
                       [] {
                         DynamicValue::Dictionary expected = completeParameters(true);
                         expected.set("adNetworkImpressionTimestamp", std::int64_t{1'700'000'000'000});
                         expected.set("adNetworkNonce", uuid(kRecordNonce));
                         expected.set("adNetworkAttributionSignature", "record-signature");
                         return expected;
                       }()},
        // All three come from the entry, even an empty one.
        ParametersCase{"click-through entry with an empty signature",
                       [](Tolvar_SKAdNetwork& r) {
                         // The timestamp text "1700000000200" reads as the int64 1,700,000,000,200
                         // that completeParameters expects, so only the signature differs from it.
                         r.setFidelities({fidelityEntry(1, kClickThroughNonce, "1700000000200", "")});
                       },
                       [] {
                         DynamicValue::Dictionary expected = completeParameters(true);
                         expected.set("adNetworkAttributionSignature", "");
                         return expected;
                       }()},
        ParametersCase{"click-through entry with an empty timestamp: invalid",
                       [](Tolvar_SKAdNetwork& r) {
                         // An empty timestamp fails the decimal reading. The whole result is then
                         // nothing; the record's own timestamp is not used in its place.
                         r.setFidelities({fidelityEntry(1, kClickThroughNonce, "", "click-signature")});
                       },
                       std::nullopt},
        ParametersCase{"nonce not a UUID: invalid",
                       [](Tolvar_SKAdNetwork& r) {
                         // A nonce that does not parse as a UUID also leaves no dictionary.
                         r.setFidelities({fidelityEntry(1, "not-a-uuid", "1700000000200", "click-signature")});
                       },
                       std::nullopt},
        ParametersCase{"campaign with letters: invalid", [](Tolvar_SKAdNetwork& r) { r.setCampaign("4x2"); },
                       std::nullopt},
        ParametersCase{"campaign beyond 32 bits: invalid",
                       [](Tolvar_SKAdNetwork& r) { r.setCampaign("2147483648"); }, std::nullopt},
        ParametersCase{"negative source: invalid", [](Tolvar_SKAdNetwork& r) { r.setSource("-1"); }, std::nullopt},
        ParametersCase{"empty source: invalid, also before 14.0", [](Tolvar_SKAdNetwork& r) { r.setSource(""); },
                       std::nullopt, {11, 3, 0}}));

// Only an optional sign followed by digits is accepted, and leading zeros are allowed.
// "2147483648" is one past the int32 maximum, so it gives nothing rather than wrapping.
TEST(IntegerConversionTest, DecimalTextsAreASignAndDigitsOnly) {
  EXPECT_EQ(decimalInt32("42"), 42);
  EXPECT_EQ(decimalInt32("+42"), 42);
  EXPECT_EQ(decimalInt32("-42"), -42);
  EXPECT_EQ(decimalInt32("007"), 7);
  EXPECT_EQ(decimalInt32("2147483647"), 2147483647);
  EXPECT_EQ(decimalInt64("3000000000"), 3'000'000'000);
  for (const char* text : {"", "+", "-", "+-1", " 1", "1 ", "0x1F", "1.0", "1e3", "2147483648"}) {
    EXPECT_EQ(decimalInt32(text), std::nullopt) << text;
  }
  // This is 2^63, one past the int64 maximum.
  EXPECT_EQ(decimalInt64("9223372036854775808"), std::nullopt);
}

// A number counts when it is an integer of either width, or a double whose value is a whole number
// in range. So 7.0 gives 7, and 3e9 fits an int64 but not an int32.
TEST(IntegerConversionTest, DynamicNumbersCountWhenHeldExactly) {
  EXPECT_EQ(exactInt32(DynamicValue(std::int64_t{7})), 7);
  EXPECT_EQ(exactInt32(DynamicValue(7.0)), 7);
  EXPECT_EQ(exactInt64(DynamicValue(std::int32_t{-7})), -7);
  EXPECT_EQ(exactInt64(DynamicValue(3e9)), 3'000'000'000);
  // 2^63 is a whole number but one past the int64 maximum, so it is rejected along with fractions,
  // NaN and infinity. Booleans, strings and the empty value are rejected as well.
  const double huge = 0x1p63;
  for (const DynamicValue& value : {DynamicValue(7.5), DynamicValue(huge), DynamicValue(std::nan("")),
                                    DynamicValue(std::numeric_limits<double>::infinity()), DynamicValue(true),
                                    DynamicValue("7"), DynamicValue()}) {
    EXPECT_EQ(exactInt64(value), std::nullopt) << value.debugDescription();
  }
  EXPECT_EQ(exactInt32(DynamicValue(std::int64_t{3'000'000'000})), std::nullopt);
  EXPECT_EQ(exactInt32(DynamicValue(3e9)), std::nullopt);
}

// An advertised app's identifier must be above zero, so "0" and "" give nothing. A source app's
// identifier may be zero. The variants that read numbers accept a whole double such as 3e9 and
// reject a string such as "5".
TEST(AppStoreIdentifiersTest, AdvertisedAppsArePositiveSourceAppsNonNegative) {
  EXPECT_EQ(advertisedAppStoreIdentifier("3000000000"), 3'000'000'000);
  EXPECT_EQ(advertisedAppStoreIdentifier("0"), std::nullopt);
  EXPECT_EQ(advertisedAppStoreIdentifier(""), std::nullopt);
  EXPECT_EQ(advertisedAppStoreIdentifierFromNumber(DynamicValue(3e9)), 3'000'000'000);
  EXPECT_EQ(advertisedAppStoreIdentifierFromNumber(DynamicValue(std::int32_t{-1})), std::nullopt);
  EXPECT_EQ(sourceAppStoreIdentifier("0"), 0);
  EXPECT_EQ(sourceAppStoreIdentifier("-1"), std::nullopt);
  EXPECT_EQ(sourceAppStoreIdentifierFromNumber(DynamicValue(std::int64_t{0})), 0);
  EXPECT_EQ(sourceAppStoreIdentifierFromNumber(DynamicValue("5")), std::nullopt);
}

}  // namespace
}  // namespace QuorvelAds
