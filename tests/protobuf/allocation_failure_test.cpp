// The sweeps' allocator fails every form of operator new. A copy that runs
// out of memory part-way throws std::bad_alloc and leaves nothing behind:
// the members it had built are freed, a copy assignment leaves its target as
// it was. The lists of repeated fields roll back as std::vector does: an
// append, an insertion, a reserve or a resize that runs out of memory leaves
// the list as it was.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "QuorvelAds/platform/protobuf/list.h"
#include "failing_allocator.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

// What the sweeps' allocator is asked for, in each form of operator new.
// The blocks go to a sink the compiler cannot see through, so that no
// allocation is left out.
void* volatile sink = nullptr;

struct alignas(64) OverAligned {
  char bytes[64];
};

struct AllocationForm {
  const char* name;
  bool nothrow;
  std::function<void*()> allocate;
  std::function<void(void*)> release;
};

std::vector<AllocationForm> allocationForms() {
  return {
      {"scalar", false, [] { return static_cast<void*>(new int(1)); }, [](void* p) { delete static_cast<int*>(p); }},
      {"array", false, [] { return static_cast<void*>(new int[8]); }, [](void* p) { delete[] static_cast<int*>(p); }},
      {"aligned scalar", false, [] { return static_cast<void*>(new OverAligned); },
       [](void* p) { delete static_cast<OverAligned*>(p); }},
      {"aligned array", false, [] { return static_cast<void*>(new OverAligned[3]); },
       [](void* p) { delete[] static_cast<OverAligned*>(p); }},
      {"nothrow scalar", true, [] { return static_cast<void*>(new (std::nothrow) int(1)); },
       [](void* p) { delete static_cast<int*>(p); }},
      {"nothrow array", true, [] { return static_cast<void*>(new (std::nothrow) int[8]); },
       [](void* p) { delete[] static_cast<int*>(p); }},
      {"nothrow aligned scalar", true, [] { return static_cast<void*>(new (std::nothrow) OverAligned); },
       [](void* p) { delete static_cast<OverAligned*>(p); }},
      {"nothrow aligned array", true, [] { return static_cast<void*>(new (std::nothrow) OverAligned[3]); },
       [](void* p) { delete[] static_cast<OverAligned*>(p); }},
  };
}

// Each form fails when armed (a nothrow form gives null), counts its block
// while it lives, and gives it back with the matching delete. Under ASan
// too, whose runtime has each form of its own: an array new it kept would
// pass every sweep.
TEST(AllocationFailure, EveryFormOfOperatorNewFailsWhenArmedAndCountsItsBlocks) {
  for (const AllocationForm& form : allocationForms()) {
    SCOPED_TRACE(form.name);
    const long before = testing::liveBlocks();
    sink = form.allocate();
    EXPECT_EQ(testing::liveBlocks(), before + 1);
    form.release(sink);
    EXPECT_EQ(testing::liveBlocks(), before);

    testing::armAllocationFailure(testing::AllocationFailure::once, 0);
    if (form.nothrow) {
      sink = form.allocate();
      EXPECT_EQ(sink, nullptr);
    } else {
      EXPECT_THROW(sink = form.allocate(), std::bad_alloc);
    }
    EXPECT_TRUE(testing::disarmAllocationFailure());
    EXPECT_EQ(testing::liveBlocks(), before);
  }
}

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

// Operations on a full list of long strings (each needs a block of its
// own), as std::vector and the list run them.
template <class C>
using ListChange = std::function<void(C&)>;

template <class C>
struct ListChangeCase {
  const char* name;
  ListChange<C> change;
};

template <class C>
std::vector<ListChangeCase<C>> listChanges() {
  const std::string longText(64, 'n');
  return {
      {"push_back_a_copy", [=](C& c) { c.push_back(longText); }},
      {"push_back_an_own_element", [](C& c) { c.push_back(c[1]); }},
      {"emplace_back", [=](C& c) { c.emplace_back(longText); }},
      {"insert_at_the_front", [=](C& c) { c.insert(c.begin(), longText); }},
      {"insert_at_the_end", [=](C& c) { c.insert(c.end(), c[0]); }},
      {"reserve", [](C& c) { c.reserve(c.capacity() * 3); }},
      {"resize_up", [=](C& c) { c.resize(c.size() + 3, longText); }},
  };
}

// Runs each change with the n-th allocation failing, for every n until the
// change needs no more than it gets: a change that fails must leave the
// elements as they were and free every block it took.
template <class C>
void expectChangesRollBack() {
  for (const ListChangeCase<C>& change : listChanges<C>()) {
    SCOPED_TRACE(change.name);
    C original;
    for (int i = 0; i < 4; ++i) original.push_back(std::string(40, static_cast<char>('a' + i)));
    original.shrink_to_fit();  // full: every change grows the block
    const std::vector<std::string> before(original.begin(), original.end());
    C list(original);
    list.shrink_to_fit();
    failEveryAllocationInTurn([&] {
      try {
        change.change(list);
      } catch (const std::bad_alloc&) {
        testing::failAllocationAfter(-1);
        EXPECT_TRUE(std::equal(list.begin(), list.end(), before.begin(), before.end()));
        throw;
      }
    });
  }
}

TEST(AllocationFailure, AListChangeThatFailsLeavesTheListAsStdVectorDoes) {
  {
    SCOPED_TRACE("std::vector");
    expectChangesRollBack<std::vector<std::string>>();
  }
  {
    SCOPED_TRACE("List");
    expectChangesRollBack<protobuf::List<std::string>>();
  }
}

TEST(AllocationFailure, AListCopyThatFailsFreesWhatItBuiltAndAssignmentKeepsTheTarget) {
  protobuf::List<std::string> source;
  for (int i = 0; i < 5; ++i) source.push_back(std::string(48, static_cast<char>('k' + i)));
  failEveryAllocationInTurn([&] {
    const protobuf::List<std::string> copy(source);
    EXPECT_EQ(copy, source);
  });
  protobuf::List<std::string> target = {std::string(50, 'x')};
  const protobuf::List<std::string> targetBefore = target;
  failEveryAllocationInTurn([&] {
    try {
      target = source;
    } catch (const std::bad_alloc&) {
      testing::failAllocationAfter(-1);
      EXPECT_EQ(target, targetBefore);
      throw;
    }
    EXPECT_EQ(target, source);
  });
}

}  // namespace
}  // namespace QuorvelAds
