// What messages feed into a hasher, in which order and at which width; equal
// messages hash alike.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>

#include "support/bytes.h"
#include "support/hash_recording.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using testing::HashFeed;
using testing::bytesFromHex;
using Kind = HashFeed::Kind;

HashFeed word(uint64_t v) { return {Kind::word, v, {}}; }
HashFeed int64(int64_t v) { return {Kind::int64, static_cast<uint64_t>(v), {}}; }
HashFeed int32(int32_t v) { return {Kind::int32, static_cast<uint32_t>(v), {}}; }
HashFeed byte(uint8_t v) { return {Kind::byte, v, {}}; }
HashFeed text(std::string v) { return {Kind::string, 0, std::move(v)}; }
HashFeed bytes(std::string v) { return {Kind::bytes, 0, std::move(v)}; }

template <class M>
std::vector<HashFeed> feedsOf(const M& message) {
  return testing::recordedFeeds(M::typeInfo(), &message);
}

TEST(HashFeeds, ScalarsWidenToSixtyFourBitsInFieldNumberOrder) {
  Qvtest_Scalars message;
  message.setSparse(Qvtest_Sparse::minusOne);  // 16
  message.setFlag(true);                       // 13
  message.setU32(0xFFFFFFFF);                  // 4: zero-extended
  message.setI32(-1);                          // 3: sign-extended
  message.setFlt(0.5f);                        // 11: as a double
  message.setDbl(-0.0);                        // 12: equal to zero, not fed
  message.setText("t");                        // 14
  message.setUnknownFields(bytesFromHex("A0 06 05"));
  const std::vector<HashFeed> expected = {
      word(3),  int64(-1),
      word(4),  int64(0xFFFFFFFF),
      word(11), int64(static_cast<int64_t>(std::bit_cast<uint64_t>(0.5))),
      word(13), byte(1),
      word(14), text("t"),
      word(16), word(static_cast<uint64_t>(-1)),
      bytes(bytesFromHex("A0 06 05")),
  };
  EXPECT_EQ(feedsOf(message), expected);
}

TEST(HashFeeds, RepeatedScalarsCountThenElementsAtTheirOwnWidth) {
  Qvtest_Repeated message;
  message.setI32({-1, 2});
  message.setI64({-1});
  message.setText({""});
  message.setSparse({Qvtest_Sparse::twenty});
  const std::vector<HashFeed> expected = {
      word(1),  word(2), int32(-1), int32(2),
      word(2),  word(1), int64(-1),
      word(8),  word(1), text(""),
      word(10), word(1), word(20),
  };
  EXPECT_EQ(feedsOf(message), expected);
}

TEST(HashFeeds, SubMessagesFeedThemselvesAndRepeatedMessagesHaveNoCount) {
  Qvtest_Holder message;
  message.mutableScalars();  // present and empty: its number only
  message.mutableItems().emplace_back();
  message.mutableItems().emplace_back().setValue(2);
  message.setCount(0);  // a oneof member holding its default is fed
  const std::vector<HashFeed> expected = {
      word(1),
      word(6), word(2), int64(2),
      word(8), int64(0),
  };
  EXPECT_EQ(feedsOf(message), expected);
}

TEST(HashFeeds, StorageMessagesFeedTheirFieldsThenTheirUnknownBytes) {
  Qvtest_Big message;
  message.setF2(7);
  message.setPickText("");
  message.setUnknownFields(bytesFromHex("A0 06 05"));
  const std::vector<HashFeed> expected = {word(2), int64(7), word(18), text(""), bytes(bytesFromHex("A0 06 05"))};
  EXPECT_EQ(feedsOf(message), expected);
}

TEST(HashValues, EqualMessagesHashAlike) {
  Qvtest_Scalars composed;
  composed.setText("caf\u00e9");
  Qvtest_Scalars decomposed;
  decomposed.setText("cafe\u0301");
  EXPECT_EQ(composed.hashValue(), decomposed.hashValue());
  EXPECT_EQ(feedsOf(composed), feedsOf(decomposed));

  Qvtest_Holder zero;
  zero.setRatioValue(0.0);
  Qvtest_Holder negativeZero;
  negativeZero.setRatioValue(-0.0);
  ASSERT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hashValue(), negativeZero.hashValue());

  Qvtest_Big big;
  big.setF1("x");
  Qvtest_Big copy = big;
  copy.setF2(0);  // unshares the storage, same fields
  EXPECT_FALSE(copy._sharesStorageWith(big));
  EXPECT_EQ(copy.hashValue(), big.hashValue());
}

// The hash visitor writes feeds straight into the hasher's buffer; the same
// feeds given to the hasher's own methods one by one hash alike. Long and
// non-ASCII strings and unknown bytes cross the buffer's end.
TEST(HashValues, BufferedFeedsHashLikeTheHashersOwnFeeds) {
  Qvtest_Repeated message;
  message.setI32({-1, 2});
  // Lengths around the sizes that take the buffered short path, ASCII and not.
  message.setText({std::string(300, 'a'), "e\xCC\x81", std::string(2000, 'b'), "x", std::string(17, 'c'),
                   std::string(40, 'd') + "e\xCC\x81", std::string(128, 'f'), std::string(129, 'g'), ""});
  message.setUnknownFields(bytesFromHex("A0 06 05"));
  protobuf::Hasher oneByOne;
  testing::replay(feedsOf(message), oneByOne);
  EXPECT_EQ(message.hashValue(), oneByOne.finalize());
}

TEST(HashValues, DifferingMessagesHashApartAndSeedsAreHonoured) {
  Qvtest_Scalars a;
  a.setText("ab");
  Qvtest_Scalars b;
  b.setText("a");
  b.setData("b");
  EXPECT_NE(a.hashValue(), b.hashValue());
  EXPECT_EQ(a.hashValue(42), a.hashValue(42));
  EXPECT_NE(a.hashValue(42), a.hashValue(43));
  EXPECT_EQ(std::hash<Qvtest_Scalars>()(a), a.hashValue());
}

TEST(HashValues, EnumerationsHashTheirNumber) {
  EXPECT_EQ(protobuf::enumHashValue(Qvtest_Sparse::twenty, 7), protobuf::enumHashValue(protobuf::enumFromNumber<Qvtest_Sparse>(20), 7));
  protobuf::Hasher hasher(7);
  hasher.feedWord(20);
  EXPECT_EQ(protobuf::enumHashValue(Qvtest_Sparse::twenty, 7), hasher.finalize());
}

}  // namespace
}  // namespace QuorvelAds
