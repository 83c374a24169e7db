// The runtime builds, copies, moves and destroys every message over its field
// table: each kind of member (strings, lists of every element kind,
// sub-messages, lists of them, oneofs, shared storage) must come through
// copies, moves and assignments whole, a moved-from value must stay usable,
// and lists the runtime builds must be the Lists the accessors show; a
// freed storage message stays freed for AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/address_sanitizer.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/message_type.h"
#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

Qvtest_Scalars fullScalars() {
  Qvtest_Scalars s;
  s.setI64(-5);
  s.setDbl(2.5);
  s.setFlag(true);
  s.setText("a text longer than the sixteen bytes a string keeps inside itself");
  s.setData(std::string("\0\1\2", 3));
  s.setSparse(Qvtest_Sparse::twenty);
  return s;
}

Qvtest_Repeated fullRepeated() {
  Qvtest_Repeated r;
  r.setI32({1, -2, 3});
  r.setI64({1LL << 40});
  r.setS64({-7});
  r.setF32({9, 10});
  r.setDbl({0.5, -0.25});
  r.setFlag({true, false, true});
  r.setText({"short", std::string(40, 'x')});
  r.setData({std::string("\xff", 1)});
  r.setSparse({Qvtest_Sparse::two, protobuf::enumFromNumber<Qvtest_Sparse>(77)});
  r.setScalars({fullScalars(), Qvtest_Scalars(), fullScalars()});
  r.setUnknownFields(testing::bytesFromHex("A0 06 05"));
  return r;
}

// Values with every kind of member, each oneof member among them.
std::vector<Qvtest_Holder> holders() {
  Qvtest_Holder full;
  full.mutableScalars() = fullScalars();
  full.mutableData().setDescription_p("described at some length, past the inline capacity");
  full.mutableData().setValue(4);
  full.setType(Qvtest_Holder::TypeEnum::typeA);
  full.mutableConsent().setValue(true);
  full.mutableItems().emplace_back().setValue(1);
  full.mutableItems().emplace_back().setDescription_p("second");
  full.mutableChild().setIdURL("nested");
  full.mutableChild().mutableChild().setName("deeper");
  full.setIdURL("https://example.com/a/long/enough/url");

  std::vector<Qvtest_Holder> values = {Qvtest_Holder(), full};
  Qvtest_Holder withName = full;
  withName.setName("a oneof string past the inline capacity of a string");
  values.push_back(withName);
  Qvtest_Holder withCount = full;
  withCount.setCount(-3);
  values.push_back(withCount);
  Qvtest_Holder withDetail = full;
  withDetail.setDetail(fullScalars());
  values.push_back(withDetail);
  return values;
}

TEST(Lifecycle, CopiesMovesAndAssignmentsKeepEveryKindOfMember) {
  for (const Qvtest_Holder& original : holders()) {
    const std::string bytes = original.serializedBytes();
    SCOPED_TRACE(testing::hexOf(bytes));
    const Qvtest_Holder copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.serializedBytes(), bytes);

    Qvtest_Holder assigned = holders()[1];
    assigned = original;
    EXPECT_EQ(assigned, original);
    assigned = static_cast<const Qvtest_Holder&>(assigned);  // onto itself
    EXPECT_EQ(assigned.serializedBytes(), bytes);

    Qvtest_Holder source(original);
    Qvtest_Holder moved(std::move(source));
    EXPECT_EQ(moved.serializedBytes(), bytes);
    Qvtest_Holder moveAssigned = holders()[2];
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.serializedBytes(), bytes);
  }
  const Qvtest_Repeated repeated = fullRepeated();
  Qvtest_Repeated copy;
  copy = repeated;
  EXPECT_EQ(copy, repeated);
  const Qvtest_Repeated moved(std::move(copy));
  EXPECT_EQ(moved.serializedBytes(), repeated.serializedBytes());
}

TEST(Lifecycle, AMovedFromValueHoldsEmptyMembersAndTakesNewOnes) {
  Qvtest_Repeated source = fullRepeated();
  const Qvtest_Repeated target(std::move(source));
  EXPECT_TRUE(source.i32().empty());
  EXPECT_TRUE(source.flag().empty());
  EXPECT_TRUE(source.text().empty());
  EXPECT_TRUE(source.scalars().empty());
  EXPECT_TRUE(source.unknownFields().empty());
  source.mutableScalars().emplace_back().setText("again");
  source.mutableSparse().push_back(Qvtest_Sparse::minusOne);
  EXPECT_EQ(source.scalars()[0].text(), "again");
  EXPECT_EQ(target, fullRepeated());

  Qvtest_Holder holder = holders()[2];
  Qvtest_Holder taken(std::move(holder));
  EXPECT_FALSE(holder.hasData());
  EXPECT_TRUE(holder.items().empty());
  EXPECT_EQ(holder.idURL(), "");
  holder.mutableChild().setName("new");
  EXPECT_EQ(holder.child().name(), "new");
  EXPECT_EQ(taken.name(), "a oneof string past the inline capacity of a string");
}

