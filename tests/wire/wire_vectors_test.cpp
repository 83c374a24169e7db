// The ad-server wire messages against the byte vectors the ad server and the
// SDK agree on: each value encodes to its bytes, and the bytes decode to a
// value that writes them back unchanged.
#include <gtest/gtest.h>

#include <functional>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::AnyMessage;
using testing::bytesFromHex;
using testing::hexOf;

// name labels the case in test output through PrintTo, and make builds a new message on each call,
// so every test starts from untouched state.
struct VectorCase {
  const char* name;
  std::function<AnyMessage()> make;
  const char* hex;
  friend void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }
};

class WireVector : public ::testing::TestWithParam<VectorCase> {};

// The message must encode to the agreed bytes and predict their size. Decoding those bytes must
// succeed, write them back unchanged and compare equal to the original.
TEST_P(WireVector, EncodesToTheBytesAndDecodesBack) {
  const AnyMessage message = GetParam().make();
  const std::string expected = bytesFromHex(GetParam().hex);
  // The bytes are compared as hex, so a mismatch prints readable bytes.
  EXPECT_EQ(hexOf(message.serializedBytes()), hexOf(expected));
  // The size computed without encoding has to match the length of the bytes actually written.
  EXPECT_EQ(message.type().encodedSize(message.value()), expected.size());

  // Starts from an empty message of the same type, so the value comes from decoding and not from a
  // copy.
  AnyMessage decoded(message.type());
  // ASSERT, because the checks after it have nothing to compare once decoding fails.
  ASSERT_EQ(decoded.decode(expected), protobuf::DecodeStatus::ok);
  EXPECT_EQ(hexOf(decoded.serializedBytes()), hexOf(expected));
  EXPECT_TRUE(decoded == message);
}

// Wraps a filling function into a factory of type-erased messages. M must be named at the call,
// since a generic lambda gives nothing to deduce it from.
template <class M>
std::function<AnyMessage()> make(std::function<void(M&)> fill) {
  return [fill] {
    M message;
    fill(message);
    return AnyMessage(std::move(message));
  };
}

// The user record is always created and so always encoded, while the consent wrapper only exists
// when a value is given. This is what tells "32 02 22 00", an empty wrapper for false, from "32
// 00" for no consent.
Tolvar_SDKParameters userWithConsent(std::optional<bool> consent) {
  Tolvar_SDKParameters parameters;
  auto& user = parameters.mutableUser();
  if (consent) user.mutableConsentV2().setValue(*consent);
  return parameters;
}

