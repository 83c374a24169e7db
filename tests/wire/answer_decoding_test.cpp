// Decoding of what the ad server sends: ad-response batches (the answer of
// "RequestAds" and the content of bid payloads) and the empty answer of the
// report methods.
#include <gtest/gtest.h>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "support/bytes.h"

namespace QuorvelAds {
namespace {

using protobuf::DecodeOptions;
using protobuf::DecodeStatus;
using testing::bytesFromHex;
using testing::hexOf;

// Decodes the hex bytes with the given options and records a failure, tagged with the hex, when
// the status differs from the expected one. The batch is returned whatever the status, so tests
// can inspect what a failed decode left behind.
Tolvar_AdResponseBatch decodeBatch(const char* hex, DecodeStatus expected = DecodeStatus::ok,
                                   DecodeOptions options = {}) {
  Tolvar_AdResponseBatch batch;
  EXPECT_EQ(batch.decode(bytesFromHex(hex), options), expected) << hex;
  return batch;
}

TEST(AnswerDecoding, ZeroBytesAreAnEmptyAnswer) {
  EXPECT_EQ(decodeBatch(""), Tolvar_AdResponseBatch());
  Empty empty;
  EXPECT_EQ(empty.decode(""), DecodeStatus::ok);
  // Tag 08 is field 1 as a varint and 12 00 is field 2 with zero length; Empty declares neither,
  // so both are kept byte for byte.
  EXPECT_EQ(empty.decode(bytesFromHex("08 01 12 00")), DecodeStatus::ok);
  EXPECT_EQ(hexOf(empty.unknownFields()), "08 01 12 00");
}

TEST(AnswerDecoding, UnknownFieldsStayWhereTheyWereMet) {
  // Tag 08 gives field 1 the varint wire type, which does not match the length-delimited ad
  // responses, so the bytes land in the batch's unknown fields and no response is created.
  const auto wrongWireType = decodeBatch("08 01");
  EXPECT_TRUE(wrongWireType.adResponses().empty());
  EXPECT_EQ(hexOf(wrongWireType.unknownFields()), "08 01");

  // Field 5 inside a response; field 20 inside its VAST.
  const auto batch = decodeBatch("0A 07 28 07 4A 03 A0 01 05");
  ASSERT_EQ(batch.adResponses().size(), 1u);
  const Tolvar_AdResponse& response = batch.adResponses()[0];
  EXPECT_EQ(hexOf(response.unknownFields()), "28 07");
  EXPECT_EQ(hexOf(response.vast().unknownFields()), "A0 01 05");
  EXPECT_EQ(batch.unknownFields(), "");
}

TEST(AnswerDecoding, AFailureKeepsTheResponsesCompletedBeforeIt) {
  // Two responses with one-byte ids: the first is "a", the second is the byte FF, which is not
  // valid UTF-8.
  const auto batch = decodeBatch("0A 03 0A 01 61 0A 03 0A 01 FF", DecodeStatus::invalidUTF8);
  ASSERT_EQ(batch.adResponses().size(), 1u);
  EXPECT_EQ(batch.adResponses()[0].id(), "a");
  // Unlike decode, fromBytes gives back no value on failure rather than a partial batch.
  EXPECT_FALSE(Tolvar_AdResponseBatch::fromBytes(bytesFromHex("0A 03 0A 01 61 0A 03 0A 01 FF")).has_value());

  // The price, a double, cut one byte short.
  decodeBatch("0A 09 81 01 00 00 00 00 00 00 00", DecodeStatus::truncated);
}

TEST(AnswerDecoding, AFailureAppendsNoneOfTheUnknownFieldsItRead) {
  // Unknown field 2, response "a", unknown field 3, then a response whose id
  // is not UTF-8.
  const auto batch = decodeBatch("10 01 0A 03 0A 01 61 18 02 0A 03 0A 01 FF", DecodeStatus::invalidUTF8);
  ASSERT_EQ(batch.adResponses().size(), 1u);
  EXPECT_EQ(batch.adResponses()[0].id(), "a");
  // The unknown fields 2 and 3 read before the failure are dropped, even though the response
  // between them is kept.
  EXPECT_EQ(batch.unknownFields(), "");

  Empty empty;
  // The length 05 promises five bytes but only one follows, so decoding stops as truncated and the
  // 08 01 read before it is not kept either.
  EXPECT_EQ(empty.decode(bytesFromHex("08 01 12 05 61")), DecodeStatus::truncated);
  EXPECT_EQ(empty.unknownFields(), "");
}

TEST(AnswerDecoding, FieldValues) {
  // Ten varint bytes carry -1 as a 64-bit two's-complement number, and the enumeration keeps the
  // number -1 instead of rejecting it.
  EXPECT_EQ(protobuf::enumNumber(decodeBatch("0A 0B 18 FF FF FF FF FF FF FF FF FF 01").adResponses()[0].publisherCreativeType()), -1);
  // The varint is 2^32 + 1; only its low 32 bits, 1, are kept, and the test expects that to read
  // as html.
  EXPECT_EQ(decodeBatch("0A 06 18 81 80 80 80 10").adResponses()[0].publisherCreativeType(),
            Tolvar_PublisherCreativeType::html);
  // The creative's bool arrives as the varint 2, and any nonzero varint reads as true.
  EXPECT_TRUE(decodeBatch("0A 06 4A 04 1A 02 48 02").adResponses()[0].vast().creative().skipToEndscreen());

  // An empty wrapper record still marks the delay as present, with the default value 0.
  const auto emptyDelay = decodeBatch("0A 02 5A 00").adResponses()[0];
  EXPECT_TRUE(emptyDelay.hasSkipDelaySeconds());
  EXPECT_EQ(emptyDelay.skipDelaySeconds().value(), 0.0);
  // The wrapper's field 2 stays in the wrapper's own unknown fields, not in the response's.
  const auto delayWithUnknown = decodeBatch("0A 04 5A 02 10 05").adResponses()[0];
  EXPECT_EQ(hexOf(delayWithUnknown.skipDelaySeconds().unknownFields()), "10 05");
}

TEST(AnswerDecoding, MarkupMembersAreReplacedOrMerged) {
  using Case = Tolvar_AdResponse::OneOf_Markup::Case;
  // Both records are field 9, the VAST member, and the second merges into the first instead of
  // replacing it, so the list from each survives.
  const auto merged = decodeBatch("0A 0A 4A 03 0A 01 61 4A 03 12 01 62").adResponses()[0];
  EXPECT_EQ(merged.markup().currentCase(), Case::vast);
  EXPECT_EQ(merged.vast().errorUrls(), std::vector<std::string>{"a"});
  EXPECT_EQ(merged.vast().impressionUrls(), std::vector<std::string>{"b"});

  // An HTML member (field 8) followed by an empty VAST record ends as VAST: a later member of the
  // markup replaces an earlier one.
  EXPECT_EQ(decodeBatch("0A 05 42 01 68 4A 00").adResponses()[0].markup().currentCase(), Case::vast);

  // Field 9 with a varint wire type is not a VAST record, so it goes to the unknown fields and the
  // HTML member stays.
  const auto kept = decodeBatch("0A 05 42 01 68 48 05").adResponses()[0];
  EXPECT_EQ(kept.html(), "h");
  EXPECT_EQ(hexOf(kept.unknownFields()), "48 05");

  const auto unified = decodeBatch("0A 06 4A 00 92 01 01 75").adResponses()[0];
  EXPECT_EQ(unified.markup().currentCase(), Case::unifiedHtml);
  EXPECT_EQ(unified.unifiedHtml(), "u");
}

TEST(AnswerDecoding, ARepeatedSubMessageMergesBothOccurrences) {
  // version "1" and fidelity 1, then version "2", network "n" and fidelity 2.
  const auto response =
      decodeBatch("0A 15 3A 07 0A 01 31 4A 02 08 01 3A 0A 0A 01 32 52 01 6E 4A 02 08 02").adResponses()[0];
  const Tolvar_SKAdNetwork& skan = response.skAdNetwork();
  // Singular fields take the value of their last occurrence, while the repeated fidelities of both
  // occurrences are appended in order.
  EXPECT_EQ(skan.version(), "2");
  EXPECT_EQ(skan.network(), "n");
  ASSERT_EQ(skan.fidelities().size(), 2u);
  EXPECT_EQ(skan.fidelities()[0].fidelity(), 1);
  EXPECT_EQ(skan.fidelities()[1].fidelity(), 2);
}

TEST(AnswerDecoding, NestingLimits) {
  // The limit counts the batch itself as level 1: a scalar at the top stays within 1, while an
  // empty response at level 2 exceeds it.
  decodeBatch("10 01", DecodeStatus::ok, DecodeOptions{1});
  decodeBatch("0A 00", DecodeStatus::tooDeep, DecodeOptions{1});
  // Batch, response, VAST, creative, tracking event: depth 5.
  decodeBatch("0A 06 4A 04 1A 02 52 00", DecodeStatus::tooDeep, DecodeOptions{4});
  // Batch, response, VAST and creative make depth 4, which a limit of 4 allows.
  decodeBatch("0A 04 4A 02 1A 00", DecodeStatus::ok, DecodeOptions{4});
  decodeBatch("0A 06 4A 04 1A 02 52 00", DecodeStatus::ok, DecodeOptions{100});
}

TEST(AnswerDecoding, EveryDecodedResponseHasStorageOfItsOwn) {
  const auto batch = decodeBatch("0A 03 0A 01 61 0A 03 0A 01 62");
  ASSERT_EQ(batch.adResponses().size(), 2u);
  const Tolvar_AdResponse fresh;
  // Responses use shared storage, so each decoded one must own its storage, or a write to one
  // would show through another. A response made after decoding neither aliases them nor carries
  // their ids.
  EXPECT_FALSE(batch.adResponses()[0]._sharesStorageWith(batch.adResponses()[1]));
  EXPECT_FALSE(batch.adResponses()[0]._sharesStorageWith(fresh));
  EXPECT_EQ(fresh.id(), "");
}

}  // namespace
}  // namespace QuorvelAds