TEST(Lifecycle, ListsTheRuntimeBuildsAreTheListsTheAccessorsShow) {
  // Decoding builds the list of sub-messages; the list's own code then
  // grows, copies and frees it, and the other way round.
  Qvtest_Repeated decoded;
  ASSERT_EQ(decoded.decode(fullRepeated().serializedBytes()), protobuf::DecodeStatus::ok);
  protobuf::List<Qvtest_Scalars>& scalars = decoded.mutableScalars();
  ASSERT_EQ(scalars.size(), 3u);
  for (int i = 0; i < 40; ++i) scalars.push_back(fullScalars());
  scalars.erase(scalars.begin());
  EXPECT_EQ(scalars.size(), 42u);
  Qvtest_Repeated copy = decoded;
  EXPECT_EQ(copy.scalars().size(), 42u);
  EXPECT_EQ(copy.scalars()[0], Qvtest_Scalars());
  EXPECT_EQ(copy, decoded);

  // Lists the list's own code built, copied by the runtime (a copy of the
  // message), and the other way round.
  Qvtest_Repeated built;
  for (int i = 0; i < 20; ++i) {
    built.mutableI32().push_back(i);
    built.mutableFlag().push_back(i % 3 == 0);
    built.mutableText().push_back(std::string(i, 't'));
  }
  built.mutableI32().erase(built.mutableI32().begin() + 2, built.mutableI32().begin() + 5);
  Qvtest_Repeated builtCopy = built;
  builtCopy.mutableI32().push_back(99);
  builtCopy.mutableFlag().insert(builtCopy.mutableFlag().begin(), false);
  EXPECT_EQ(builtCopy.i32().size(), 18u);
  EXPECT_EQ(builtCopy.flag().size(), 21u);
  EXPECT_EQ(builtCopy.text(), built.text());
  Qvtest_Repeated builtDecoded;
  ASSERT_EQ(builtDecoded.decode(built.serializedBytes()), protobuf::DecodeStatus::ok);
  EXPECT_EQ(builtDecoded, built);

  // The runtime's view of a list: its elements and their count.
  const protobuf::ListView view = Qvtest_Scalars::typeInfo().list(&scalars);
  EXPECT_EQ(view.data, scalars.data());
  EXPECT_EQ(view.count, scalars.size());
}

TEST(Lifecycle, StorageMessagesCopyTheirUnknownBytesAndShareTheirFields) {
  Qvtest_Big original;
  original.setF1("shared");
  original.setUnknownFields(testing::bytesFromHex("A0 06 05"));
  Qvtest_Big assigned;
  assigned = original;
  EXPECT_TRUE(assigned._sharesStorageWith(original));
  EXPECT_EQ(assigned.unknownFields(), original.unknownFields());
  Qvtest_Big moved(std::move(assigned));
  EXPECT_TRUE(moved._sharesStorageWith(original));
  EXPECT_EQ(assigned, Qvtest_Big());  // left with the default storage
  assigned.setF1("own");
  EXPECT_EQ(original.f1(), "shared");
}

// The block of a freed storage object is kept for the next one made, and a
// read of the freed message must still be reported. Only AddressSanitizer
// sees it: elsewhere the read goes unnoticed.
TEST(StorageDeathTest, AReadOfAFreedStorageMessageIsReported) {
#ifdef QUORVEL_ADDRESS_SANITIZER
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // Every block kept so far is taken first, so that the freed one is kept.
        std::vector<Qvtest_Big> holders(protobuf::MessageTypeInfo::kSpareStorageBlocks);
        for (Qvtest_Big& holder : holders) holder.setF2(1);
        const std::string* text = nullptr;
        {
          Qvtest_Big message;
          message.setF1("kept in a storage object of its own");
          text = &message.f1();
        }
        std::fprintf(stderr, "read %zu bytes\n", text->size());
      },
      "AddressSanitizer: (use-after-poison|heap-use-after-free)");
#else
  GTEST_SKIP() << "only an AddressSanitizer build reports a use after free";
#endif
}

}  // namespace
}  // namespace QuorvelAds