// The table pins encodings that dropping default values would not give. An empty sub-message still
// writes its tag and a zero length, and a oneof member set to 0 is written. Negative int32 and
// enum values take ten bytes, and undeclared enum numbers are written as they are.
const VectorCase kVectors[] = {
    // Ad requests.
    {"batch_default", make<Tolvar_AdUnitBatch>([](auto&) {}), ""},
    {"batch_mediator_ifunny", make<Tolvar_AdUnitBatch>([](auto& m) { m.setMediator(Tolvar_Mediator::ifunny); }), "38 22"},
    {"batch_mediator_vevorov", make<Tolvar_AdUnitBatch>([](auto& m) { m.setMediator(Tolvar_Mediator::vevorov); }), "38 23"},
    {"batch_mediator_mopub", make<Tolvar_AdUnitBatch>([](auto& m) { m.setMediator(Tolvar_Mediator::mopub); }), "38 02"},
    {"batch_mediator_undeclared",
     make<Tolvar_AdUnitBatch>([](auto& m) { m.setMediator(protobuf::enumFromNumber<Tolvar_Mediator>(7)); }), "38 07"},
    {"batch_with_empty_parameters", make<Tolvar_AdUnitBatch>([](auto& m) { m.mutableSdkParameters(); }), "1A 00"},
    {"batch_full",
     make<Tolvar_AdUnitBatch>([](auto& m) {
       // Fields come out in field-number order: id, at, the empty parameters, the unit id, then
       // the five-byte slot size record, where 320 takes two varint bytes, C0 02.
       m.setId("ab");
       m.setAt(5);
       m.mutableSdkParameters();
       m.setAdUnitExternalIds({"u"});
       Tolvar_AdSlotSize size;
       size.setWidth(320);
       size.setHeight(50);
       m.setAdSlotSizes({size});
     }),
     "0A 02 61 62 10 05 1A 00 22 01 75 2A 05 08 C0 02 10 32"},
    {"slot_negative_width", make<Tolvar_AdSlotSize>([](auto& m) { m.setWidth(-1); }), "08 FF FF FF FF FF FF FF FF FF 01"},
    {"parameters_default", make<Tolvar_SDKParameters>([](auto&) {}), ""},
    {"consent_present_false", make<Tolvar_SDKParameters>([](auto& m) { m = userWithConsent(false); }), "32 02 22 00"},
    {"consent_present_true", make<Tolvar_SDKParameters>([](auto& m) { m = userWithConsent(true); }), "32 04 22 02 08 01"},
    {"consent_absent", make<Tolvar_SDKParameters>([](auto& m) { m = userWithConsent(std::nullopt); }), "32 00"},
    {"regs_gdpr_false", make<Tolvar_SDKParameters>([](auto& m) { m.mutableRegs(); }), "42 00"},
    {"regs_gdpr_true", make<Tolvar_SDKParameters>([](auto& m) { m.mutableRegs().setGdpr(true); }), "42 02 08 01"},
    {"bundle_before_api_key_by_number",
     make<Tolvar_SDKParameters>([](auto& m) {
       // Set in the order key, bundle, regs, but written by field number: bundle (tag 12, field
       // 2), regs (tag 42, field 8), then key (tag 52, field 10).
       m.setApiKey("k");
       m.setBundleID("b");
       m.mutableRegs();
     }),
     "12 01 62 42 00 52 01 6B"},
    {"skan_ids_one_record_each", make<Tolvar_SDKParameters>([](auto& m) { m.setIosSkanIds({"", "x"}); }),
     "9A 01 00 9A 01 01 78"},
    // The device record (shared storage).
    {"device_in_parameters", make<Tolvar_SDKParameters>([](auto& m) { m.mutableDevice(); }), "2A 00"},
    {"device_type_phone",
     make<Tolvar_SDKParameters_SDKDevice>([](auto& m) { m.setDeviceType(Rtb_DeviceType::phone); }), "28 04"},
    {"device_connection_wifi",
     make<Tolvar_SDKParameters_SDKDevice>([](auto& m) { m.setConnectionType(Rtb_ConnectionType::wifi); }), "80 01 02"},
    {"device_dimensions_packed",
     make<Tolvar_SDKParameters_SDKDevice>([](auto& m) {
       // The repeated enumeration is packed into one record (tag 92 01) of length 2 holding the
       // numbers 1 and 7, rather than one record per value.
       m.setSupportedDeviceDimensions({Rtb_LogicalSize::l320X50, Rtb_LogicalSize::l300X250});
     }),
     "92 01 02 01 07"},
    {"device_battery_present", make<Tolvar_SDKParameters_SDKDevice>([](auto& m) { m.mutableBattery(); }), "B2 01 00"},
    {"device_android_specific_member",
     make<Tolvar_SDKParameters_SDKDevice>([](auto& m) { m.mutableAndroidSpecific(); }), "9A 01 00"},
    // Errors.
    {"sdk_error_no_fill",
     make<Tolvar_SDKError>([](auto& m) { m.setReason(Tolvar_SDKError::Reason::adResponseNoFill); }), "18 22"},
    {"sdk_error_message_before_reason",
     make<Tolvar_SDKError>([](auto& m) {
       // The message, field 2, is written before the reason, field 3, although it was set after
       // it.
       m.setReason(Tolvar_SDKError::Reason::adResponseNoFill);
       m.setMessage("x");
     }),
     "12 01 78 18 22"},
    {"error_holding_sdk_error",
     make<Tolvar_Error>([](auto& m) { m.mutableSdkError().setReason(Tolvar_SDKError::Reason::adResponseNoFill); }),
     "0A 02 18 22"},
    {"error_holding_default_sdk_error", make<Tolvar_Error>([](auto& m) { m.mutableSdkError(); }), "0A 00"},
    {"twirp_error",
     make<Tolvar_TwirpError>([](auto& m) {
       // The method string comes first as field 1, then the reason as the varint 2 in field 2.
       m.setMethod("RequestAds");
       m.setReason(Tolvar_TwirpError::Reason::requestFailed);
     }),
     "0A 0A 52 65 71 75 65 73 74 41 64 73 10 02"},
    // Metrics.
    {"metric_show_to_display",
     make<Tolvar_SDKMetric>([](auto& m) {
       // Type 1, then 250, which needs two varint bytes, FA 01.
       m.setType(Tolvar_SDKMetricType::adShowToDisplayDurationMs);
       m.setValueInt64(250);
     }),
     "08 01 10 FA 01"},
    {"metric_in_batch",
     make<Tolvar_MetricBatch>([](auto& m) {
       // The metric goes into the batch as one field-4 record (tag 22) wrapping the same five
       // bytes as the lone metric above.
       auto& metric = m.mutableMetrics().emplace_back();
       metric.setType(Tolvar_SDKMetricType::adShowToDisplayDurationMs);
       metric.setValueInt64(250);
     }),
     "22 05 08 01 10 FA 01"},
    {"metric_value_zero_is_written", make<Tolvar_SDKMetric>([](auto& m) { m.setValueInt64(0); }), "10 00"},
    {"metric_double", make<Tolvar_SDKMetric>([](auto& m) { m.setValueDouble(1.5); }), "19 00 00 00 00 00 00 F8 3F"},
    {"error_report_list",
     make<Tolvar_ReportErrorRequest>([](auto& m) {
       // Three levels are nested: the request's error list (tag 2A), the error's SDK-error member
       // (tag 0A), and the reason inside it.
       m.mutableErrors().emplace_back().mutableSdkError().setReason(Tolvar_SDKError::Reason::adResponseNoFill);
     }),
     "2A 04 0A 02 18 22"},
    // Legacy messages.
    {"no_fill_reason", make<Tolvar_NoFill>([](auto& m) { m.setReasonID(Tolvar_NoFillReason::backendRequestError); }), "18 13"},
    {"no_fill_ok_takes_ten_bytes", make<Tolvar_NoFill>([](auto& m) { m.setNoBidReasonID(Rtb_NoBidReason::ok); }),
     "28 FF FF FF FF FF FF FF FF FF 01"},
    {"ad_request_id", make<Tolvar_AdRequest>([](auto& m) { m.setId("a"); }), "3A 01 61"},
    {"ad_request_cpm_group_present_zero", make<Tolvar_AdRequest>([](auto& m) { m.mutableAdUnitCpmGroupID(); }), "B2 01 00"},
    {"fill_logical_size", make<Tolvar_Fill>([](auto& m) { m.setLogicalSize(Rtb_LogicalSize::l320X50); }), "20 01"},
    {"initialize_response", make<Tolvar_InitializeResponse>([](auto& m) { m.setBlacklisted(true); }), "08 01"},
    {"initialize_request_empty_parameters", make<Tolvar_InitializeRequest>([](auto& m) { m.mutableSdkParameters(); }), "0A 00"},
};

