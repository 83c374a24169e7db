// Wire examples of the attribution records: installs, app events, tracker
// parameters, headers, beacons, losses, creative-event tracking and postbacks.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/app_event.qv.h"
#include "QuorvelAds/schema/rtb/beacon_loss.qv.h"
#include "QuorvelAds/schema/rtb/install.qv.h"
#include "QuorvelAds/schema/rtb/postback.qv.h"
#include "QuorvelAds/schema/rtb/tracker.qv.h"
#include "byte_examples.h"

namespace QuorvelAds {
namespace {

using testing::BuiltExample;
using testing::erased;
using testing::ReencodedExample;

// Each entry holds a label, a lambda that builds one record and hands it to erased, and the hex
// expected for it. Nested records are made by calling their mutable accessor, sometimes without
// setting anything inside them.
TEST(RtbSchemaBytes, AttributionRecordsBuiltInCode) {
  const BuiltExample examples[] = {
      {"install at and an empty skan postback",
       [] {
         Rtb_Install install;
         // The skan postback is created only to be present; nothing inside it is set.
         install.mutableSkanPostback();
         install.setAt(1);
         return erased(install);
       },
       "08 01 BA 04 00"},
      {"install processing stacks 73 before 74",
       [] {
         Rtb_Install install;
         // Both processing-stack records are created and left empty.
         install.mutableProcessingStackGantry();
         install.mutableProcessingStackLumenar();
         return erased(install);
       },
       "CA 04 00 D2 04 00"},
      {"install with do_not_track alone",
       [] {
         Rtb_Install install;
         // Only the flag is set, and every other field keeps its default.
         install.setDoNotTrack(true);
         return erased(install);
       },
       "A0 02 01"},
      {"install with default optimization labeling",
       [] {
         Rtb_Install install;
         // The labeling record is created with no fields set, which differs from the next entry,
         // where two are set.
         install.mutableOptimizationLabeling();
         return erased(install);
       },
       "E2 03 00"},
      {"install with optimization labeling",
       [] {
         Rtb_Install install;
         // Each mutableOptimizationLabeling call reaches the same nested record, so the version
         // and the source both land in it.
         install.mutableOptimizationLabeling().setVersion("v1");
         install.mutableOptimizationLabeling().setSource(Tessival_OptimizationLabeling_Source::quorvelSdk);
         return erased(install);
       },
       "E2 03 06 0A 02 76 31 10 02"},
      {"optimization labeling alone",
       [] {
         // The same version and source as above, set on a record of its own. This lets the nested
         // form be compared with the bare one.
         Rtb_OptimizationLabeling labeling;
         labeling.setVersion("v1");
         labeling.setSource(Tessival_OptimizationLabeling_Source::quorvelSdk);
         return erased(labeling);
       },
       "0A 02 76 31 10 02"},
      {"negative install customer",
       [] {
         Rtb_Install install;
         // A negative value in the customer ID.
         install.setCustomerID(-1);
         return erased(install);
       },
       "28 FF FF FF FF FF FF FF FF FF 01"},
      {"packed app event product ids",
       [] {
         Rtb_AppEvent event;
         // 1 and 2 fit in one varint byte, but 300 is above 127 and does not.
         event.setProductIds({1, 2, 300});
         return erased(event);
       },
       "DA 02 04 01 02 AC 02"},
      {"external product ids one record each, empty included",
       [] {
         Rtb_AppEvent event;
         // The empty string is still a list element and is expected as its own entry.
         event.setExternalProductIds({"a", ""});
         return erased(event);
       },
       "BA 03 01 61 BA 03 00"},
      {"original customer revenue 1.5",
       [] {
         Rtb_AppEvent event;
         // 1.5 is exact in binary floating point, so the expected bytes do not depend on rounding.
         event.setOriginalCustomerRevenue(1.5);
         return erased(event);
       },
       "E1 02 00 00 00 00 00 00 F8 3F"},
      {"app event fields 2 and 60 to 79 in number order",
       [] {
         Rtb_AppEvent event;
         event.mutableAttributionEvent();
         event.mutableFraudParams();
         event.mutableProcessingStackPairwise();
         // Negative zero compares equal to 0.0 in C++ but has its sign bit set, so an equality
         // check alone cannot tell the two apart.
         event.mutableLtvScore().setValue(-0.0);
         event.setCustomerUserID("c");
         event.setIdfv("i");
         event.setPodLanguage("l");
         event.mutableInstall();
         return erased(event);
       },
       "12 00 E2 03 01 6C EA 03 01 69 F2 03 01 63 E2 04 00 EA 04 00 F2 04 00 FA 04 00"},
      {"tracker parameters with is_ad_revenue alone",
       [] {
         Rtb_TrackerParams params;
         params.setIsAdRevenue(true);
         return erased(params);
       },
       "B8 02 01"},
      {"tracker parameters in number order",
       [] {
         Rtb_TrackerParams params;
         // One string and three flags set to true.
         params.setCity("x");
         params.setIsS2SEvent(true);
         params.setIsRejected(true);
         params.setIsFirstEvent(true);
         return erased(params);
       },
       "28 01 90 01 01 B0 01 01 BA 01 01 78"},
      {"negative channel id",
       [] {
         Rtb_TrackerParams params;
         // A negative channel ID.
         params.setChannelID(-1);
         return erased(params);
       },
       "E0 01 FF FF FF FF FF FF FF FF FF 01"},
      {"header key alone",
       [] {
         Rtb_HTTPHeader header;
         // A key with no values.
         header.setKey("Host");
         return erased(header);
       },
       "0A 04 48 6F 73 74"},
      {"header with one empty value",
       [] {
         Rtb_HTTPHeader header;
         // A list holding one empty string is not the same as an empty list.
         header.setVal({""});
         return erased(header);
       },
       "12 00"},
      {"header values never packed",
       [] {
         Rtb_HTTPHeader header;
         // Two values, each expected as its own entry according to the label.
         header.setVal({"a", "b"});
         return erased(header);
       },
       "12 01 61 12 01 62"},
      {"beacon at",
       [] {
         Rtb_Beacon beacon;
         beacon.setAt(1);
         return erased(beacon);
       },
       "08 01"},
      {"loss with an empty bid",
       [] {
         Rtb_Loss loss;
         // The bid record is created empty.
         loss.mutableBid();
         return erased(loss);
       },
       "22 00"},
      {"loss reason and sample rate",
       [] {
         Rtb_Loss loss;
         // 0.5 is exact in binary, and it is set before the enum reason.
         loss.setSampleRate(0.5);
         loss.setInternalLossReason(Rtb_InternalLossReason::bidWon);
         return erased(loss);
       },
       "30 08 41 00 00 00 00 00 00 E0 3F"},
      {"packed companion types and a negative zero sample rate",
       [] {
         Rtb_CreativeEventTrackingParams params;
         // A negative-zero sample rate together with a two-element enum list.
         params.setSampleRate(-0.0);
         params.setVastCompanionTypes({Rtb_EndscreenType::static_p, Rtb_EndscreenType::iframeEndscreenType});
         return erased(params);
       },
       "CA 01 02 01 03"},
      {"postback fields in number order",
       [] {
         Rtb_Postback postback;
         // The ltv score is created empty, next to a flag, a string and a timestamp.
         postback.mutableLtvScore();
         postback.setIsAdRevenue(true);
         postback.setAppStoreID("a");
         postback.setAt(1);
         return erased(postback);
       },
       "08 01 32 01 61 F8 04 01 8A 05 00"},
      {"postback ltv score 1.5 and customer revenue 1.0",
       [] {
         Rtb_Postback postback;
         // The ltv value is set through the nested record. Both 1.5 and 1.0 are exact doubles.
         postback.mutableLtvScore().setValue(1.5);
         postback.setCustomerRevenue(1.0);
         return erased(postback);
       },
       "81 01 00 00 00 00 00 00 F0 3F 8A 05 09 09 00 00 00 00 00 00 F8 3F"},
      {"postback header",
       [] {
         Rtb_Postback postback;
         // emplace_back appends one default header.
         postback.mutableHeaders().emplace_back();
         return erased(postback);
       },
       "9A 01 00"},
      {"bulk postback source after raw url, then a default header",
       [] {
         Rtb_BulkPostback postback;
         // A default header is added before the source and the raw URL are set.
         postback.mutableHeaders().emplace_back();
         postback.setSource("s");
         postback.setRawURL("u");
         return erased(postback);
       },
       "2A 01 75 3A 00 4A 01 73"},
      {"bulk postback body of any bytes",
       [] {
         Rtb_BulkPostback postback;
         // The length argument is needed: built from the literal alone, the string would stop at
         // the NUL and hold only 0xFF.
         postback.setRequestBody(std::string("\xFF\x00", 2));
         return erased(postback);
       },
       "32 02 FF 00"},
      {"opt-out postback store ids with an empty one, then a header",
       [] {
         Rtb_OptOutPostback postback;
         // emplace_back returns a reference, so setKey names the new header. The store ID list has
         // an empty second element.
         postback.mutableHeaders().emplace_back().setKey("k");
         postback.setAppStoreIds({"1", ""});
         return erased(postback);
       },
       "32 01 31 32 00 4A 03 0A 01 6B"},
  };
  testing::checkBuiltExamples(examples);
}

// Each entry names a record type through its typeInfo, then gives an input hex and an expected
// hex. Where the two strings are equal, the bytes are expected back unchanged.
TEST(RtbSchemaBytes, AttributionRecordsReencoded) {
  const ReencodedExample examples[] = {
      {"install field 4 undeclared", &Rtb_Install::typeInfo(), "20 05 08 01", "08 01 20 05"},
      {"undeclared install platform", &Rtb_Install::typeInfo(), "B0 01 09", "B0 01 09"},
      {"app event field 9 undeclared", &Rtb_AppEvent::typeInfo(), "48 07 08 01", "08 01 48 07"},
      {"unpacked product ids in several records", &Rtb_AppEvent::typeInfo(), "D8 02 01 DA 02 01 02 D8 02 AC 02",
       "DA 02 04 01 02 AC 02"},
      {"undeclared tracker", &Rtb_TrackerParams::typeInfo(), "08 1E", "08 1E"},
      {"header values around the key and an undeclared field", &Rtb_HTTPHeader::typeInfo(),
       "12 01 61 0A 01 6B 18 05 12 01 62", "0A 01 6B 12 01 61 12 01 62 18 05"},
      {"undeclared companion type in its place", &Rtb_CreativeEventTrackingParams::typeInfo(), "CA 01 03 01 09 03",
       "CA 01 03 01 09 03"},
      {"postback fields 20, 25 and 38 after field 81", &Rtb_Postback::typeInfo(), "A0 01 01 C8 01 02 B0 02 03 8A 05 00",
       "8A 05 00 A0 01 01 C8 01 02 B0 02 03"},
  };
  testing::checkReencodedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
