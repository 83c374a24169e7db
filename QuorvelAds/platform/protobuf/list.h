// The list of a repeated field: one block of elements with their count and
// the block's capacity. Its layout and its allocation are the message
// runtime's own, so that the runtime builds, grows, copies and frees lists
// whose element type it knows only by size (lists of sub-messages, which it
// handles through their type's description) with the same contract as the
// typed code here: a block of `capacity * sizeof(T)` bytes from plain
// operator new, freed with operator delete, its first `size` elements built.
// An empty list without a block is all zero bytes, as the runtime builds it.
//
// List<T> has the interface of std::vector that messages' callers use (size,
// indexing, iteration by pointer, push_back, emplace_back, insert, erase,
// reserve, resize, clear, comparison, copies and moves) with the same
// guarantees: growth at least doubles the capacity, an element appended
// while the block grows may be one of the list's own, and an append or a
// reserve that runs out of memory leaves the list as it was. Past
// kMaximumSize elements an append, an insertion, a resize or a reserve throws
// std::length_error and leaves the list as it was. Bools are kept one per
// byte, like every other element.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <ranges>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace QuorvelAds::protobuf {

// The elements of a list, for code that reads them without their type: where
// they start and how many there are.
struct ListView {
  const void* data;
  size_t count;
};

// What every List<T> is made of, whatever T: the part the runtime reads and
// sets for lists whose element type it knows only by size.
class ListBase {
 public:
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  ListView view() const noexcept { return ListView{data_, size_}; }

  // The largest count of elements a list holds: its count is 32 bits wide.
  static constexpr size_t kMaximumSize = std::numeric_limits<uint32_t>::max();

 protected:
  ListBase() noexcept = default;
  ~ListBase() = default;

  void* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;

  friend struct ListAccess;
};

// The runtime's access to the parts of a list it builds itself.
struct ListAccess {
  static void* data(ListBase& list) noexcept { return list.data_; }
  static const void* data(const ListBase& list) noexcept { return list.data_; }
  // Takes a block of `capacity` elements whose first `size` are built; the
  // list held none, or its old block was given up by the caller.
  static void set(ListBase& list, void* data, size_t size, size_t capacity) noexcept {
    list.data_ = data;
    list.size_ = static_cast<uint32_t>(size);
    list.capacity_ = static_cast<uint32_t>(capacity);
  }
  static void setSize(ListBase& list, size_t size) noexcept { list.size_ = static_cast<uint32_t>(size); }
};

// A list's block, from and back to plain operator new.
inline void* allocateListBlock(size_t bytes) { return ::operator new(bytes); }
inline void freeListBlock(void* block) noexcept { ::operator delete(block); }

// The capacity for `needed` elements in a list that holds `capacity`: at
// least twice as many, so that appending one at a time stays linear.
[[noreturn]] inline void throwListTooLong() { throw std::length_error("list too long"); }
inline size_t grownCapacity(size_t capacity, size_t needed, size_t elementSize) {
  const size_t limit = std::min(ListBase::kMaximumSize, std::numeric_limits<size_t>::max() / elementSize);
  if (needed > limit) throwListTooLong();
  return std::clamp(2 * capacity, needed, limit);
}

