// Text rendering of generated messages: set fields in ascending number under
// their proto names, sub-messages (present wrappers and storage messages
// included) as blocks, packed lists on one line, other lists one entry per
// element, enumerations by name or by number, unknown fields last.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "QuorvelAds/schema/rtb/app_event.qv.h"
#include "QuorvelAds/schema/rtb/beacon_loss.qv.h"
#include "QuorvelAds/schema/rtb/click_params.qv.h"
#include "QuorvelAds/schema/rtb/postback.qv.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::enumFromNumber;

// The name labels the SCOPED_TRACE. The builder is a lambda, so each value is made and rendered
// only when its check runs.
struct TextExample {
  std::string_view name;
  std::function<std::string()> text;
  std::string_view expected;
};

// Uses EXPECT, so every example runs and is reported even after one fails.
void checkTextExamples(std::span<const TextExample> examples) {
  for (const TextExample& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.text(), example.expected);
  }
}

// Expected texts follow field numbers, not setter order; where a field prints earlier than it was
// set, its number is lower.
TEST(RtbSchemaText, BidsAndAuctionResults) {
  const TextExample examples[] = {
      {"bid shading: winner price declared first, printed last",
       [] {
         Rtb_Bid_BidShading shading;
         // Set first, yet expected last, so its number is above those of the other four fields.
         shading.setWinnerPriceCpmMicros(7);
         shading.setExplorationMultiplier(1);
         shading.setShadingMultiplier(2);
         shading.setIsCapped(true);
         shading.setModelTag("m");
         return shading.textFormatString();
       },
       "exploration_multiplier: 1\nshading_multiplier: 2\nis_capped: true\nmodel_tag: \"m\"\n"
       "winner_price_cpm_micros: 7\n"},
      {"bid with an empty creative",
       [] {
         Rtb_Bid bid;
         // Calling the accessor is enough to make the sub-message present; an empty message still
         // prints an empty block.
         bid.mutableCreative();
         return bid.textFormatString();
       },
       "creative {\n}\n"},
      {"bid string list one line each, 64-bit list on one line",
       [] {
         Rtb_Bid bid;
         // The 64-bit list prints bracketed on one line, each string on its own line; ad_domain
         // comes first, so its number is lower.
         bid.setTargetedProductIds({1, 2});
         bid.setAdDomain({"a", "b"});
         return bid.textFormatString();
       },
       "ad_domain: \"a\"\nad_domain: \"b\"\ntargeted_product_ids: [1, 2]\n"},
      {"revenue window D30",
       [] {
         Rtb_Bid_PriceData data;
         data.setRevenueWindow(Rtb_Bid_PriceData_RevenueWindow::d30);
         return data.textFormatString();
       },
       "revenue_window: D30\n"},
      {"undeclared revenue window",
       [] {
         Rtb_Bid_PriceData data;
         // A number with no declared name is kept and printed as digits.
         data.setRevenueWindow(enumFromNumber<Rtb_Bid_PriceData_RevenueWindow>(5));
         return data.textFormatString();
       },
       "revenue_window: 5\n"},
      {"nested blocks and the irregular name of field 77",
       [] {
         Rtb_Bid_PriceData data;
         // Set before the market price block yet printed after it. The irregular proto name is
         // printed exactly as declared, and each nested block indents two more spaces.
         data.setCustomerBidMultiplier(1.5);
         data.mutableMarketPrice().mutableLogPriceDistribution().setMean(1.5);
         return data.textFormatString();
       },
       "market_price {\n  log_price_distribution {\n    mean: 1.5\n  }\n}\ncustomer_bidMultiplier: 1.5\n"},
      {"normal distribution under its own names",
       [] {
         // Has the same layout as the hyperlocal point below; each prints its own field names.
         Rtb_Bid_PriceData_NormalDistribution distribution;
         distribution.setMean(1.5);
         distribution.setStddev(2);
         return distribution.textFormatString();
       },
       "mean: 1.5\nstddev: 2\n"},
      {"hyperlocal point of the same layout under its own names",
       [] {
         Rtb_BidRequest_DoubleClickExt_HyperlocalPoint point;
         point.setLatitude(1.5);
         point.setLongitude(2);
         return point.textFormatString();
       },
       "latitude: 1.5\nlongitude: 2\n"},
      {"no-bid reason OK",
       [] {
         Rtb_AuctionResult_NoBidCandidate candidate;
         candidate.setReasonID(Rtb_NoBidReason::ok);
         return candidate.textFormatString();
       },
       "reason_id: OK\n"},
      {"32-bit list with a negative element",
       [] {
         Rtb_AuctionResult_SpendGroup group;
         // Elements of a 32-bit list print signed, so -1 is not shown as its unsigned bit pattern.
         group.setAbTestGroupIds({1, -1});
         return group.textFormatString();
       },
       "ab_test_group_ids: [1, -1]\n"},
  };
  checkTextExamples(examples);
}

