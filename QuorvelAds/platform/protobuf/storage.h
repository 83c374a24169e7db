// Shared storage of the large messages. A message with more than sixteen
// fields keeps them in a storage object behind an intrusive, atomically
// counted pointer: copying the message copies the pointer, and every change
// first makes the storage its own (copy on write). Each type's default storage
// object is created once and never changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "QuorvelAds/platform/protobuf/decoding_memory.h"

namespace QuorvelAds::protobuf {

// Base of every generated `_StorageClass`. Copying a storage object copies its
// fields, never its reference count.
class StorageObject {
 public:
  StorageObject() = default;
  StorageObject(const StorageObject&) noexcept {}
  StorageObject& operator=(const StorageObject&) = delete;

 protected:
  ~StorageObject() = default;

 private:
  template <class>
  friend class StoragePtr;
  mutable std::atomic<uint32_t> references_{1};
};

// The part of every storage pointer that the message runtime reads without
// knowing the storage type.
class StoragePtrBase {
 public:
  // The storage object, as the address of its derived type.
  const void* rawObject() const noexcept { return object_; }

 protected:
  explicit StoragePtrBase(void* object) noexcept : object_(object) {}
  void* object_;
};

// Owning, counted pointer to a storage object of type S (derived from
// StorageObject). Never null.
template <class S>
class StoragePtr : public StoragePtrBase {
 public:
  // The type's default storage object, shared by every default value.
  StoragePtr() noexcept : StoragePtrBase(&defaultObject()) { retain(get()); }
  StoragePtr(const StoragePtr& other) noexcept : StoragePtrBase(other.object_) { retain(get()); }
  // The moved-from pointer is left holding the default object, so that a
  // moved-from message still reads as a default value.
  StoragePtr(StoragePtr&& other) noexcept : StoragePtrBase(std::exchange(other.object_, &defaultObject())) {
    retain(other.get());
  }
  StoragePtr& operator=(const StoragePtr& other) noexcept {
    retain(other.get());
    release(static_cast<S*>(std::exchange(object_, other.object_)));
    return *this;
  }
  StoragePtr& operator=(StoragePtr&& other) noexcept {
    if (this != &other) std::swap(object_, other.object_);
    return *this;
  }
  ~StoragePtr() { release(get()); }

  const S& operator*() const noexcept { return *get(); }
  const S* operator->() const noexcept { return get(); }
  const S* get() const noexcept { return static_cast<const S*>(object_); }

  // The storage for a change: the object itself when this pointer is its sole
  // holder, else a fresh copy that replaces the shared one.
  S& makeUnique() {
    // Acquire pairs with the release in release(): when the count reads 1,
    // every change made through former holders is visible here.
    if (get()->references_.load(std::memory_order_acquire) != 1) [[unlikely]] unshare();
    return *static_cast<S*>(object_);
  }

  bool isShared() const noexcept { return get()->references_.load(std::memory_order_acquire) != 1; }

  // The default object is created on first use, with one reference held by
  // this slot for the life of the process, so it is never changed or freed.
  static S& defaultObject() {
    static S* const object = new S();
    return *object;
  }

 private:
  // Out of line: every setter of a storage message reaches it, and the copy
  // of a whole storage object is large.
  [[gnu::noinline]] void unshare() {
    // A decoding in progress on this thread pays for the new object.
    chargeDecodingAllocation(sizeof(S));
    // The default object holds default fields only: a fresh object equals a
    // copy of it and costs less to build (decoding starts from it).
    S* copy = object_ == &defaultObject() ? new S() : new S(*get());
    release(static_cast<S*>(std::exchange(object_, copy)));
  }
  static void retain(const S* s) noexcept { s->references_.fetch_add(1, std::memory_order_relaxed); }
  static void release(const S* s) noexcept {
    if (s->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(s);
  }
  // Out of line, so that the storage object's destructor exists once.
  [[gnu::noinline]] static void destroy(const S* s) noexcept { delete s; }
};

}  // namespace QuorvelAds::protobuf
