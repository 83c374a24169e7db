// Wire examples of the metrics, device-identifier actions, SKAdNetwork,
// click-parameter, block-list, processing-stack and attribution-event
// messages.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/adexp_metric.qv.h"
#include "QuorvelAds/schema/rtb/attribution_event.qv.h"
#include "QuorvelAds/schema/rtb/click_params.qv.h"
#include "QuorvelAds/schema/rtb/device_id.qv.h"
#include "QuorvelAds/schema/rtb/exchange_blocks.qv.h"
#include "QuorvelAds/schema/rtb/skadnetwork.qv.h"
#include "byte_examples.h"

namespace QuorvelAds {
namespace {

using testing::BuiltExample;
using testing::erased;
using testing::ReencodedExample;

// Each example builds a message in code and gives its expected serialization in hex, in the
// protobuf wire format. A tag is the varint of field number times 8 plus wire type, so "E2 01" is
// 0x62 + 128 = 226 = 28 × 8 + 2: field 28, length-delimited.
TEST(RtbSchemaBytes, MetricsSKAdNetworkAndBlockListsBuiltInCode) {
  const BuiltExample examples[] = {
      {"metric fields 28, 39, 48",
       [] {
         // The setters touch fields 48, 39 and 28 in that order, with "f" under 82 03 and "z"
         // under E2 01, yet the bytes come out by ascending field number. The touched but empty
         // viewport is still written as the zero-length BA 02 00.
         Rtb_AdexpMetric metric;
         metric.setAdFormat("f");
         metric.mutableViewport();
         metric.setZip("z");
         return erased(metric);
       },
       "E2 01 01 7A BA 02 00 82 03 01 66"},
      {"metric load time present with 0",
       [] {
         Rtb_AdexpMetric metric;
         // A wrapper touched with value 0 is written as an empty message (82 02 00), while the
         // sample rate of -0.0 produces no bytes at all.
         metric.mutableLoadTimeMs().setValue(0);
         metric.setSampleRate(-0.0);
         return erased(metric);
       },
       "82 02 00"},
      {"metric click of type CTA",
       [] {
         Rtb_AdexpMetric metric;
         // The click type is the varint 2 under tag 20 (field 4) inside a two-byte submessage.
         metric.mutableClick().setType(Rtb_AdexpMetric_ClickType::cta);
         return erased(metric);
       },
       "B2 02 02 20 02"},
      {"metric ab tests, the second empty",
       [] {
         Rtb_AdexpMetric metric;
         // Repeated strings are not packed: each element gets its own tag, and the empty second
         // element is still written as 4A 00.
         metric.setAbTests({"a", ""});
         return erased(metric);
       },
       "4A 01 61 4A 00"},
      {"metric vast error with an empty error code",
       [] {
         Rtb_AdexpMetric metric;
         metric.mutableVastEvent().setType(Rtb_AdexpMetric_VASTEventType::vastError);
         metric.mutableVastEvent().mutableErrorCode();
         return erased(metric);
       },
       "DA 02 04 08 16 1A 00"},
      {"device action ids, type and default action",
       [] {
         Rtb_DeviceIDAction action;
         // Repeated ints are packed: one tag 4A, a byte count of 4, then 1, 2 and 300 as varints
         // (300 = 0x2C + 2 × 128, giving AC 02). The action set to its default writes nothing.
         action.setAppEventIds({1, 2, 300});
         action.setType(Rtb_DeviceIDAction_TypeEnum::optOut);
         action.setAction(Rtb_DeviceIDAction_Action::unknownAction);
         return erased(action);
       },
       "18 04 4A 04 01 02 AC 02"},
      {"device action id -1",
       [] {
         Rtb_DeviceIDAction action;
         // A negative value is sign-extended to 64 bits, so -1 takes ten varint bytes and the
         // packed length is 0A.
         action.setAppEventIds({-1});
         return erased(action);
       },
       "4A 0A FF FF FF FF FF FF FF FF FF 01"},
      {"staff device request: method before uri, success, default postback",
       [] {
         // Method is field 2 and so is written before uri; the empty postback sits between success
         // and uri as 2A 00.
         Rtb_StaffDeviceRequest request;
         request.setUri("u");
         request.mutablePostback();
         request.setSuccess(true);
         request.setMethod("G");
         return erased(request);
       },
       "12 01 47 20 01 2A 00 32 01 75"},
      {"SKAdNetwork list",
       [] {
         Rtb_SKAdNetList list;
         list.setAdditional({"ab"});
         list.setExcluded({3, 7});
         list.setMax(50);
         return erased(list);
       },
       "08 32 12 02 03 07 1A 02 61 62"},
      {"fidelity -1",
       [] {
         Rtb_SKAdNetworkFidelity fidelity;
         fidelity.setFidelity(-1);
         return erased(fidelity);
       },
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"request fidelities and a default list",
       [] {
         Rtb_SKAdNetworkRequest request;
         request.mutableSkAdNetList();
         // A packed element of 0 is written like any other, so the run has length 2; the touched
         // empty list follows as 32 00.
         request.setFidelities({0, 1});
         return erased(request);
       },
       "2A 02 00 01 32 00"},
      {"response with one default fidelity",
       [] {
         Rtb_SKAdNetworkResponse response;
         response.mutableFidelities().emplace_back();
         return erased(response);
       },
       "4A 00"},
      {"event raw before redownload",
       [] {
         Rtb_SKAdNetworkEvent event;
         // raw (field 12, tag 62) comes before redownload (field 18, two-byte tag 90 01) although
         // it is set after it.
         event.setRedownload(true);
         event.setRaw("x");
         return erased(event);
       },
       "62 01 78 90 01 01"},
      {"event wrappers, campaign match, geo and stacks",
       [] {
         Rtb_SKAdNetworkEvent event;
         event.mutableProcessingStackGantry();
         event.mutableProcessingStackLumenar();
         event.mutableGeo();
         event.setCampaignMatch(Rtb_SKAdNetworkEvent_SKANCampaignMatch::matched);
         event.mutableIsAttributed().setValue(true);
         event.mutableConversionValue().setValue(5);
         return erased(event);
       },
       "CA 01 02 08 05 EA 01 00 80 02 01 A2 02 02 08 01 AA 02 00 B2 02 00"},
      {"event with is_attributed false and conversion value 0",
       [] {
         Rtb_SKAdNetworkEvent event;
         // Wrappers that are only touched are still written as empty messages (CA 01 00, A2 02
         // 00), so their presence is kept even for false and 0.
         event.mutableIsAttributed();
         event.mutableConversionValue();
         return erased(event);
       },
       "CA 01 00 A2 02 00"},
      {"negative event campaign id",
       [] {
         Rtb_SKAdNetworkEvent event;
         event.setCampaignID(-1);
         return erased(event);
       },
       "20 FF FF FF FF FF FF FF FF FF 01"},
      {"SKAN parameters",
       [] {
         Rtb_SKANParams params;
         params.setHasCvConfig(true);
         params.mutableIsAttributed().setValue(true);
         params.mutableSourceAppID();
         // hasCvConfig is field 16, so its tag 80 01 needs two bytes and it comes last.
         params.setTransactionID("t");
         return erased(params);
       },
       "32 01 74 52 00 72 02 08 01 80 01 01"},
      {"click parameters response type",
       [] {
         Rtb_ClickParams params;
         params.setResponseType(Rtb_ClickParams_ResponseType::redirect);
         return erased(params);
       },
       "E0 01 01"},
      {"click parameters 24, 26, 27, 28",
       [] {
         Rtb_ClickParams params;
         // Fields 24, 26, 27 and 28 have the two-byte tags C0 01, D2 01, D8 01 and E0 01; only the
         // string field uses wire type 2.
         params.setNonPersonalized(true);
         params.setDeviceUserAgent("a");
         params.setResponseType(Rtb_ClickParams_ResponseType::trackingPixel);
         params.setNonConsent(true);
         return erased(params);
       },
       "C0 01 01 D2 01 01 61 D8 01 01 E0 01 02"},
      {"packed test groups",
       [] {
         Rtb_ClickParams params;
         params.setTestGroups({1, 2});
         return erased(params);
       },
       "8A 01 02 01 02"},
      {"pod graph ip of one zero byte",
       [] {
         Rtb_BidRequestPodGraphInput input;
         // A string of one zero byte is not empty and so is written, whereas -0.0 is again
         // omitted.
         input.setIp(std::string(1, '\0'));
         input.setSampleRate(-0.0);
         return erased(input);
       },
       "12 01 00"},
      {"one default exchange block",
       [] {
         Rtb_ExchangeBlocks blocks;
         blocks.mutableBlocks().emplace_back();
         return erased(blocks);
       },
       "0A 00"},
      {"exchange block by wire number",
       [] {
         Rtb_ExchangeBlock block;
         // An enum value from another schema is written as its wire number, 3 here.
         block.setExchange(Tessival_Exchange::smaato);
         return erased(block);
       },
       "08 03"},
      {"app block advertisers with an empty one, then creatives",
       [] {
         Rtb_AppBlock block;
         // creatives (field 5) are set first but come after both advertisers (field 2), and the
         // empty advertiser is kept.
         block.setCreatives({5});
         block.setAdvertisers({"a", ""});
         return erased(block);
       },
       "12 01 61 12 00 2A 01 05"},
      {"processing steps: the length counts bytes",
       [] {
         Rtb_ProcessingStack stack;
         // Steps made from the raw numbers 1 and 200: the packed length is 3 because 200 takes two
         // varint bytes (C8 01).
         stack.setSteps(
             {protobuf::enumFromNumber<Rtb_ProcessingStep>(1), protobuf::enumFromNumber<Rtb_ProcessingStep>(200)});
         return erased(stack);
       },
       "12 03 01 C8 01"},
      {"attribution event with an empty click",
       [] {
         Rtb_AttributionEvent event;
         event.mutableClick();
         return erased(event);
       },
       "12 00"},
  };
  testing::checkBuiltExamples(examples);
}

TEST(RtbSchemaBytes, MetricsSKAdNetworkAndBlockListsReencoded) {
  // Each case decodes its first hex string as the named type and expects the second back on
  // re-encoding. Unknown enum values stay in their field, and unpacked runs come back packed.
  // Fields the type does not read move after the fields it does. An enum varint wider than 32 bits
  // keeps only its low bits: 81 80 80 80 10 is 1 + 16 × 2^28 = 2^32 + 1, which gives 1.
  const ReencodedExample examples[] = {
      {"undeclared metric click type", &Rtb_AdexpMetric_Click::typeInfo(), "20 09", "20 09"},
      {"metric field 29 after field 48", &Rtb_AdexpMetric::typeInfo(), "E2 01 01 7A E8 01 05 82 03 01 66",
       "E2 01 01 7A 82 03 01 66 E8 01 05"},
      {"double field 22 as a varint stays undeclared", &Rtb_AdexpMetric::typeInfo(), "B0 01 01 82 03 01 66",
       "82 03 01 66 B0 01 01"},
      {"unpacked device action ids", &Rtb_DeviceIDAction::typeInfo(), "48 01 48 02 48 AC 02", "4A 04 01 02 AC 02"},
      {"undeclared device action type", &Rtb_DeviceIDAction::typeInfo(), "18 09", "18 09"},
      {"string field 2 as a varint stays undeclared", &Rtb_StaffDeviceRequest::typeInfo(), "10 01 32 01 75",
       "32 01 75 10 01"},
      {"unpacked request fidelities", &Rtb_SKAdNetworkRequest::typeInfo(), "28 00 28 01", "2A 02 00 01"},
      {"request field 7 after field 6", &Rtb_SKAdNetworkRequest::typeInfo(), "38 05 32 00", "32 00 38 05"},
      {"undeclared campaign match", &Rtb_SKAdNetworkEvent::typeInfo(), "80 02 09", "80 02 09"},
      {"event field 9 after every field", &Rtb_SKAdNetworkEvent::typeInfo(), "48 05 62 01 78", "62 01 78 48 05"},
      {"undeclared response type", &Rtb_ClickParams::typeInfo(), "E0 01 07", "E0 01 07"},
      {"enumeration varint of 2^32 + 1 reads as 1", &Rtb_ClickParams::typeInfo(), "E0 01 81 80 80 80 10", "E0 01 01"},
      {"unpacked test groups", &Rtb_ClickParams::typeInfo(), "88 01 01 88 01 02", "8A 01 02 01 02"},
      {"pod graph field 3 undeclared", &Rtb_BidRequestPodGraphInput::typeInfo(), "12 01 00 18 05 22 01 65",
       "12 01 00 22 01 65 18 05"},
      {"undeclared processing step in its place", &Rtb_ProcessingStack::typeInfo(), "12 03 01 96 01", "12 03 01 96 01"},
  };
  testing::checkReencodedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