TEST(RtbSchemaText, BidRequestAndItsRecords) {
  const TextExample examples[] = {
      {"empty mopub data block, consent wrapper holding true",
       [] {
         Rtb_BidRequest_User user;
         // One empty sub-message block, and a wrapper whose set value prints inside its block.
         user.mutableMopubData();
         user.mutableConsent().setValue(true);
         return user.textFormatString();
       },
       "mopub_data {\n}\nconsent {\n  value: true\n}\n"},
      {"empty depth wrapper",
       [] {
         Rtb_BidRequest_Session session;
         session.mutableDepth();
         return session.textFormatString();
       },
       "depth {\n}\n"},
      {"NaN fee fraction",
       [] {
         Rtb_BidRequest_Mediator mediator;
         // A NaN is treated as a set value and prints as nan.
         mediator.setFeeFraction(std::numeric_limits<double>::quiet_NaN());
         return mediator.textFormatString();
       },
       "fee_fraction: nan\n"},
      {"negative zero fee fraction",
       [] {
         Rtb_BidRequest_Mediator mediator;
         // The expected text is empty, so a negative zero is treated like zero and not printed.
         mediator.setFeeFraction(-0.0);
         return mediator.textFormatString();
       },
       ""},
      {"model tag override",
       [] {
         // Shares its layout with the targeted region; the two differ only in the names they
         // print.
         Rtb_BidRequest_ModelTagOverride tag;
         tag.setId(1);
         tag.setModelType("a");
         tag.setReferenceTag("b");
         tag.setOverrideTag("c");
         return tag.textFormatString();
       },
       "id: 1\nmodel_type: \"a\"\nreference_tag: \"b\"\noverride_tag: \"c\"\n"},
      {"targeted region of the same layout",
       [] {
         Rtb_BidRequest_TargetedRegion region;
         region.setId(1);
         region.setName("a");
         region.setCountryCode("b");
         region.setRegionCode("c");
         return region.textFormatString();
       },
       "id: 1\nname: \"a\"\ncountry_code: \"b\"\nregion_code: \"c\"\n"},
      {"packed enumeration list of names and numbers",
       [] {
         Rtb_BidRequest_Banner banner;
         // A packed enumeration list mixes names and bare numbers in one bracketed line.
         banner.setBlockedCreativeAttributes(
             {Rtb_CreativeAttribute::autoplayAudio, enumFromNumber<Rtb_CreativeAttribute>(99)});
         return banner.textFormatString();
       },
       "blocked_creative_attributes: [AUTOPLAY_AUDIO, 99]\n"},
      {"undeclared session count type",
       [] {
         Rtb_BidRequest_AppodealSession_AppodealSessionCount count;
         count.setType(enumFromNumber<Rtb_BidRequest_AppodealSession_AppodealSessionCountType>(99));
         return count.textFormatString();
       },
       "type: 99\n"},
      {"publisher block before has_app_ads_txt",
       [] {
         Rtb_BidRequest_App app;
         // Set before the publisher, printed after it, so its number is higher.
         app.setHasAppAdsTxt(true);
         app.mutablePublisher().setId("p");
         return app.textFormatString();
       },
       "publisher {\n  id: \"p\"\n}\nhas_app_ads_txt: true\n"},
      {"request exchange by name, an empty loss block",
       [] {
         Rtb_BidRequest request;
         // A repeated sub-message element with nothing set still prints as an empty block.
         request.mutableDoubleclickLosses().emplace_back();
         request.setExchange(Tessival_Exchange::quorvel);
         return request.textFormatString();
       },
       "exchange: QUORVEL\ndoubleclick_losses {\n}\n"},
      {"undeclared exchange as a number",
       [] {
         Rtb_BidRequest request;
         request.setExchange(enumFromNumber<Tessival_Exchange>(5));
         return request.textFormatString();
       },
       "exchange: 5\n"},
      {"impression wrapper block and 32-bit list",
       [] {
         Rtb_BidRequest_Impression impression;
         // The wrapper block, made present after the list, still prints first.
         impression.setBlockedCreativeIds({1, -1});
         impression.mutableViewability();
         return impression.textFormatString();
       },
       "viewability {\n}\nblocked_creative_ids: [1, -1]\n"},
      {"storage geo block with its unknown fields inside",
       [] {
         Rtb_BidRequest_Device device;
         // Unknown bytes of a sub-message in storage print inside its block, after its declared
         // fields, at the block's indentation.
         device.setFamily(Tessival_DeviceFamily::ipad);
         device.mutableGeo().setCountry("c");
         device.mutableGeo().setUnknownFields(testing::bytesFromHex("20 05"));
         return device.textFormatString();
       },
       "geo {\n  country: \"c\"\n  4: 5\n}\nfamily: IPAD\n"},
      {"debug description of a default value", [] { return Rtb_BidRequest_PMP().debugDescription(); },
       "QuorvelAds.Rtb_BidRequest.PMP:\n"},
      {"debug description of the nested Data message",
       [] {
         Rtb_BidRequest_NativeAsset_DataMessage data;
         data.setLength(3);
         // The proto name keeps its ".Data" ending, while the type name printed in the header
         // carries the "Message" suffix.
         return std::string(Rtb_BidRequest_NativeAsset_DataMessage::protoMessageName()) + "\n" +
                data.debugDescription();
       },
       "rtb.BidRequest.NativeAsset.Data\nQuorvelAds.Rtb_BidRequest.NativeAsset.DataMessage:\nlength: 3\n"},
  };
  checkTextExamples(examples);
}

