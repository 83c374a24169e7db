// The feeds of fields that hold an enumeration numbered out of declaration
// order, a sub-message or a list of sub-messages, as the attribution records
// and the wire schema's messages hash them: the field number once, then the
// value's own feed, for every package alike.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/app_event.qv.h"
#include "QuorvelAds/schema/rtb/postback.qv.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "hash_feeds.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::enumFromNumber;
using testing::byte;
using testing::bytes;
using testing::doubleBits;
using testing::FeedExample;
using testing::feedsOf;
using testing::int64;
using testing::text;
using testing::word;

TEST(RtbSchemaHashFeeds, FieldsOfSubMessagesAndIrregularEnumerations) {
  const FeedExample examples[] = {
      {"headers: each element's fields, no count; an empty element adds nothing",
       [] {
         // Field 80 is fed once, then each header's own fields with no element count: "k" as field
         // 1, nothing for the empty second header, field 2 with count 1 for the one-value list,
         // and the fourth header's unknown bytes as they stand.
         Rtb_Click click;
         click.mutableHeaders().emplace_back().setKey("k");
         click.mutableHeaders().emplace_back();
         click.mutableHeaders().emplace_back().setVal({"v"});
         click.mutableHeaders().emplace_back().setUnknownFields(testing::bytesFromHex("18 05"));
         return feedsOf(click);
       },
       {word(80), word(1), text("k"), word(2), word(1), text("v"), bytes(testing::bytesFromHex("18 05"))}},
      {"double wrapper holding 0",
       [] {
         // A present double wrapper holding 0 feeds only its field number 81, since the zero value
         // is left out.
         Rtb_Postback postback;
         postback.mutableLtvScore().setValue(0.0);
         return feedsOf(postback);
       },
       {word(81)}},
      {"double wrapper holding -0.0",
       [] {
         // -0.0 feeds exactly like 0, so the two equal values hash alike.
         Rtb_Postback postback;
         postback.mutableLtvScore().setValue(-0.0);
         return feedsOf(postback);
       },
       {word(81)}},
      {"double wrapper holding 1.5",
       [] {
         Rtb_Postback postback;
         postback.mutableLtvScore().setValue(1.5);
         return feedsOf(postback);
       },
       {word(81), word(1), doubleBits(1.5)}},
      {"tracker by wire number, not position",
       [] {
         // appleSkan is fed as 25, its wire number, not its place in the declaration.
         Rtb_TrackerParams params;
         params.setTracker(Tessival_Tracker::appleSkan);
         return feedsOf(params);
       },
       {word(1), word(25)}},
      {"processing stack",
       [] {
         Rtb_Click click;
         Rtb_ProcessingStack& stack = click.mutableProcessingStackSteward();
         stack.setVantleVersion("v");
         // A list of enumerations feeds its count first, here 2, then the numbers 1 and 200, each
         // built from a number alone.
         stack.setSteps({enumFromNumber<Rtb_ProcessingStep>(1), enumFromNumber<Rtb_ProcessingStep>(200)});
         return feedsOf(click);
       },
       {word(78), word(1), text("v"), word(2), word(2), word(1), word(200)}},
      {"bool wrapper holding false",
       [] {
         // false in a present bool wrapper feeds only the field number 65.
         Rtb_Click click;
         click.mutableClientEventIsTrusted().setValue(false);
         return feedsOf(click);
       },
       {word(65)}},
      {"attribution event holding a storage click",
       [] {
         // The storage click is fed inline under field 2, after field 1 holding webSession as 1,
         // and its `at` as int64.
         Rtb_AppEvent event;
         event.mutableAttributionEvent().setAttributionEventType(Rtb_AttributionEventType::webSession);
         event.mutableAttributionEvent().mutableClick().setAt(1);
         return feedsOf(event);
       },
       {word(79), word(1), word(1), word(2), word(1), int64(1)}},
      {"storage sub-message followed by its own unknown bytes",
       [] {
         Rtb_Install install;
         install.mutableAdClick().setAt(1);
         // The click's unknown bytes come straight after its own fields and before the install's
         // next field; the skan params, set before the labeling, feed after it as field 65.
         install.mutableAdClick().setUnknownFields(testing::bytesFromHex("50 07"));
         install.mutableSkanParams().setTransactionID("t");
         install.mutableOptimizationLabeling().setSource(Tessival_OptimizationLabeling_Source::quorvelSdk);
         return feedsOf(install);
       },
       {word(2), word(1), int64(1), bytes(testing::bytesFromHex("50 07")), word(60), word(2), word(2), word(65),
        word(6), text("t")}},
      {"app event: 64-bit list, empty double wrapper",
       [] {
         Rtb_AppEvent event;
         // The empty double wrapper feeds only 76, after field 43, whose 64-bit list feeds count 2
         // and each value as int64.
         event.mutableLtvScore();
         event.setProductIds({1, -2});
         return feedsOf(event);
       },
       {word(43), word(2), int64(1), int64(-2), word(76)}},
      {"repeated string holding one empty string",
       [] {
         Rtb_Postback postback;
         // An empty string inside a list is still fed: count 1, then the empty text.
         postback.setInvalidFields({""});
         return feedsOf(postback);
       },
       {word(40), word(1), text("")}},
      {"bulk postback: 5, 6, 7 before 8 and 9",
       [] {
         // Set in another order, the fields feed by number 5 to 9; the body feeds as bytes and the
         // headers list under 7 with no count.
         Rtb_BulkPostback postback;
         postback.setSource("s");
         postback.setExternalAppID("e");
         postback.setRawURL("u");
         postback.setRequestBody("b");
         postback.mutableHeaders().emplace_back().setKey("k");
         return feedsOf(postback);
       },
       {word(5), text("u"), word(6), bytes("b"), word(7), word(1), text("k"), word(8), text("e"), word(9), text("s")}},
      {"rtb fidelities",
       [] {
         Rtb_SKAdNetworkResponse response;
         Rtb_SKAdNetworkFidelity& fidelity = response.mutableFidelities().emplace_back();
         fidelity.setFidelity(1);
         fidelity.setNonce("a");
         fidelity.setSignature("c");
         return feedsOf(response);
       },
       {word(9), word(1), int64(1), word(2), text("a"), word(4), text("c")}},
      {"wire-schema fidelities of the same layout",
       [] {
         // A wire-schema type with the same numbers and kinds feeds exactly like the rtb fidelity
         // above, so feeds alone cannot tell these types apart.
         Tolvar_SKAdNetwork network;
         Tolvar_SKAdNetwork_Fidelity& fidelity = network.mutableFidelities().emplace_back();
         fidelity.setFidelity(1);
         fidelity.setSignature("a");
         fidelity.setTimestamp("c");
         return feedsOf(network);
       },
       {word(9), word(1), int64(1), word(2), text("a"), word(4), text("c")}},
      {"bool wrapper of an SKAdNetwork event",
       [] {
         Rtb_SKAdNetworkEvent event;
         // true in a bool wrapper feeds as the single byte 1 under its value field 1.
         event.mutableIsAttributed().setValue(true);
         return feedsOf(event);
       },
       {word(36), word(1), byte(1)}},
  };
  testing::checkFeedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
