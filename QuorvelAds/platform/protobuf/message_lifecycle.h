// Construction, copies, moves and destruction of messages of every type, done
// once over the field table of the type's description instead of by code of
// each type: a generated message's constructors, assignments and destructor
// are each one call to a function here.
//
// A message holds its fields object (or the handle of its storage object) and
// its unknown bytes in slots that the C++ class leaves unbuilt; the functions
// here build each member by its kind in the type's table of members: strings,
// lists and boxed sub-messages as what they are, numbers as zero bytes (or as
// copied bytes), each oneof through its own entry. A fields object is never
// built or copied as a whole by C++ code, so that no type has code of its own
// for it.
#pragma once

#include <cstddef>
#include <new>

#include "QuorvelAds/platform/protobuf/message_type.h"

namespace QuorvelAds::protobuf {

// Room for a member of T that the message runtime builds and destroys: the
// class holding it neither builds, copies nor destroys it.
template <class T>
class Slot {
 public:
  Slot() noexcept {}  // NOLINT: left unbuilt on purpose
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {}  // NOLINT: the runtime destroys the value

  T& get() noexcept { return value_; }
  const T& get() const noexcept { return value_; }

 private:
  union {
    T value_;
  };
};

// `message` (raw memory of type.size bytes) becomes a default value.
void constructMessage(const MessageTypeInfo& type, void* message);
// `target` (raw memory) becomes a copy of `source`. When a copy throws,
// nothing of it is left behind.
void copyMessage(const MessageTypeInfo& type, void* target, const void* source);
// `target` (raw memory) takes the value of `source`, which is left holding a
// valid value: empty strings, lists and sub-messages, numbers as they were; a
// storage message is left with the default storage.
void moveMessage(const MessageTypeInfo& type, void* target, void* source) noexcept;
void destroyMessage(const MessageTypeInfo& type, void* message) noexcept;
// Assignments between built values. A copy that throws leaves `target` as it was.
void copyAssignMessage(const MessageTypeInfo& type, void* target, const void* source);
void moveAssignMessage(const MessageTypeInfo& type, void* target, void* source) noexcept;

// A value on the heap, as `new M()` makes it and `delete` frees it.
void* newMessage(const MessageTypeInfo& type);
void deleteMessage(const MessageTypeInfo& type, void* message) noexcept;

// A list of messages of `type`: room for `capacity` elements in all; a fresh
// default element at its end (its block doubling when full); the removal of
// its last element.
void reserveMessages(const MessageTypeInfo& type, ListBase& list, size_t capacity);
void* appendMessage(const MessageTypeInfo& type, ListBase& list);
void removeLastMessage(const MessageTypeInfo& type, ListBase& list) noexcept;

}  // namespace QuorvelAds::protobuf