template <class T>
class List : public ListBase {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  List() noexcept = default;
  List(std::initializer_list<T> values) : List(values.begin(), values.end()) {}
  explicit List(size_t count) {
    buildWhole([&] { resize(count); });
  }
  List(size_t count, const T& value) {
    buildWhole([&] { resize(count, value); });
  }
  template <std::input_iterator It>
  List(It first, It last) {
    buildWhole([&] { append(first, last); });
  }
  // From another container of T (a std::vector, a span, an array), so that
  // code holding its values in one hands them to a message as they are: an
  // rvalue's elements are moved.
  template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, List> && std::is_same_v<std::ranges::range_value_t<R>, T>)
  List(R&& values) {  // NOLINT: converts on purpose
    buildWhole([&] {
      if constexpr (std::ranges::sized_range<R>) reserve(std::ranges::size(values));
      if constexpr (std::is_lvalue_reference_v<R>) {
        append(std::ranges::begin(values), std::ranges::end(values));
      } else {
        append(std::make_move_iterator(std::ranges::begin(values)), std::make_move_iterator(std::ranges::end(values)));
      }
    });
  }
  List(const List& other) : List(other.begin(), other.end()) {}
  List(List&& other) noexcept { steal(other); }
  ~List() { release(); }

  // A copy is built whole before the old elements go, so that one that runs
  // out of memory leaves the list as it was.
  List& operator=(const List& other) {
    if (this != &other) List(other).swap(*this);
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  List& operator=(std::initializer_list<T> values) {
    List(values).swap(*this);
    return *this;
  }
  template <std::input_iterator It>
  void assign(It first, It last) {
    List(first, last).swap(*this);
  }
  void assign(std::initializer_list<T> values) { List(values).swap(*this); }

  T* data() noexcept { return static_cast<T*>(data_); }
  const T* data() const noexcept { return static_cast<const T*>(data_); }
  static constexpr size_t max_size() noexcept { return kMaximumSize; }

  T& operator[](size_t i) noexcept { return data()[i]; }
  const T& operator[](size_t i) const noexcept { return data()[i]; }
  T& at(size_t i) {
    checkIndex(i);
    return data()[i];
  }
  const T& at(size_t i) const {
    checkIndex(i);
    return data()[i];
  }
  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    if (capacity > max_size()) throwListTooLong();
    T* block = static_cast<T*>(allocateListBlock(capacity * sizeof(T)));
    relocateOrFree(block);
    adopt(block, size_, capacity);
  }
  void shrink_to_fit() {
    if (capacity_ == size_) return;
    List exact;
    exact.reserve(size_);
    for (T& value : *this) exact.emplace_back(std::move(value));
    exact.swap(*this);
  }

  // Keeps the block.
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // The new element is built before the old ones move, so that it may be
  // made from one of them.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) [[unlikely]] return growAndEmplaceBack(std::forward<Args>(args)...);
    T* slot = end();
    ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void pop_back() noexcept {
    --size_;
    std::destroy_at(end());
  }

  void resize(size_t count) { resizeWith(count, [](T* slot) { ::new (static_cast<void*>(slot)) T(); }); }
  void resize(size_t count, const T& value) {
    if (count <= size_) return shrinkTo(count);
    // `value` may be an element of this list: copied before the block moves.
    const T copy(value);
    resizeWith(count, [&copy](T* slot) { ::new (static_cast<void*>(slot)) T(copy); });
  }

  template <class... Args>
  iterator emplace(const_iterator position, Args&&... args) {
    const size_t index = static_cast<size_t>(position - begin());
    if (index == size_) {
      emplace_back(std::forward<Args>(args)...);
    } else {
      // Built aside first: the arguments may refer to elements that move.
      T value(std::forward<Args>(args)...);
      emplace_back(std::move(back()));
      std::move_backward(begin() + index, end() - 2, end() - 1);
      data()[index] = std::move(value);
    }
    return begin() + index;
  }
  iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
  iterator insert(const_iterator position, T&& value) { return emplace(position, std::move(value)); }
  template <std::input_iterator It>
  iterator insert(const_iterator position, It first, It last) {
    const size_t index = static_cast<size_t>(position - begin());
    const size_t oldSize = size_;
    // Appended, then rotated into place: the range may come from this list
    // only when it is read before anything moves, so it is taken as a copy.
    List added(first, last);
    if (oldSize + added.size() > capacity_) reserve(grownCapacity(capacity_, oldSize + added.size(), sizeof(T)));
    for (T& value : added) emplace_back(std::move(value));
    std::rotate(begin() + index, begin() + oldSize, end());
    return begin() + index;
  }
  iterator insert(const_iterator position, std::initializer_list<T> values) {
    return insert(position, values.begin(), values.end());
  }

  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* from = begin() + (first - begin());
    T* to = begin() + (last - begin());
    if (from != to) shrinkTo(static_cast<size_t>(std::move(to, end(), from) - begin()));
    return from;
  }

  void swap(List& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  friend void swap(List& a, List& b) noexcept { a.swap(b); }

  friend bool operator==(const List& a, const List& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  // Equal to another container of T with equal elements in the same order.
  template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, List> && std::is_same_v<std::ranges::range_value_t<R>, T>)
  friend bool operator==(const List& a, const R& b) {
    return std::equal(a.begin(), a.end(), std::ranges::begin(b), std::ranges::end(b));
  }
  friend auto operator<=>(const List& a, const List& b)
    requires std::three_way_comparable<T>
  {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr bool kPlainBytes = std::is_trivially_copyable_v<T>;

  void checkIndex(size_t i) const {
    if (i >= size_) throw std::out_of_range("List::at");
  }

  void adopt(T* block, size_t size, size_t capacity) noexcept {
    std::destroy(begin(), end());
    freeListBlock(data_);
    ListAccess::set(*this, block, size, capacity);
  }
  void steal(List& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  void release() noexcept {
    std::destroy(begin(), end());
    freeListBlock(data_);
  }

  // Builds the elements in `block` (raw memory of room enough) from this
  // list's, moving them where that cannot throw (the old ones are destroyed
  // with the old block). Elements whose move may throw are copied: a copy
  // that throws undoes the ones made, frees `block` and leaves this list as
  // it was.
  static constexpr bool kRelocationThrows =
      !kPlainBytes && !std::is_nothrow_move_constructible_v<T> && std::is_copy_constructible_v<T>;
  void relocateOrFree(T* block) {
    if constexpr (kPlainBytes) {
      if (size_ != 0) std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(T));
    } else if constexpr (!kRelocationThrows) {
      std::uninitialized_move(begin(), end(), block);
    } else {
      try {
        std::uninitialized_copy(begin(), end(), block);
      } catch (...) {
        freeListBlock(block);
        throw;
      }
    }
  }

  // Runs a constructor's body, freeing what it built when it throws (a
  // constructor that throws runs no destructor).
  template <class Body>
  void buildWhole(Body body) {
    try {
      body();
    } catch (...) {
      release();
      throw;
    }
  }

  // Counted in size_t: at the largest count, one more must be refused, not
  // wrap to none.
  template <class... Args>
  [[gnu::noinline]] T& growAndEmplaceBack(Args&&... args) {
    const size_t count = size() + 1;
    const size_t capacity = grownCapacity(capacity_, count, sizeof(T));
    T* block = static_cast<T*>(allocateListBlock(capacity * sizeof(T)));
    T* slot = block + size_;
    try {
      ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    } catch (...) {
      freeListBlock(block);
      throw;
    }
    if constexpr (kRelocationThrows) {
      try {
        std::uninitialized_copy(begin(), end(), block);
      } catch (...) {
        std::destroy_at(slot);
        freeListBlock(block);
        throw;
      }
    } else {
      relocateOrFree(block);
    }
    adopt(block, count, capacity);
    return *slot;
  }

  void shrinkTo(size_t count) noexcept {
    std::destroy(begin() + count, end());
    size_ = static_cast<uint32_t>(count);
  }

  // Grows to `count` elements, each new one built by `build` into raw memory.
  template <class Build>
  void resizeWith(size_t count, Build build) {
    if (count <= size_) return shrinkTo(count);
    if (count > capacity_) reserve(grownCapacity(capacity_, count, sizeof(T)));
    size_t built = size_;
    try {
      for (; built < count; ++built) build(data() + built);
    } catch (...) {
      std::destroy(begin() + size_, begin() + built);
      throw;
    }
    size_ = static_cast<uint32_t>(count);
  }

  template <class It>
  void append(It first, It last) {
    if constexpr (std::forward_iterator<It>) reserve(static_cast<size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
};

}  // namespace QuorvelAds::protobuf
