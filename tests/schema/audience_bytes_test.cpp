// Wire examples of the audience records: user data, pod keys and pod data,
// geography, blacklists, feature hashes, margins, impressions and clicks.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/audience.qv.h"
#include "QuorvelAds/schema/rtb/geo.qv.h"
#include "QuorvelAds/schema/rtb/impression_click.qv.h"
#include "QuorvelAds/schema/rtb/pod_data.qv.h"
#include "QuorvelAds/schema/rtb/user_data.qv.h"
#include "byte_examples.h"

namespace QuorvelAds {
namespace {

using testing::BuiltExample;
using testing::erased;
using testing::ReencodedExample;

// Built the same way as the attribution examples: each entry is a label, a lambda that builds a
// record and passes it to erased, and the expected hex.
TEST(RtbSchemaBytes, AudienceRecordsBuiltInCode) {
  const BuiltExample examples[] = {
      {"user data id after the number of source apps",
       [] {
         Rtb_UserData data;
         // The ID is set before the source-app count.
         data.setId("a");
         data.setNumSourceApps(3);
         return erased(data);
       },
       "A8 01 03 B2 01 01 61"},
      {"user data with an empty flurry and a negative zero prediction",
       [] {
         Rtb_UserData data;
         // flurry is only created. The predictions record comes into being by setting a
         // negative-zero probability on it.
         data.mutableFlurry();
         data.mutableOrvuPredictions().setOlderThan25Probability(-0.0);
         return erased(data);
       },
       "7A 00 92 01 00"},
      {"destination app fields 8, 9, 10",
       [] {
         Rtb_UserData_DestApp app;
         app.setLastImpression(2);
         // emplace_back returns a reference, so setCount fills the new session. Three fields are
         // set in all.
         app.mutableSessions().emplace_back().setCount(1);
         app.setAttributed(true);
         return erased(app);
       },
       "40 01 4A 02 10 01 50 02"},
      {"pod data decayed count as a fixed 64-bit value",
       [] {
         Rtb_PodData data;
         // 1.0 is an exact double.
         data.setInstallDecayCount45Day(1.0);
         return erased(data);
       },
       "91 02 00 00 00 00 00 00 F0 3F"},
      {"pod data field 20 before 27",
       [] {
         Rtb_PodData data;
         // The 15-day count is set before the 5-day count, with values 2.0 and 1.0.
         data.setBidDecayCount15Day(2.0);
         data.setBidDecayCount5Day(1.0);
         return erased(data);
       },
       "A1 01 00 00 00 00 00 00 00 40 D9 01 00 00 00 00 00 00 F0 3F"},
      {"pods with a default app-specific record",
       [] {
         Rtb_Pods pods;
         // The app-specific record is created with nothing set.
         pods.mutableAppSpecificID();
         return erased(pods);
       },
       "12 00"},
      {"pod key type alone",
       [] {
         Rtb_PodKey key;
         key.setType(Rtb_PodKeyType::appSpecificID);
         return erased(key);
       },
       "20 02"},
      {"pod key language before ip",
       [] {
         Rtb_PodKey key;
         // The IP is set before the language.
         key.setIp("i");
         key.setLanguage("l");
         return erased(key);
       },
       "1A 01 6C 32 01 69"},
      {"geo user type alone",
       [] {
         Rtb_Geo geo;
         geo.setUserType("u");
         return erased(geo);
       },
       "A2 01 01 75"},
      {"geo country, city and subdivisions",
       [] {
         Rtb_Geo geo;
         // A one-element subdivisions list, set before the city and the country.
         geo.setSubdivisions({"s"});
         geo.setCity("t");
         geo.setCountry("c");
         return erased(geo);
       },
       "1A 01 63 2A 01 74 42 01 73"},
      {"geo anonymous ip of false flags before ip",
       [] {
         Rtb_Geo geo;
         geo.setIp("i");
         // The anonymous-IP record is created without setting any of its fields.
         geo.mutableAnonymousIp();
         return erased(geo);
       },
       "5A 00 62 01 69"},
      {"unsigned confidence is never sign-extended",
       [] {
         Rtb_Geo geo;
         // 4294967295u is the largest unsigned 32-bit value. The latitude is negative zero.
         geo.setCountryConfidence(4294967295u);
         geo.setLatitude(-0.0);
         return erased(geo);
       },
       "78 FF FF FF FF 0F"},
      {"packed blacklist app ids and a one-byte bloom filter",
       [] {
         Rtb_DeviceIDBlacklist blacklist;
         blacklist.setAppIds({1, 2, 300});
         // std::string(1, '\0') holds one zero byte, whereas "" would hold none.
         blacklist.setGlobalBloomFilter(std::string(1, '\0'));
         return erased(blacklist);
       },
       "1A 01 00 2A 04 01 02 AC 02"},
      {"largest 64-bit hash in a packed list",
       [] {
         Rtb_FunnelFeatureExtractionHashes hashes;
         // 18446744073709551615ull is the largest unsigned 64-bit value, the only element of the
         // list.
         hashes.setSourceContextBaseHashes({18446744073709551615ull});
         return erased(hashes);
       },
       "22 0A FF FF FF FF FF FF FF FF FF 01"},
      {"margin multiplier 1.0",
       [] {
         Rtb_MarginData margin;
         // 1.0 is an exact double.
         margin.setCampaignMarginMultiplier(1.0);
         return erased(margin);
       },
       "09 00 00 00 00 00 00 F0 3F"},
      {"impression exchange by wire number",
       [] {
         Rtb_Impression impression;
         impression.setExchange(Tessival_Exchange::mintegral);
         return erased(impression);
       },
       "80 01 75"},
      {"click with a default impression and a negative customer",
       [] {
         Rtb_Click click;
         // A negative customer ID, plus an impression that is created empty.
         click.setCustomerID(-1);
         click.mutableImpression();
         return erased(click);
       },
       "1A 00 20 FF FF FF FF FF FF FF FF FF 01"},
      {"click device model before device family",
       [] {
         Rtb_Click click;
         // The enum is set before the model string.
         click.setDeviceFamily(Tessival_DeviceFamily::iphone);
         click.setDeviceModel("m");
         return erased(click);
       },
       "5A 01 6D B8 02 01"},
      {"click wrappers present with defaults",
       [] {
         Rtb_Click click;
         // Both wrapper records are created, each holding its type's default value: false and 0.
         click.mutableClientEventIsTrusted().setValue(false);
         click.mutableClientEventArea().setValue(0);
         return erased(click);
       },
       "EA 03 00 8A 04 00"},
      {"packed category ids",
       [] {
         Rtb_Click click;
         // A two-element ID list.
         click.setDoubleclickSourceAppCategoryIds({1, 2});
         return erased(click);
       },
       "B2 02 02 01 02"},
      {"click fields 76 to 80 with headers last",
       [] {
         Rtb_Click click;
         // Two headers, each with a one-letter key, are set alongside two empty processing-stack
         // records, a campaign ID and an IDFV.
         click.mutableHeaders().emplace_back().setKey("a");
         click.mutableHeaders().emplace_back().setKey("b");
         click.mutableProcessingStackPairwise();
         click.mutableProcessingStackSteward();
         click.setSkanCampaignID(1);
         click.setIdfv("i");
         return erased(click);
       },
       "E2 04 01 69 E8 04 01 F2 04 00 FA 04 00 82 05 03 0A 01 61 82 05 03 0A 01 62"},
      {"fraud parameters, suspicious",
       [] {
         Rtb_FraudParams fraud;
         fraud.setIsSuspicious(true);
         return erased(fraud);
       },
       "10 01"},
      {"fraud parameters, rejected without a reason",
       [] {
         Rtb_FraudParams fraud;
         fraud.setIsRejected(true);
         // The rejection reason is set to an empty string.
         fraud.setRejectionReason("");
         return erased(fraud);
       },
       "08 01"},
  };
  testing::checkBuiltExamples(examples);
}

// Same layout as the attribution cases: a record type, an input hex and an expected hex. Entries
// whose two strings match expect the input back as it was.
TEST(RtbSchemaBytes, AudienceRecordsReencoded) {
  const ReencodedExample examples[] = {
      {"user data fields 1 and 17 undeclared", &Rtb_UserData::typeInfo(), "08 01 88 01 02 B2 01 01 61",
       "B2 01 01 61 08 01 88 01 02"},
      {"undeclared persona", &Rtb_UserData::typeInfo(), "9A 01 02 39 0A", "9A 01 02 39 0A"},
      {"undeclared pod key platform", &Rtb_PodKey::typeInfo(), "28 09", "28 09"},
      {"geo fields 4 and 7 undeclared", &Rtb_Geo::typeInfo(), "20 05 1A 02 46 52 38 01", "1A 02 46 52 20 05 38 01"},
      {"blacklist ids unpacked and in several records", &Rtb_DeviceIDBlacklist::typeInfo(), "2A 02 01 02 28 AC 02",
       "2A 04 01 02 AC 02"},
      {"blacklist field 2 undeclared", &Rtb_DeviceIDBlacklist::typeInfo(), "10 01 08 05", "08 05 10 01"},
      {"feature hashes fields 2 and 3 undeclared", &Rtb_FunnelFeatureExtractionHashes::typeInfo(),
       "10 01 1A 00 0A 01 63", "0A 01 63 10 01 1A 00"},
      {"click fields 10 and 41 undeclared", &Rtb_Click::typeInfo(), "50 07 08 01 C8 02 01", "08 01 50 07 C8 02 01"},
      {"impression fields 17 and 20 undeclared", &Rtb_Impression::typeInfo(), "88 01 01 A0 01 02 08 03",
       "08 03 88 01 01 A0 01 02"},
      {"unpacked category ids", &Rtb_Click::typeInfo(), "B0 02 01 B0 02 02", "B2 02 02 01 02"},
      {"undeclared click enumeration number", &Rtb_Click::typeInfo(), "B8 02 09", "B8 02 09"},
  };
  testing::checkReencodedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