TEST(RtbSchemaText, AudienceAndAttributionRecords) {
  const TextExample examples[] = {
      {"user data in number order, personas by name or number",
       [] {
         Rtb_UserData data;
         data.setId("a");
         data.setNumSourceApps(3);
         // Set in the reverse of the expected order, so personas has the lowest of the three
         // numbers.
         data.setPersonas({Tessival_Persona::cashAndPrizes, enumFromNumber<Tessival_Persona>(10)});
         return data.textFormatString();
       },
       "personas: [CASH_AND_PRIZES, 10]\nnum_source_apps: 3\nid: \"a\"\n"},
      {"geo unknown fields after the last field",
       [] {
         Rtb_Geo geo;
         // Unknown bytes set before a declared field still print after it.
         geo.setUnknownFields(testing::bytesFromHex("20 05"));
         geo.setCountry("FR");
         return geo.textFormatString();
       },
       "country: \"FR\"\n4: 5\n"},
      {"click wrapper holding false, headers",
       [] {
         Rtb_Click click;
         // A wrapper made present but holding the default false prints an empty block. Each header
         // prints as its own block, with its string list inside, one line per string.
         click.mutableClientEventIsTrusted();
         Rtb_HTTPHeader& header = click.mutableHeaders().emplace_back();
         header.setKey("k");
         header.setVal({"a", "b"});
         return click.textFormatString();
       },
       "client_event_is_trusted {\n}\nheaders {\n  key: \"k\"\n  val: \"a\"\n  val: \"b\"\n}\n"},
      {"processing steps on one line",
       [] {
         Rtb_ProcessingStack stack;
         // Step 1 has a declared name and prints by that name; 150 has none and prints as a
         // number.
         stack.setSteps({enumFromNumber<Rtb_ProcessingStep>(1), enumFromNumber<Rtb_ProcessingStep>(150)});
         return stack.textFormatString();
       },
       "steps: [STEWARD_IS_REJECTED_ANONYMOUS_IP, 150]\n"},
      {"app event 64-bit list and an empty wrapper",
       [] {
         Rtb_AppEvent event;
         event.setProductIds({1, -2});
         event.mutableLtvScore();
         return event.textFormatString();
       },
       "product_ids: [1, -2]\nltv_score {\n}\n"},
      {"string list one line each, an empty string included",
       [] {
         Rtb_Postback postback;
         // An empty string is still an element and prints as two quote marks.
         postback.setInvalidFields({"a", ""});
         return postback.textFormatString();
       },
       "invalid_fields: \"a\"\ninvalid_fields: \"\"\n"},
      {"undeclared loss reason, negative zero sample rate",
       [] {
         Rtb_Loss loss;
         loss.setInternalLossReason(enumFromNumber<Rtb_InternalLossReason>(99));
         // The undeclared reason prints as a number, and the negative zero is left out.
         loss.setSampleRate(-0.0);
         return loss.textFormatString();
       },
       "internal_loss_reason: 99\n"},
      {"tessival value names exactly as declared",
       [] {
         Rtb_ClickParams params;
         params.setExchange(Tessival_Exchange::a9Tam);
         Rtb_TrackerParams tracker;
         tracker.setTracker(Tessival_Tracker::quorvelS2S);
         // The two renderings are joined, so each one must end with its own newline.
         return params.textFormatString() + tracker.textFormatString();
       },
       "exchange: A9TAM\ntracker: QUORVEL_S2S\n"},
      {"bytes escaped",
       [] {
         Rtb_DeviceIDBlacklist blacklist;
         // The explicit length keeps the NUL byte, which a constructor taking only a char pointer
         // would stop at. The expected text shows each byte as a three-digit octal escape.
         blacklist.setGlobalBloomFilter(std::string("\x00\xFF", 2));
         return blacklist.textFormatString();
       },
       "global_bloom_filter: \"\\000\\377\"\n"},
  };
  checkTextExamples(examples);
}

}  // namespace
}  // namespace QuorvelAds