INSTANTIATE_TEST_SUITE_P(Tolvar, WireVector, ::testing::ValuesIn(kVectors), testing::CaseName());

TEST(WireMessages, DebugDescriptionOfADefaultBatch) {
  // A default message describes itself as its qualified type name followed by an empty field list;
  // a nested type joins its names with a dot.
  EXPECT_EQ(Tolvar_AdUnitBatch().debugDescription(), "QuorvelAds.Tolvar_AdUnitBatch:\n");
  EXPECT_EQ(Tolvar_AdResponse::Reward().debugDescription(), "QuorvelAds.Tolvar_AdResponse.Reward:\n");
}

TEST(WireMessages, StorageMessagesAreTheThreeLargest) {
  std::vector<std::string_view> storage;
  // The registry's order decides the order in which the names are compared.
  for (const auto* type : schema::messageTypesOf_QuorvelAds_schema_tolvar_tolvar()) {
    if (type->usesStorage) storage.push_back(type->typeName);
  }
  EXPECT_EQ(storage, (std::vector<std::string_view>{"Tolvar_SDKParameters.SDKDevice", "Tolvar_AdResponse", "Tolvar_AdRequest"}));
  // The counts pin the schema's size, so adding or removing a message or enumeration type shows up
  // here.
  EXPECT_EQ(schema::messageTypesOf_QuorvelAds_schema_tolvar_tolvar().size(), 35u);
  EXPECT_EQ(schema::enumTypesOf_QuorvelAds_schema_tolvar_tolvar().size(), 11u);
  EXPECT_EQ(schema::messageTypesOf_QuorvelAds_schema_tolvar_wrappers().size(), 10u);
}

}  // namespace
}  // namespace QuorvelAds
