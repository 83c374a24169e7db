// The list of repeated fields against std::vector: every operation the SDK,
// the tests and the benchmarks use, run on both from the same contents, must
// leave the same elements; growth must stay geometric; an element of the list
// itself may be appended or inserted while the block grows; at its largest
// count a list refuses one more.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/list.h"
#include "support/bytes.h"
#include "tests/protobuf/test_messages.qv.h"

namespace QuorvelAds {
namespace {

using protobuf::List;

// The i-th test value of each element type; strings are long enough to live
// in a block of their own, so that a read of a moved or freed element shows.
template <class T>
T valueAt(int i) {
  // For i = 3 this gives "element number 3 of a list, past the inline capacity", so every string
  // element is distinct and held outside the string object.
  if constexpr (std::is_same_v<T, std::string>) {
    return "element number " + std::to_string(i) + " of a list, past the inline capacity";
  } else if constexpr (std::is_same_v<T, bool>) {
    // Every third index is true (0, 3, 6, …) and the others false, so a bool list holds both
    // values in an uneven pattern.
    return i % 3 == 0;
  } else if constexpr (std::is_same_v<T, Qvtest_Scalars>) {
    // A message element carries both an integer and a long string, so copying or moving it must
    // also carry a member held outside the element.
    Qvtest_Scalars value;
    value.setI64(i);
    value.setText(valueAt<std::string>(i));
    return value;
  } else {
    // Every other element type gets i * 7 - 20: i = 0 gives -20 and i = 3 gives 1, so the values
    // are distinct and include negatives.
    return static_cast<T>(i * 7 - 20);
  }
}

// Each operation is applied in the same way to a std::vector and a List by run(). Several of them
// pass an element of the container itself while that container grows or shifts its elements.
enum class Operation {
  pushBackEach,
  pushBackOwnElementWhenFull,
  emplaceBackOwnElementWhenFull,
  insertOwnElementAtFrontWhenFull,
  insertOwnElementInTheMiddle,
  insertRangeInTheMiddle,
  insertInitializerListAtTheEnd,
  eraseOne,
  eraseRangeInTheMiddle,
  eraseEmptyRange,
  eraseAll,
  popBack,
  resizeUpWithOwnElement,
  resizeDown,
  resizeUpWithDefaults,
  clearThenPushBack,
  reserveThenShrink,
  copyConstruct,
  copyAssignOverLonger,
  copyAssignOverShorter,
  moveConstruct,
  moveAssign,
  swapWithOther,
  assignRange,
};

// One parameter of the suite. initialSize is how many valueAt values, from index 0 up, both
// containers hold before the operation runs.
struct OperationCase {
  const char* name;
  Operation operation;
  int initialSize;
};

// Runs `operation` on `c`, a std::vector or a List holding `initialSize`
// values, and returns the container to compare (the one the operation made,
// for copies and moves).
template <class C>
C run(Operation operation, C c) {
  using T = typename C::value_type;
  // The container arrives by value and leaves by value, so the vector and the list each run on a
  // container of their own.
  switch (operation) {
    case Operation::pushBackEach:
      for (int i = 0; i < 100; ++i) c.push_back(valueAt<T>(i));
      return c;
    // shrink_to_fit asks for a capacity equal to the size, so the push_back has to grow the block
    // while its argument c[0] still refers into the old block. The second push_back then passes
    // back() from the new block.
    case Operation::pushBackOwnElementWhenFull:
      c.shrink_to_fit();
      c.push_back(c[0]);
      c.push_back(c.back());
      return c;
    // For the case of 8 elements this is c[4], which is copied out of the block being replaced.
    case Operation::emplaceBackOwnElementWhenFull:
      c.shrink_to_fit();
      c.emplace_back(c[c.size() / 2]);
      return c;
    // The last element goes to the front. The block must grow and every element must shift while
    // the argument refers to the old last slot.
    case Operation::insertOwnElementAtFrontWhenFull:
      c.shrink_to_fit();
      c.insert(c.begin(), c.back());
      return c;
    // The reserve leaves room, so neither insert grows the block. Each insert shifts elements in
    // place over the slot its argument names: for 6 elements, c[5] goes in at index 1, then c[0]
    // goes in before the last element.
    case Operation::insertOwnElementInTheMiddle:
      c.reserve(c.size() + 4);
      c.insert(c.begin() + 1, c[c.size() - 1]);
      c.insert(c.end() - 1, c[0]);
      return c;
    // Three new values go in after the first two elements, so 5 elements become 8.
    case Operation::insertRangeInTheMiddle: {
      const std::vector<T> more = {valueAt<T>(100), valueAt<T>(101), valueAt<T>(102)};
      c.insert(c.begin() + 2, more.begin(), more.end());
      return c;
    }
    case Operation::insertInitializerListAtTheEnd:
      c.insert(c.end(), {valueAt<T>(200), valueAt<T>(201)});
      return c;
    // erase returns the element that followed the one removed, which now stands at index 1.
    case Operation::eraseOne: {
      auto next = c.erase(c.begin() + 1);
      EXPECT_EQ(next - c.begin(), 1);
      return c;
    }
    // Erasing indices 1 to 3 of 7 elements leaves 4, and the returned iterator points at the old
    // index 4, now index 1.
    case Operation::eraseRangeInTheMiddle: {
      auto next = c.erase(c.begin() + 1, c.begin() + 4);
      EXPECT_EQ(next - c.begin(), 1);
      return c;
    }
    // An empty range in the middle must leave the size and every element unchanged.
    case Operation::eraseEmptyRange:
      c.erase(c.begin() + 2, c.begin() + 2);
      return c;
    // With everything erased, the returned iterator equals end(), which is also begin().
    case Operation::eraseAll: {
      auto next = c.erase(c.begin(), c.end());
      EXPECT_TRUE(next == c.end());
      return c;
    }
    // With the initial 3 elements, two pops leave only the first.
    case Operation::popBack:
      c.pop_back();
      c.pop_back();
      return c;
    // The fill value c[1] refers into the block that the growth replaces. With 3 elements the
    // result holds 8, the last 5 of them copies of element 1.
    case Operation::resizeUpWithOwnElement:
      c.shrink_to_fit();
      c.resize(c.size() + 5, c[1]);
      return c;
    // Going from 9 elements to 2 destroys the last 7.
    case Operation::resizeDown:
      c.resize(2);
      return c;
    // The added elements are value-initialised: empty strings, 0, false, or default messages.
    case Operation::resizeUpWithDefaults:
      c.resize(c.size() + 3);
      return c;
    // After clear the container must still accept elements; it ends with the single value 300.
    case Operation::clearThenPushBack:
      c.clear();
      EXPECT_TRUE(c.empty());
      c.push_back(valueAt<T>(300));
      return c;
    // The large reserve and the later shrink change capacity only, never the contents.
    case Operation::reserveThenShrink:
      c.reserve(1000);
      EXPECT_GE(c.capacity(), 1000u);
      c.shrink_to_fit();
      return c;
    // The copy must keep all elements after the source is cleared.
    case Operation::copyConstruct: {
      C copy(c);
      c.clear();  // the copy is independent
      return copy;
    }
    // The target starts with 20 elements, more than the source's 3 (or 0 in the copy_assign_empty
    // case), so assignment must shrink it to the source's contents.
    case Operation::copyAssignOverLonger: {
      C target(20, valueAt<T>(400));
      target = c;
      return target;
    }
    // The target holds one element and the source 9. Pushing onto the source afterwards must not
    // reach the returned target.
    case Operation::copyAssignOverShorter: {
      C target{valueAt<T>(500)};
      target = c;
      c.push_back(valueAt<T>(501));
      return target;
    }
    // The moved-from source must still take new elements after the move.
    case Operation::moveConstruct: {
      C moved(std::move(c));
      EXPECT_TRUE(c.empty());  // NOLINT: both leave the source empty
      c.push_back(valueAt<T>(600));
      return moved;
    }
    // The target's own two elements must be replaced by the 4 moved in.
    case Operation::moveAssign: {
      C target{valueAt<T>(700), valueAt<T>(701)};
      target = std::move(c);
      return target;
    }
    // After the swap, c holds only value 800 and other holds the three initial values, so c ends
    // as [value 800, value 0].
    case Operation::swapWithOther: {
      C other{valueAt<T>(800)};
      std::swap(c, other);
      c.push_back(other.front());
      return c;
    }
    // The 7 initial elements are replaced by the two new values 900 and 901.
    case Operation::assignRange: {
      const std::vector<T> values = {valueAt<T>(900), valueAt<T>(901)};
      c.assign(values.begin(), values.end());
      return c;
    }
  }
  // Reached only for a value outside the enumerators; the container comes back unchanged.
  return c;
}

// Some operations appear twice with other sizes: growing from a capacity of one, and
// copy-assigning an empty source. Each size meets the needs of its operation; for example, erasing
// begin()+1 to begin()+4 needs at least 4 elements, and the case has 7.
const OperationCase kOperations[] = {
    {"push_back_each", Operation::pushBackEach, 0},
    {"push_back_own_element_when_full", Operation::pushBackOwnElementWhenFull, 5},
    {"push_back_own_element_when_full_of_one", Operation::pushBackOwnElementWhenFull, 1},
    {"emplace_back_own_element_when_full", Operation::emplaceBackOwnElementWhenFull, 8},
    {"insert_own_element_at_front_when_full", Operation::insertOwnElementAtFrontWhenFull, 4},
    {"insert_own_element_in_the_middle", Operation::insertOwnElementInTheMiddle, 6},
    {"insert_range_in_the_middle", Operation::insertRangeInTheMiddle, 5},
    {"insert_initializer_list_at_the_end", Operation::insertInitializerListAtTheEnd, 3},
    {"erase_one", Operation::eraseOne, 5},
    {"erase_range_in_the_middle", Operation::eraseRangeInTheMiddle, 7},
    {"erase_empty_range", Operation::eraseEmptyRange, 4},
    {"erase_all", Operation::eraseAll, 6},
    {"pop_back", Operation::popBack, 3},
    {"resize_up_with_own_element", Operation::resizeUpWithOwnElement, 3},
    {"resize_down", Operation::resizeDown, 9},
    {"resize_up_with_defaults", Operation::resizeUpWithDefaults, 2},
    {"clear_then_push_back", Operation::clearThenPushBack, 5},
    {"reserve_then_shrink", Operation::reserveThenShrink, 5},
    {"copy_construct", Operation::copyConstruct, 6},
    {"copy_assign_over_longer", Operation::copyAssignOverLonger, 3},
    {"copy_assign_over_shorter", Operation::copyAssignOverShorter, 9},
    {"copy_assign_empty", Operation::copyAssignOverLonger, 0},
    {"move_construct", Operation::moveConstruct, 4},
    {"move_assign", Operation::moveAssign, 4},
    {"swap", Operation::swapWithOther, 3},
    {"assign_range", Operation::assignRange, 7},
};

class ListOperation : public ::testing::TestWithParam<OperationCase> {};

// Both containers get the same initial values and the same operation. The results must match in
// size and in each element, and the list's capacity must cover its size.
template <class T>
void expectSameAsVector(const OperationCase& c) {
  std::vector<T> vector;
  List<T> list;
  for (int i = 0; i < c.initialSize; ++i) {
    vector.push_back(valueAt<T>(i));
    list.push_back(valueAt<T>(i));
  }
  // The containers are moved into run, whose by-value parameter then takes them without a copy.
  const std::vector<T> expected = run(c.operation, std::move(vector));
  const List<T> actual = run(c.operation, std::move(list));
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_GE(actual.capacity(), actual.size());
  // The element-by-element check names the first index that differs. The whole-container check
  // then exercises List's comparison against a std::vector.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(actual[i] == expected[i]) << "element " << i;
  EXPECT_TRUE(actual == expected);
}

// Each case runs over four element kinds: strings held outside the element, a plain integer, bool,
// and messages.
TEST_P(ListOperation, LeavesTheElementsStdVectorLeaves) {
  {
    SCOPED_TRACE("strings");
    expectSameAsVector<std::string>(GetParam());
  }
  {
    SCOPED_TRACE("int64");
    expectSameAsVector<int64_t>(GetParam());
  }
  {
    SCOPED_TRACE("bool");
    expectSameAsVector<bool>(GetParam());
  }
  {
    SCOPED_TRACE("messages");
    expectSameAsVector<Qvtest_Scalars>(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, ListOperation, ::testing::ValuesIn(kOperations), testing::CaseName());

// A block change is counted each time data() moves after a push_back. Over 5000 strings the list
// must reallocate no more often than std::vector, which holds it to geometric growth.
TEST(List, GrowsGeometricallyAndKeepsItsBlockWhenCleared) {
  List<std::string> list;
  std::vector<std::string> vector;
  int listBlocks = 0;
  int vectorBlocks = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string* before = list.data();
    const std::string* vectorBefore = vector.data();
    list.push_back(valueAt<std::string>(i));
    vector.push_back(valueAt<std::string>(i));
    listBlocks += list.data() != before;
    vectorBlocks += vector.data() != vectorBefore;
  }
  EXPECT_LE(listBlocks, vectorBlocks);
  const std::string* block = list.data();
  const size_t capacity = list.capacity();
  // clear must keep the allocation: the next push_back reuses the same block at the same capacity.
  list.clear();
  list.push_back("again");
  EXPECT_EQ(list.data(), block);
  EXPECT_EQ(list.capacity(), capacity);
}

TEST(List, ComparesAsStdVectorDoes) {
  // The set includes the empty list and prefixes of one another, so ordering is checked
  // lexicographically. {1} is less than {1, 2}, {1, 2} is less than {1, 3}, and {1, 3} is less
  // than {2}.
  const std::vector<std::vector<int32_t>> values = {{}, {1}, {1, 2}, {1, 3}, {2}, {-1, 5, 5}};
  for (const auto& a : values) {
    for (const auto& b : values) {
      const List<int32_t> listA(a);
      const List<int32_t> listB(b);
      EXPECT_EQ(listA == listB, a == b);
      // The three-way result must match the one std::vector gives, not only the sign of equality.
      EXPECT_EQ(listA <=> listB, a <=> b);
      EXPECT_EQ(listA == b, a == b);
    }
  }
}

// A List can be built from a std::vector either by copying it or by moving its elements out.
TEST(List, TakesTheElementsOfOtherContainers) {
  std::vector<std::string> strings = {valueAt<std::string>(1), valueAt<std::string>(2)};
  const List<std::string> copied = strings;
  EXPECT_EQ(copied, strings);
  const List<std::string> moved = std::move(strings);
  EXPECT_EQ(moved, copied);
  EXPECT_TRUE(strings[0].empty());  // NOLINT: its elements were moved out

  // The message accessors give back a List, so inserting through mutableText and iterating text()
  // both act on the same elements.
  Qvtest_Repeated message;
  message.setText(std::vector<std::string>{"a", "b"});
  message.mutableText().insert(message.mutableText().begin() + 1, "between");
  std::vector<std::string> readBack;
  for (const std::string& text : message.text()) readBack.push_back(text);
  EXPECT_EQ(readBack, (std::vector<std::string>{"a", "between", "b"}));
}

// At its largest count a list refuses one more element, however it comes,
// and stays as it was. The count is set through the runtime's own access
// over a small block: the list never needs the room it claims.
TEST(List, AtItsLargestCountRefusesOneMore) {
  using Bytes = List<uint8_t>;
  // Each addition, whether of one element or of a range, must throw std::length_error.
  const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> additions = {
      {"push_back", [](Bytes& list) { list.push_back(1); }},
      {"insert in the middle", [](Bytes& list) { list.insert(list.begin() + 1, 1); }},
      {"insert a range", [](Bytes& list) { list.insert(list.begin(), {1, 2}); }},
  };
  for (const auto& [name, add] : additions) {
    SCOPED_TRACE(name);
    Bytes list;
    // The block is small, and the count set below is never backed by it; nothing reads past it
    // because every addition is refused first.
    void* block = protobuf::allocateListBlock(16);
    // Count and capacity are both set to max_size, so any addition would need more than the
    // largest count.
    protobuf::ListAccess::set(list, block, Bytes::max_size(), Bytes::max_size());
    EXPECT_THROW(add(list), std::length_error);
    // After the throw the list keeps the same block, count and capacity.
    EXPECT_EQ(list.data(), block);
    EXPECT_EQ(list.size(), Bytes::max_size());
    EXPECT_EQ(list.capacity(), Bytes::max_size());
    // Back to a count its block holds, so that the list frees it.
    protobuf::ListAccess::set(list, list.data(), 0, 0);
  }
}

// Index 2 equals the size, the first index out of range, so at throws std::out_of_range.
TEST(List, AtChecksTheIndex) {
  List<int32_t> list = {1, 2};
  EXPECT_EQ(list.at(1), 2);
  EXPECT_THROW(list.at(2), std::out_of_range);
}

}  // namespace
}  // namespace QuorvelAds
