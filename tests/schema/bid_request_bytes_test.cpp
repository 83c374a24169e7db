// Wire examples of the bid request and the records nested in it.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/rtb/bid_request.qv.h"
#include "byte_examples.h"

namespace QuorvelAds {
namespace {

using testing::BuiltExample;
using testing::erased;
using testing::ReencodedExample;

TEST(RtbSchemaBytes, BidRequestAndItsRecordsBuiltInCode) {
  const BuiltExample examples[] = {
      {"fields in number order, not declaration order",
       [] {
         // Setters run opposite to field order; the bytes sort them: exchange 77 in field 12 (60
         // 4D), at 5 in field 13, a loss in field 33 (8A 02), regs in 35 (9A 02), blocked app in
         // 37, non-consent in 44 and local time in 45 (EA 02 = 362).
         Rtb_BidRequest request;
         request.setLocalTime("t");
         request.setNonConsent(true);
         request.setBlockedApps({"a"});
         // Setting coppa makes regs a two-byte record, 18 01, inside field 35.
         request.mutableRegs().setCoppa(true);
         request.mutableDoubleclickLosses().emplace_back().setAt(1);
         request.setAt(5);
         request.setExchange(Tessival_Exchange::quorvel);
         return erased(request);
       },
       "60 4D 68 05 8A 02 02 08 01 9A 02 02 18 01 AA 02 01 61 E0 02 01 EA 02 01 74"},
      {"present but empty app and one empty impression",
       [] {
         Rtb_BidRequest request;
         // An empty app and one default impression still each write a zero-length record: 1A 00
         // for field 3, 22 00 for field 4.
         request.mutableApp();
         request.mutableImpressions().emplace_back();
         return erased(request);
       },
       "1A 00 22 00"},
      {"packed blocked creative ids",
       [] {
         Rtb_BidRequest_Impression impression;
         // Tag B2 01 is 50 + 128 = 178 = field 22 with wire type 2; 300 takes two bytes, AC 02.
         impression.setBlockedCreativeIds({1, 2, 300});
         return erased(impression);
       },
       "B2 01 04 01 02 AC 02"},
      {"wrappers present with value 0",
       [] {
         Rtb_BidRequest_Impression impression;
         // Wrappers reached through mutable count as present even with value 0: field 21 (AA 01)
         // and field 47 (FA 02) each write length 0.
         impression.mutableViewability();
         impression.mutableAdUnitCpmGroupID();
         return erased(impression);
       },
       "AA 01 00 FA 02 00"},
      {"drovel floor between 47 and 49",
       [] {
         Rtb_BidRequest_Impression impression;
         // Fields 15, 47, 48 and 49: the drovel floor 2 (80 03 = 384, field 48, varint) lands
         // between the empty wrapper in 47 and the bid floor 1 in 49 (88 03).
         impression.setIsHeaderBidding(true);
         impression.setDrovelBidFloorCpmMicros(2);
         impression.setBidFloorCpmMicros(1);
         impression.mutableAdUnitCpmGroupID();
         return erased(impression);
       },
       "78 01 FA 02 00 80 03 02 88 03 01"},
      {"normalized app store id as a varint",
       [] {
         Rtb_BidRequest_App app;
         // Field 7 as a plain varint: 38 05.
         app.setNormalizedAppStoreID(5);
         return erased(app);
       },
       "38 05"},
      {"present but empty publisher",
       [] {
         Rtb_BidRequest_App app;
         // Tag E2 01 = 226, field 28, length 0.
         app.mutablePublisher();
         return erased(app);
       },
       "E2 01 00"},
      {"negative zero rating is not written",
       [] {
         Rtb_BidRequest_App app;
         // Negative zero rating is omitted, so nothing is written.
         app.setAverageRatings(-0.0);
         return erased(app);
       },
       ""},
      {"device fields 21 to 24 in number order",
       [] {
         Rtb_BidRequest_Device device;
         // Out in ascending order: carrier in 21 (AA 01), ipv6 in 22, family in 23 and the flag in
         // 24; ipad goes out as 3, its number, not its declaration position 2.
         device.setLimitAdTracking(true);
         device.setFamily(Tessival_DeviceFamily::ipad);
         device.setIpv6("i");
         device.setCarrierRaw("c");
         return erased(device);
       },
       "AA 01 01 63 B2 01 01 69 B8 01 03 C0 01 01"},
      {"loss exchange by wire number",
       [] {
         Rtb_BidRequest_Loss loss;
         // quorvel is written as its number 77 in field 2, though declared at position 19.
         loss.setExchange(Tessival_Exchange::quorvel);
         return erased(loss);
       },
       "10 4D"},
      {"loss exchange numbered 0 is not written",
       [] {
         Rtb_BidRequest_Loss loss;
         // unknownExchange is number 0, so the field is omitted.
         loss.setExchange(Tessival_Exchange::unknownExchange);
         return erased(loss);
       },
       ""},
      {"consent present and false",
       [] {
         Rtb_BidRequest_User user;
         // The wrapper holds false, so it has no inner bytes, but its presence still writes field
         // 5 with length 0.
         user.mutableConsent().setValue(false);
         return erased(user);
       },
       "2A 00"},
      {"video mime types present and empty",
       [] {
         Rtb_BidRequest_Video video;
         // mutableMimeTypes alone makes the record present: field 13, length 0.
         video.mutableMimeTypes();
         return erased(video);
       },
       "6A 00"},
      {"native video asset mime types present and empty",
       [] {
         Rtb_BidRequest_NativeAsset_Video video;
         // Same idea in this record: field 5, length 0.
         video.mutableMimeTypes();
         return erased(video);
       },
       "2A 00"},
      {"packed enumeration list",
       [] {
         Rtb_BidRequest_Banner banner;
         // Both elements pack under one tag 1A (field 3, length 2) as their numbers 01 and 04.
         banner.setBlockedCreativeTypes(
             {Rtb_BidRequest_Banner_BannerAdType::text, Rtb_BidRequest_Banner_BannerAdType::iframe});
         return erased(banner);
       },
       "1A 02 01 04"},
      {"deal fields in number order",
       [] {
         Rtb_BidRequest_PMPDeal deal;
         // Setters in mixed order; bytes run id (1), firstPrice as 1 (3), domain (4), override
         // flag (5), floor 7 (6).
         deal.setPublisherBlocksOverridden(true);
         deal.setWhitelistedAdDomains({"w"});
         deal.setAuctionType(Rtb_AuctionType::firstPrice);
         deal.setBidFloorCpmMicros(7);
         deal.setId("d");
         return erased(deal);
       },
       "0A 01 64 18 01 22 01 77 28 01 30 07"},
      {"targeted city: negative zero latitude, empty bounding box",
       [] {
         Rtb_BidRequest_TargetedCity city;
         // Negative zero latitude is dropped, leaving only the empty bounding box as field 3.
         city.setLatitude(-0.0);
         city.mutableBoundingBox();
         return erased(city);
       },
       "1A 00"},
      {"bounding box of zeros of either sign",
       [] {
         Rtb_BidRequest_BoundingBox box;
         // Zero of either sign counts as unset, so the box encodes to nothing.
         box.setLatitudeMin(-0.0);
         box.setLongitudeMax(0.0);
         return erased(box);
       },
       ""},
      {"session with is_muted present and false",
       [] {
         Rtb_BidRequest_Session session;
         // Wrapper present with its default value: field 1, length 0.
         session.mutableIsMuted();
         return erased(session);
       },
       "0A 00"},
      {"packed 64-bit list",
       [] {
         Rtb_BidRequest_DoubleClickExt ext;
         // Two 64-bit ids packed in field 3, one byte each.
         ext.setPublisherSettingsListIds({1, 2});
         return erased(ext);
       },
       "1A 02 01 02"},
      {"regs with coppa alone",
       [] {
         Rtb_BidRequest_Regs regs;
         regs.setCoppa(true);
         return erased(regs);
       },
       "18 01"},
      {"hyperlocal set with an empty center",
       [] {
         Rtb_BidRequest_DoubleClickExt_HyperlocalSet set;
         // Empty center is present as field 1, length 0.
         set.mutableCenter();
         return erased(set);
       },
       "0A 00"},
  };
  testing::checkBuiltExamples(examples);
}

TEST(RtbSchemaBytes, BidRequestAndItsRecordsReencoded) {
  // Field 2 is read first but written after declared fields 1 and 48 (82 03 = 386), so it is
  // undeclared here; exchange 5, logical size 9 and device type 2 are numbers no enum value
  // declares and are kept; a packed list keeps 9 in place between 1 and 4.
  const ReencodedExample examples[] = {
      {"undeclared field 2 after field 48", &Rtb_BidRequest::typeInfo(), "12 01 61 82 03 00 0A 01 62",
       "0A 01 62 82 03 00 12 01 61"},
      {"undeclared exchange number", &Rtb_BidRequest::typeInfo(), "60 05", "60 05"},
      {"unpacked ids are written packed", &Rtb_BidRequest_Impression::typeInfo(), "B0 01 01 B0 01 02 B0 01 AC 02",
       "B2 01 04 01 02 AC 02"},
      {"undeclared logical size", &Rtb_BidRequest_Impression::typeInfo(), "A0 01 09", "A0 01 09"},
      {"undeclared device types", &Rtb_BidRequest_Device::typeInfo(), "48 02", "48 02"},
      {"negative connection type", &Rtb_BidRequest_Device::typeInfo(), "50 F9 FF FF FF FF FF FF FF FF 01",
       "50 F9 FF FF FF FF FF FF FF FF 01"},
      {"enumeration number cut to 32 bits", &Rtb_BidRequest_Device::typeInfo(), "50 F9 FF FF FF 0F",
       "50 F9 FF FF FF FF FF FF FF FF 01"},
      {"negative number of a dense enumeration", &Rtb_BidRequest_NativeAsset_DataMessage::typeInfo(),
       "10 FD FF FF FF FF FF FF FF FF 01", "10 FD FF FF FF FF FF FF FF FF 01"},
      {"unpacked enumeration list", &Rtb_BidRequest_Banner::typeInfo(), "18 01 18 04", "1A 02 01 04"},
      {"undeclared number in a packed list", &Rtb_BidRequest_Banner::typeInfo(), "1A 03 01 09 04", "1A 03 01 09 04"},
      {"video fields 1, 8 and 11 undeclared", &Rtb_BidRequest_Video::typeInfo(), "08 01 10 05 40 02 58 03",
       "10 05 08 01 40 02 58 03"},
      {"undeclared auction type of a deal", &Rtb_BidRequest_PMPDeal::typeInfo(), "18 09", "18 09"},
      {"model tag override bytes as a targeted region", &Rtb_BidRequest_TargetedRegion::typeInfo(),
       "08 01 12 01 61 1A 01 62 22 01 63", "08 01 12 01 61 1A 01 62 22 01 63"},
      {"undeclared session count type", &Rtb_BidRequest_AppodealSession_AppodealSessionCount::typeInfo(), "08 09",
       "08 09"},
  };
  // The five-byte varint F9 FF FF FF 0F is read as 32 bits, 0xFFFFFFF9 = -7, and written back as
  // the ten-byte sign extension, so here output differs from input.
  testing::checkReencodedExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
