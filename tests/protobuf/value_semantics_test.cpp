// Messages are plain values: copies are independent, large messages share
// their storage until one copy changes, and equality follows the field rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using testing::bytesFromHex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holder keeps its fields inline, so a copy is deep. Changing the copy's sub-message and list
// element leaves the original's values in place.
TEST(ValueSemantics, CopiesOfInlineMessagesAreIndependent) {
  Qvtest_Holder original;
  original.mutableScalars().setText("a");
  original.mutableItems().emplace_back().setValue(1);
  Qvtest_Holder copy = original;
  copy.mutableScalars().setText("b");
  copy.mutableItems()[0].setValue(2);
  EXPECT_EQ(original.scalars().text(), "a");
  EXPECT_EQ(original.items()[0].value(), 1);
  EXPECT_NE(copy, original);
}

// Copying a storage message shares its storage object, and setting unknown bytes keeps the
// sharing. Only a change to a field gives the copy storage of its own.
TEST(CopyOnWrite, CopiesShareStorageUntilOneChanges) {
  Qvtest_Big original;
  original.setF1("a");
  Qvtest_Big copy = original;
  EXPECT_TRUE(copy._sharesStorageWith(original));
  EXPECT_EQ(copy, original);

  copy.setUnknownFields(bytesFromHex("A0 06 05"));  // unknown bytes live in the value
  EXPECT_TRUE(copy._sharesStorageWith(original));

  copy.setF1("b");
  EXPECT_FALSE(copy._sharesStorageWith(original));
  EXPECT_EQ(original.f1(), "a");
  EXPECT_EQ(copy.f1(), "b");
}

// Decoding writes fields, so the copy first gets storage of its own. Afterwards f2 reads 2 only in
// the copy.
TEST(CopyOnWrite, DecodingIntoACopyLeavesTheOriginal) {
  Qvtest_Big original;
  original.setF2(1);
  Qvtest_Big copy = original;
  ASSERT_EQ(copy.decode(bytesFromHex("10 02 1A 01 61")), protobuf::DecodeStatus::ok);
  EXPECT_EQ(original.f2(), 1);
  EXPECT_EQ(copy.f2(), 2);
  EXPECT_NE(copy, original);
}

// Two default values share the default storage. Neither a setter on one nor a decode into the
// other may write into it, which a fresh default then shows.
TEST(CopyOnWrite, TheDefaultStorageIsNeverChanged) {
  Qvtest_Big first;
  Qvtest_Big second;
  EXPECT_TRUE(first._sharesStorageWith(second));
  first.setF1("changed");
  ASSERT_EQ(second.decode(bytesFromHex("10 05")), protobuf::DecodeStatus::ok);
  const Qvtest_Big fresh;
  EXPECT_EQ(fresh.f1(), "");
  EXPECT_EQ(fresh.f2(), 0);
  EXPECT_EQ(fresh.serializedBytes(), "");
}

// Changing a nested storage message through the copy's mutableNested must not reach the original's
// nested value.
TEST(CopyOnWrite, ANestedStorageMessageChangesOnlyInTheCopy) {
  Qvtest_Big original;
  original.mutableNested().setF1("inner");
  Qvtest_Big copy = original;
  copy.mutableNested().setF1("changed");
  EXPECT_EQ(original.nested().f1(), "inner");
  EXPECT_EQ(copy.nested().f1(), "changed");
}

// Growing the vector moves every element, default values among them. After the moves and the
// clear, the default storage must still read as empty and still separate on a change, so no count
// went wrong.
TEST(CopyOnWrite, MovesKeepReferenceCountsExact) {
  std::vector<Qvtest_Big> values;
  for (int i = 0; i < 100; ++i) {  // growing the vector moves its elements
    values.emplace_back().setF2(i);
    values.emplace_back();
  }
  Qvtest_Big moved = std::move(values[0]);
  EXPECT_EQ(moved.f2(), 0);
  EXPECT_EQ(values[0], Qvtest_Big());  // a moved-from value reads as the default
  values.clear();
  const Qvtest_Big fresh;
  EXPECT_EQ(fresh.serializedBytes(), "");
  Qvtest_Big changed = fresh;
  changed.setF1("x");
  EXPECT_EQ(fresh.f1(), "");
}

// Four threads each make 2000 copies of the same message and change them, so counts on the shared
// storage change concurrently. A failure inside a thread aborts the process. The shared value must
// end unchanged.
TEST(CopyOnWrite, ConcurrentCopiesAndChangesKeepCountsExact) {
  Qvtest_Big shared;
  shared.setF1("shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i) {
        Qvtest_Big copy = shared;
        copy.setF2(t * 10000 + i);
        if (copy.f1() != "shared" || copy.f2() != t * 10000 + i) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.f1(), "shared");
  EXPECT_EQ(shared.f2(), 0);
}

// Inline fields compare by value, and NaN is unequal to itself, so the message is unequal to its
// own copy.
TEST(Equality, NaNMakesAnInlineValueUnequalToItself) {
  Qvtest_Scalars message;
  message.setDbl(kNaN);
  const Qvtest_Scalars copy = message;
  EXPECT_FALSE(message == copy);
}

