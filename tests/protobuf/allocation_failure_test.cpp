// A copy that runs out of memory part-way throws std::bad_alloc and leaves
// nothing behind: the members it had built are freed, a copy assignment
// leaves its target as it was.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "failing_allocator.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

// A value whose copy takes many blocks, of every kind of member.
Qvtest_Holder largeHolder() {
  const std::string longText(64, 't');
  Qvtest_Holder holder;
  holder.mutableScalars().setText(longText);
  holder.mutableData().setDescription_p(longText);
  for (int i = 0; i < 3; ++i) holder.mutableItems().emplace_back().setDescription_p(longText);
  holder.mutableChild().setIdURL(longText);
  holder.mutableChild().mutableItems().emplace_back().setDescription_p(longText);
  holder.setName(longText);
  holder.setIdURL(longText);
  holder.setUnknownFields(std::string(40, '\x08'));
  return holder;
}

Qvtest_Repeated largeRepeated() {
  Qvtest_Repeated repeated;
  repeated.setI32({1, 2, 3});
  repeated.setFlag({true, false});
  repeated.setText({std::string(64, 'a'), std::string(64, 'b')});
  repeated.mutableScalars().emplace_back().setText(std::string(64, 'c'));
  repeated.mutableScalars().emplace_back().setText(std::string(64, 'd'));
  return repeated;
}

// Runs `copy` with the n-th allocation failing, for every n until one run
// needs no more than it gets; each run that fails must leave as many blocks
// alive as before it.
template <class Copy>
void failEveryAllocationInTurn(Copy copy) {
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    const long before = testing::liveBlocks();
    testing::failAllocationAfter(n);
    bool failed = false;
    try {
      copy();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    testing::failAllocationAfter(-1);
    if (!failed) return;
    EXPECT_EQ(testing::liveBlocks(), before);
  }
}

TEST(AllocationFailure, ACopyThatFailsFreesWhatItBuilt) {
  const Qvtest_Holder holder = largeHolder();
  failEveryAllocationInTurn([&] {
    const Qvtest_Holder copy(holder);
    EXPECT_EQ(copy, holder);
  });
  const Qvtest_Repeated repeated = largeRepeated();
  failEveryAllocationInTurn([&] {
    const Qvtest_Repeated copy(repeated);
    EXPECT_EQ(copy, repeated);
  });
}

TEST(AllocationFailure, AnAssignmentThatFailsLeavesItsTargetAsItWas) {
  const Qvtest_Holder source = largeHolder();
  Qvtest_Holder target;
  target.setCount(7);
  target.mutableItems().emplace_back().setValue(1);
  const std::string before = target.serializedBytes();
  failEveryAllocationInTurn([&] {
    try {
      target = source;
    } catch (const std::bad_alloc&) {
      testing::failAllocationAfter(-1);
      EXPECT_EQ(target.serializedBytes(), before);
      throw;
    }
    EXPECT_EQ(target, source);
  });

  Qvtest_Big big;
  big.setF1(std::string(64, 'f'));
  big.setUnknownFields(std::string(40, '\x08'));
  Qvtest_Big bigTarget;
  failEveryAllocationInTurn([&] {
    try {
      bigTarget = big;
    } catch (const std::bad_alloc&) {
      testing::failAllocationAfter(-1);
      EXPECT_EQ(bigTarget, Qvtest_Big());
      throw;
    }
    EXPECT_TRUE(bigTarget._sharesStorageWith(big));
  });
}

}  // namespace
}  // namespace QuorvelAds
