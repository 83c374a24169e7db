// Shared storage of the large messages. A message with more than sixteen
// fields keeps them in a storage object behind an intrusive, atomically
// counted pointer: copying the message copies the pointer, and every change
// first makes the storage its own (copy on write). Each type's default storage
// object is created once and never changed.
//
// The message runtime builds, copies and frees storage objects over the
// type's field table (message_lifecycle.h); the handle here is what the
// generated accessors read and make unique.
#pragma once

#include <atomic>
#include <cstdint>

namespace QuorvelAds::protobuf {

struct MessageTypeInfo;
class StorageHandle;

// Base of every generated `_StorageClass`, which describes the layout of a
// storage object: its reference count, then the fields.
struct StorageObject {
  StorageObject() = delete;  // built by the message runtime, field by field
  mutable std::atomic<uint32_t> references;
};

// Makes the storage behind `handle` its own: a fresh object in place of the
// shared one (message_lifecycle.cpp).
void unshareStorage(const MessageTypeInfo& type, StorageHandle& handle);

// The pointer from a storage message to its storage object; never null once
// the message is built. Its construction, copies and release are the message
// runtime's.
class StorageHandle {
 public:
  StorageHandle() noexcept {}  // NOLINT: set by the runtime, which builds the message
  StorageHandle(const StorageHandle&) = delete;
  StorageHandle& operator=(const StorageHandle&) = delete;

  const StorageObject* get() const noexcept { return object_; }

  // The storage for a change: the object itself when this handle is its sole
  // holder, else a fresh copy that replaces the shared one.
  StorageObject& makeUnique(const MessageTypeInfo& type) {
    // Acquire pairs with the release by which former holders let go
    // (message_lifecycle.cpp): when the count reads 1, every change made
    // through them is visible here.
    if (object_->references.load(std::memory_order_acquire) != 1) [[unlikely]] unshareStorage(type, *this);
    return *object_;
  }

  bool isShared() const noexcept { return object_->references.load(std::memory_order_acquire) != 1; }

 private:
  friend struct StorageAccess;
  StorageObject* object_;
};

}  // namespace QuorvelAds::protobuf