// A decoded copy has storage of its own, so its NaN is compared by value and the messages differ.
TEST(Equality, NaNInSharedStorageEqualsItsUnchangedCopiesOnly) {
  Qvtest_Big message;
  message.setF3(kNaN);
  const Qvtest_Big copy = message;
  EXPECT_TRUE(message == copy);  // one storage object: fields count as equal
  const auto decoded = Qvtest_Big::fromBytes(message.serializedBytes());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_FALSE(message == *decoded);
}

// 0.0 and -0.0 compare equal, and both equal the default. A present empty sub-message, or a oneof
// string set to "", makes a message differ from the default. Strings compare by canonical
// equivalence even though they serialise differently.
TEST(Equality, FieldRules) {
  Qvtest_Scalars zero;
  zero.setDbl(0.0);
  Qvtest_Scalars negativeZero;
  negativeZero.setDbl(-0.0);
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero, Qvtest_Scalars());

  Qvtest_Holder present;
  present.mutableScalars();
  EXPECT_NE(present, Qvtest_Holder());

  Qvtest_Holder emptyName;
  emptyName.setName("");
  EXPECT_NE(emptyName, Qvtest_Holder());

  Qvtest_Scalars composed;
  composed.setText("caf\u00e9");
  Qvtest_Scalars decomposed;
  decomposed.setText("cafe\u0301");
  EXPECT_EQ(composed, decomposed);
  EXPECT_NE(composed.serializedBytes(), decomposed.serializedBytes());

  Qvtest_Scalars bytesA;
  bytesA.setData("caf\u00e9");
  Qvtest_Scalars bytesB;
  bytesB.setData("cafe\u0301");
  EXPECT_NE(bytesA, bytesB);  // bytes compare byte for byte

  Qvtest_Scalars unknownA;
  unknownA.setUnknownFields(bytesFromHex("A0 06 05 A8 06 01"));
  Qvtest_Scalars unknownB;
  unknownB.setUnknownFields(bytesFromHex("A8 06 01 A0 06 05"));
  EXPECT_NE(unknownA, unknownB);  // same records, other order

  Qvtest_Scalars unrecognised;
  // An enum made from the number 20 equals the declared case twenty.
  unrecognised.setSparse(protobuf::enumFromNumber<Qvtest_Sparse>(20));
  Qvtest_Scalars declared;
  declared.setSparse(Qvtest_Sparse::twenty);
  EXPECT_EQ(unrecognised, declared);
}

// The two types serialise to the same bytes, yet isEqualTo is false even for two defaults; it is
// true only against the same type.
TEST(Equality, AnotherTypeIsNeverEqualEvenWithTheSameLayout) {
  Qvtest_Pair pair;
  pair.setFirst(1);
  Qvtest_AlsoPair alsoPair;
  alsoPair.setFirst(1);
  EXPECT_EQ(pair.serializedBytes(), alsoPair.serializedBytes());
  EXPECT_FALSE(pair.isEqualTo(alsoPair));
  EXPECT_FALSE(Qvtest_Pair().isEqualTo(Qvtest_AlsoPair()));
  EXPECT_TRUE(pair.isEqualTo(Qvtest_Pair(pair)));
}

// A message with no required fields reads as initialised even when it holds only unknown bytes.
// Type info gives the proto name, the generated type name, whether storage is used, and the field
// list, with oneof members in their declaration order.
TEST(Messages, AreAlwaysInitialisedAndKnowTheirNames) {
  const auto decoded = Qvtest_Holder::fromBytes(bytesFromHex("A0 06 05"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->isInitialized());
  EXPECT_EQ(Qvtest_Holder::protoMessageName(), "qvtest.Holder");
  EXPECT_EQ(Qvtest_Holder::DataMessage::protoMessageName(), "qvtest.Holder.Data");
  EXPECT_EQ(Qvtest_Holder::DataMessage::typeInfo().typeName, "Qvtest_Holder.DataMessage");
  EXPECT_TRUE(Qvtest_Big::typeInfo().usesStorage);
  EXPECT_FALSE(Qvtest_Holder::typeInfo().usesStorage);

  const auto& names = Qvtest_Holder::typeInfo().fields;
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[6].protoName, "name");  // oneof members in declaration order
  EXPECT_EQ(names[11].protoName, "id_url");
  EXPECT_EQ(names[11].jsonName, "idUrl");
  EXPECT_EQ(names[8].jsonName, "ratioValue");
}

// The oneof reports no case until a member is set. After ratioValue is set, reading count, another
// member, gives its default.
TEST(Messages, MemberNamesFollowTheNamingRules) {
  Qvtest_Holder holder;
  holder.setIdURL("u");                              // id_url
  holder.mutableData().setDescription_p("text");     // description is taken
  holder.setType(Qvtest_Holder::TypeEnum::typeA);    // a nested enum named Type
  EXPECT_EQ(holder.choice().currentCase(), Qvtest_Holder::OneOf_Choice::Case::none);
  holder.setRatioValue(1.0);
  EXPECT_EQ(holder.choice().currentCase(), Qvtest_Holder::OneOf_Choice::Case::ratioValue);
  EXPECT_EQ(holder.count(), 0);  // another member reads as its default
}

}  // namespace
}  // namespace QuorvelAds
