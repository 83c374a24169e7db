// Bid payloads as the ad units receive them: strict base64 of a scrambled
// ad response batch.
#include "QuorvelAds/core/BidPayload.h"

#include <gtest/gtest.h>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"

namespace QuorvelAds {
namespace {

std::string payloadOf(const std::string& plainBytes) {
  const std::string scrambled = transportScramble(plainBytes);
  return base64Encode({reinterpret_cast<const std::uint8_t*>(scrambled.data()), scrambled.size()});
}

Tolvar_AdResponse adWithID(std::string id) {
  Tolvar_AdResponse response;
  response.setId(std::move(id));
  response.setImpressionURL("https://tracking.example/impression");
  response.setHtml("<html></html>");
  return response;
}

TEST(BidPayloadTest, KnownPayloadReadsAsItsBatch) {
  // Base64 of the scrambled encoding of a batch holding one response, id "a".
  const std::optional<Tolvar_AdResponseBatch> batch = readBidPayload("3HDMDck=");
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->adResponses().size(), 1u);
  EXPECT_EQ(batch->adResponses()[0].id(), "a");
}

// Each payload as the ad unit's completion receives it.
TEST(BidPayloadTest, PayloadsAndWhatTheUnitGets) {
  Tolvar_AdResponseBatch three;
  three.setAdResponses({adWithID("first"), adWithID("second"), adWithID("third")});
  const std::string good = payloadOf(three.serializedBytes());
  const std::string truncatedBytes = three.serializedBytes().substr(0, three.serializedBytes().size() - 3);
  struct Case {
    std::string name;
    std::string payload;
    std::optional<std::string> adID;  // none: the unit fails
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"three responses", good, "first", ""},
      {"empty text: an empty batch", "", std::nullopt, "No ads returned"},
      {"line break inside", good.substr(0, 8) + "\n" + good.substr(8), std::nullopt,
       "Failed to parse encrypted response batch"},
      {"space inside", good.substr(0, 8) + " " + good.substr(8), std::nullopt,
       "Failed to parse encrypted response batch"},
      {"base64 cut short", good.substr(0, good.size() - 1), std::nullopt, "Failed to parse encrypted response batch"},
      {"truncated message", payloadOf(truncatedBytes), std::nullopt, "Failed to parse encrypted response batch"},
      {"not scrambled", base64Encode({reinterpret_cast<const std::uint8_t*>(three.serializedBytes().data()),
                                      three.serializedBytes().size()}),
       std::nullopt, "Failed to parse encrypted response batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int deliveries = 0;
    std::optional<Ad> ad;
    std::optional<Tolvar_Error> error;
    loadAdFromBidPayload(c.payload, [&](std::optional<Ad> deliveredAd, std::optional<Tolvar_Error> deliveredError) {
      ++deliveries;
      ad = std::move(deliveredAd);
      error = std::move(deliveredError);
    });
    EXPECT_EQ(deliveries, 0);
    EventLoop::main().runUntilIdle();
    EXPECT_EQ(deliveries, 1);
    if (c.adID) {
      ASSERT_TRUE(ad);
      EXPECT_FALSE(error);
      EXPECT_EQ(ad->id, *c.adID);
    } else {
      EXPECT_FALSE(ad);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->sdkError().reason(), Tolvar_SDKError::Reason::adResponseNoFill);
      EXPECT_EQ(error->sdkError().message(), c.failure);
    }
  }
}

// One ad whose HTML makes the batch's encoding exactly `size` bytes long
// (the lengths' varints keep their width near the limit).
std::string batchBytesOfSize(std::size_t size) {
  Tolvar_AdResponseBatch batch;
  batch.setAdResponses({adWithID("big")});
  const std::size_t withoutHTML = batch.serializedBytes().size();
  batch.mutableAdResponses()[0].setHtml(std::string(size - withoutHTML, 'h'));
  const std::size_t grown = batch.serializedBytes().size() - size;  // the varints that grew
  batch.mutableAdResponses()[0].setHtml(std::string(size - withoutHTML - grown, 'h'));
  std::string bytes = batch.serializedBytes();
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

// Decoding at the message limit and one byte past it, as the SDK decodes
// every message from the ad server.
TEST(BidPayloadTest, MessagesAreDecodedUpToTheLimitAndWithinTheMemoryBudget) {
  const std::optional<Tolvar_AdResponseBatch> atTheLimit = readBidPayload(payloadOf(batchBytesOfSize(kMessageByteLimit)));
  ASSERT_TRUE(atTheLimit);
  EXPECT_EQ(atTheLimit->adResponses()[0].id(), "big");
  EXPECT_FALSE(readBidPayload(payloadOf(batchBytesOfSize(kMessageByteLimit + 1))));

  // Empty ad records, two bytes each: at the limit, decoding stops when the
  // memory budget is spent; one byte more is refused before decoding.
  std::string emptyRecords;
  for (std::size_t i = 0; i < kMessageByteLimit / 2; ++i) emptyRecords += std::string_view("\x0A\x00", 2);
  EXPECT_FALSE(readBidPayload(payloadOf(emptyRecords)));
  Tolvar_AdResponseBatch batch;
  EXPECT_EQ(batch.decode(emptyRecords, TolvarClient::decodeOptions()), protobuf::DecodeStatus::memoryBudgetExceeded);
  EXPECT_EQ(batch.decode(emptyRecords + '\x08', TolvarClient::decodeOptions()), protobuf::DecodeStatus::inputTooLarge);
}

}  // namespace
}  // namespace QuorvelAds
