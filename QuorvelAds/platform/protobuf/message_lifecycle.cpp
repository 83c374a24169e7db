// The life of every message, over the table of its members that are more
// than plain bytes (MemberEntry), each built, copied, moved and destroyed by
// its kind:
//   string      std::string of a string or bytes field
//   strings     List<std::string>
//   numbers     a List of plain elements (numbers, bools, enumeration values)
//   message     MessageBox: null, or a value on the heap
//   messages    a List of messages, built here through the element type
// Numbers and enumeration values are plain bytes, copied with the whole
// object; each oneof object goes through its OneofEntry.
// Values are taken from plain operator new and given back to operator
// delete, as `new M` and `delete` do, so that a boxed value made here may be
// freed by the MessageBox that the generated accessors see, and the other way
// round; lists take their blocks as List<T> does (list.h).
#include "QuorvelAds/platform/protobuf/message_lifecycle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "QuorvelAds/platform/protobuf/address_sanitizer.h"
#include "QuorvelAds/platform/protobuf/decoding_memory.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/storage.h"

namespace QuorvelAds::protobuf {

struct StorageAccess {
  static StorageObject*& object(StorageHandle& handle) { return handle.object_; }
  static StorageObject* object(const StorageHandle& handle) { return handle.object_; }
};

namespace {

char* allocateBlock(size_t bytes) { return static_cast<char*>(::operator new(bytes)); }
void freeBlock(void* block, size_t /*bytes*/) noexcept { ::operator delete(block); }

char* at(void* base, size_t offset) { return static_cast<char*>(base) + offset; }
const char* at(const void* base, size_t offset) { return static_cast<const char*>(base) + offset; }

std::string& unknownOf(const MessageTypeInfo& type, void* message) {
  return *reinterpret_cast<std::string*>(at(message, type.unknownFieldsOffset));
}
const std::string& unknownOf(const MessageTypeInfo& type, const void* message) {
  return *reinterpret_cast<const std::string*>(at(message, type.unknownFieldsOffset));
}
StorageObject*& storageOf(const MessageTypeInfo& type, void* message) {
  return StorageAccess::object(*reinterpret_cast<StorageHandle*>(at(message, type.fieldsOffset)));
}
StorageObject* storageOf(const MessageTypeInfo& type, const void* message) {
  return StorageAccess::object(*reinterpret_cast<const StorageHandle*>(at(message, type.fieldsOffset)));
}

ListBase& listAt(char* p) { return *reinterpret_cast<ListBase*>(p); }
const ListBase& listAt(const char* p) { return *reinterpret_cast<const ListBase*>(p); }

MessageBoxBase& boxAt(char* p) { return *reinterpret_cast<MessageBoxBase*>(p); }
const MessageBoxBase& boxAt(const char* p) { return *reinterpret_cast<const MessageBoxBase*>(p); }

// ----- lists of messages

char* elementsOf(ListBase& list) { return static_cast<char*>(ListAccess::data(list)); }
const char* elementsOf(const ListBase& list) { return static_cast<const char*>(ListAccess::data(list)); }

void destroyMessages(const MessageTypeInfo& type, ListBase& list) noexcept {
  char* const elements = elementsOf(list);
  for (size_t i = 0; i < list.size(); ++i) destroyMessage(type, elements + i * type.size);
  freeListBlock(elements);
}

// `target` (unbuilt) becomes a copy of `source`, its block holding exactly
// the elements.
void copyMessages(const MessageTypeInfo& type, ListBase& target, const ListBase& source) {
  ListAccess::set(target, nullptr, 0, 0);
  const size_t bytes = source.size() * type.size;
  if (bytes == 0) return;
  char* block = static_cast<char*>(allocateListBlock(bytes));
  const char* from = elementsOf(source);
  size_t done = 0;
  try {
    for (; done < bytes; done += type.size) copyMessage(type, block + done, from + done);
  } catch (...) {
    for (size_t i = 0; i < done; i += type.size) destroyMessage(type, block + i);
    freeListBlock(block);
    throw;
  }
  ListAccess::set(target, block, source.size(), source.size());
}

// ----- members of a fields object

void destroyMember(const MessageTypeInfo& type, const MemberEntry& member, char* fields) noexcept {
  char* p = fields + member.offset;
  switch (member.kind) {
    case MemberKind::string: std::destroy_at(reinterpret_cast<std::string*>(p)); break;
    case MemberKind::strings: std::destroy_at(reinterpret_cast<List<std::string>*>(p)); break;
    case MemberKind::numbers: freeListBlock(ListAccess::data(listAt(p))); break;
    case MemberKind::message:
      if (void* value = boxAt(p).rawValue()) deleteMessage(*type.messageTypes[member.type], value);
      break;
    case MemberKind::messages: destroyMessages(*type.messageTypes[member.type], listAt(p)); break;
  }
}

// Builds the member at `target`, whose bytes are a copy of the source's.
void copyMember(const MessageTypeInfo& type, const MemberEntry& member, char* target, const char* source) {
  char* t = target + member.offset;
  const char* s = source + member.offset;
  switch (member.kind) {
    case MemberKind::string: ::new (t) std::string(*reinterpret_cast<const std::string*>(s)); break;
    case MemberKind::strings: ::new (t) List<std::string>(*reinterpret_cast<const List<std::string>*>(s)); break;
    case MemberKind::numbers: {
      const ListBase& from = listAt(s);
      ListBase& to = listAt(t);
      ListAccess::set(to, nullptr, 0, 0);
      if (!from.empty()) {
        const size_t bytes = from.size() * member.elementSize;
        void* block = allocateListBlock(bytes);
        std::memcpy(block, ListAccess::data(from), bytes);
        ListAccess::set(to, block, from.size(), from.size());
      }
      break;
    }
    case MemberKind::message: {
      const void* value = boxAt(s).rawValue();
      boxAt(t).setRawValue(nullptr);
      if (value != nullptr) boxAt(t).setRawValue(type.messageTypes[member.type]->copy(value));
      break;
    }
    case MemberKind::messages: copyMessages(*type.messageTypes[member.type], listAt(t), listAt(s)); break;
  }
}

// Builds the member at `target`, whose bytes are a copy of the source's, and
// leaves the source's member empty.
void moveMember(const MemberEntry& member, char* target, char* source) noexcept {
  char* t = target + member.offset;
  char* s = source + member.offset;
  switch (member.kind) {
    case MemberKind::string: ::new (t) std::string(std::move(*reinterpret_cast<std::string*>(s))); break;
    // The target took the block with the bytes; the source gets none.
    case MemberKind::strings:
    case MemberKind::numbers:
    case MemberKind::messages: ListAccess::set(listAt(s), nullptr, 0, 0); break;
    case MemberKind::message: boxAt(s).setRawValue(nullptr); break;
  }
}

// ----- fields objects

// Numbers start at zero bytes, and so do lists without a buffer and absent
// sub-messages (null pointers); strings (first in the table) and oneofs are
// built.
// Inlined into the few callers: every decoded sub-message is built and
// destroyed once.
QV_ALWAYS_INLINE void constructFields(const MessageTypeInfo& type, char* fields) noexcept {
  std::memset(fields, 0, type.fieldsSize);
  for (const MemberEntry& member : type.members) {
    if (member.kind != MemberKind::string) break;
    ::new (fields + member.offset) std::string();
  }
  for (const OneofEntry& oneof : type.oneofs) oneof.construct(fields + oneof.offset);
}

QV_ALWAYS_INLINE void destroyFields(const MessageTypeInfo& type, char* fields) noexcept {
  const MemberEntry* member = type.members.data();
  const MemberEntry* const end = member + type.members.size();
  // Strings, the most common members, in a loop of their own.
  for (; member != end && member->kind == MemberKind::string; ++member) {
    std::destroy_at(reinterpret_cast<std::string*>(fields + member->offset));
  }
  for (; member != end; ++member) destroyMember(type, *member, fields);
  for (const OneofEntry& oneof : type.oneofs) oneof.destroy(fields + oneof.offset);
}

// The plain members are copied with all the bytes; every other member is then
// built over its copied bytes. A member whose copy throws undoes the ones
// built before it. A storage object's reference count, which other holders
// may change meanwhile, is not read.
void copyFields(const MessageTypeInfo& type, char* target, const char* source) {
  const size_t count = type.usesStorage ? sizeof(StorageObject) : 0;
  std::memcpy(target + count, source + count, type.fieldsSize - count);
  const std::span<const MemberEntry> members = type.members;
  size_t built = 0;
  size_t oneofs = 0;
  try {
    for (; built < members.size(); ++built) copyMember(type, members[built], target, source);
    for (; oneofs < type.oneofs.size(); ++oneofs) {
      const OneofEntry& oneof = type.oneofs[oneofs];
      oneof.copy(target + oneof.offset, source + oneof.offset);
    }
  } catch (...) {
    for (size_t i = 0; i < built; ++i) destroyMember(type, members[i], target);
    for (size_t i = 0; i < oneofs; ++i) type.oneofs[i].destroy(target + type.oneofs[i].offset);
    throw;
  }
}

void moveFields(const MessageTypeInfo& type, char* target, char* source) noexcept {
  std::memcpy(target, source, type.fieldsSize);
  for (const MemberEntry& member : type.members) moveMember(member, target, source);
  for (const OneofEntry& oneof : type.oneofs) oneof.move(target + oneof.offset, source + oneof.offset);
}

// ----- storage objects

void retain(const StorageObject* object) noexcept { object->references.fetch_add(1, std::memory_order_relaxed); }

// Storage objects are the largest blocks that decoding makes, and a storage
// message is decoded and freed again and again (a bid, an ad response), so
// each type keeps the blocks of the last few objects freed for the next ones
// made (a message holds a few of one type at most). A block above the
// allocator's per-thread cache would otherwise send every decoding through
// the allocator's slow path, which first merges all the small blocks freed
// since (glibc's malloc_consolidate), after which every small block is carved
// anew. The blocks kept stay reachable from the type's description. While a
// block waits it is poisoned for AddressSanitizer (address_sanitizer.h), so
// that a use of a freed storage message is still reported: poisoned before
// it is offered, since another thread may take it at once, and unpoisoned by
// whoever takes it.
char* takeStorageBlock(const MessageTypeInfo& type) {
  for (std::atomic<void*>& spare : type.spareStorage) {
    if (spare.load(std::memory_order_relaxed) == nullptr) continue;
    if (void* block = spare.exchange(nullptr, std::memory_order_acquire)) {
      unpoisonKeptMemory(block, type.fieldsSize);
      return static_cast<char*>(block);
    }
  }
  return allocateBlock(type.fieldsSize);
}
void giveBackStorageBlock(const MessageTypeInfo& type, void* block) noexcept {
  poisonKeptMemory(block, type.fieldsSize);
  for (std::atomic<void*>& spare : type.spareStorage) {
    void* none = nullptr;
    if (spare.compare_exchange_strong(none, block, std::memory_order_release, std::memory_order_relaxed)) return;
  }
  unpoisonKeptMemory(block, type.fieldsSize);
  freeBlock(block, type.fieldsSize);
}

void release(const MessageTypeInfo& type, StorageObject* object) noexcept {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  destroyFields(type, reinterpret_cast<char*>(object));
  std::destroy_at(&object->references);
  giveBackStorageBlock(type, object);
}

// A storage object with one reference: default fields, or a copy of `source`'s.
StorageObject* newStorage(const MessageTypeInfo& type, const StorageObject* source) {
  char* block = takeStorageBlock(type);
  if (source == nullptr) {
    constructFields(type, block);
  } else {
    try {
      copyFields(type, block, reinterpret_cast<const char*>(source));
    } catch (...) {
      giveBackStorageBlock(type, block);
      throw;
    }
  }
  auto* object = reinterpret_cast<StorageObject*>(block);
  ::new (&object->references) std::atomic<uint32_t>(1);
  return object;
}

// The type's default storage object: made on first use, with one reference
// held by the description for the life of the process, so that it is never
// changed or freed.
StorageObject* defaultStorage(const MessageTypeInfo& type) {
  if (void* object = type.defaultStorage.load(std::memory_order_acquire)) return static_cast<StorageObject*>(object);
  StorageObject* fresh = newStorage(type, nullptr);
  void* expected = nullptr;
  if (type.defaultStorage.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  release(type, fresh);  // another thread made it first
  return static_cast<StorageObject*>(expected);
}

// Room for a copy of a value while a copy assignment builds it.
class Aside {
 public:
  explicit Aside(size_t size) : data_(size <= sizeof(inline_) ? inline_ : allocateBlock(size)), size_(size) {}
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  ~Aside() {
    if (data_ != inline_) freeBlock(data_, size_);
  }
  void* data() { return data_; }

 private:
  alignas(std::max_align_t) char inline_[1024];
  char* data_;
  size_t size_;
};

}  // namespace

void unshareStorage(const MessageTypeInfo& type, StorageHandle& handle) {
  // A decoding in progress on this thread pays for the new object.
  chargeDecodingAllocation(type.fieldsSize);
  StorageObject*& object = StorageAccess::object(handle);
  // The default object holds default fields only: a fresh object equals a
  // copy of it and costs less to build (decoding starts from it).
  const bool isDefault = object == type.defaultStorage.load(std::memory_order_relaxed);
  StorageObject* fresh = newStorage(type, isDefault ? nullptr : object);
  release(type, std::exchange(object, fresh));
}

// ----- messages

void constructMessage(const MessageTypeInfo& type, void* message) {
  if (type.usesStorage) {
    StorageObject* object = defaultStorage(type);
    retain(object);
    storageOf(type, message) = object;
  } else {
    constructFields(type, at(message, type.fieldsOffset));
  }
  ::new (at(message, type.unknownFieldsOffset)) std::string();
}

void copyMessage(const MessageTypeInfo& type, void* target, const void* source) {
  std::string* unknown = ::new (at(target, type.unknownFieldsOffset)) std::string(unknownOf(type, source));
  if (type.usesStorage) {
    StorageObject* object = storageOf(type, source);
    retain(object);
    storageOf(type, target) = object;
    return;
  }
  try {
    copyFields(type, at(target, type.fieldsOffset), at(source, type.fieldsOffset));
  } catch (...) {
    std::destroy_at(unknown);
    throw;
  }
}

void moveMessage(const MessageTypeInfo& type, void* target, void* source) noexcept {
  if (type.usesStorage) {
    // The source is left with the default storage, which exists: every
    // storage message descends from a default-built one.
    StorageObject* fallback = static_cast<StorageObject*>(type.defaultStorage.load(std::memory_order_acquire));
    retain(fallback);
    storageOf(type, target) = std::exchange(storageOf(type, source), fallback);
  } else {
    moveFields(type, at(target, type.fieldsOffset), at(source, type.fieldsOffset));
  }
  ::new (at(target, type.unknownFieldsOffset)) std::string(std::move(unknownOf(type, source)));
}

void destroyMessage(const MessageTypeInfo& type, void* message) noexcept {
  if (type.usesStorage) {
    release(type, storageOf(type, message));
  } else {
    destroyFields(type, at(message, type.fieldsOffset));
  }
  std::destroy_at(&unknownOf(type, message));
}

void copyAssignMessage(const MessageTypeInfo& type, void* target, const void* source) {
  if (target == source) return;
  if (type.usesStorage) {
    std::string unknown = unknownOf(type, source);
    StorageObject* object = storageOf(type, source);
    retain(object);
    release(type, std::exchange(storageOf(type, target), object));
    unknownOf(type, target) = std::move(unknown);
    return;
  }
  // Built aside first, so that a copy that throws leaves the target as it was.
  Aside aside(type.size);
  copyMessage(type, aside.data(), source);
  destroyMessage(type, target);
  moveMessage(type, target, aside.data());
  destroyMessage(type, aside.data());
}

void moveAssignMessage(const MessageTypeInfo& type, void* target, void* source) noexcept {
  if (target == source) return;
  destroyMessage(type, target);
  moveMessage(type, target, source);
}

void* newMessage(const MessageTypeInfo& type) {
  char* block = allocateBlock(type.size);
  try {
    constructMessage(type, block);
  } catch (...) {
    freeBlock(block, type.size);
    throw;
  }
  return block;
}

void deleteMessage(const MessageTypeInfo& type, void* message) noexcept {
  destroyMessage(type, message);
  freeBlock(message, type.size);
}

void reserveMessages(const MessageTypeInfo& type, ListBase& list, size_t capacity) {
  if (capacity <= list.capacity()) return;
  if (capacity > ListBase::kMaximumSize) throwListTooLong();
  char* block = static_cast<char*>(allocateListBlock(capacity * type.size));
  char* const elements = elementsOf(list);
  for (size_t i = 0; i < list.size(); ++i) {
    moveMessage(type, block + i * type.size, elements + i * type.size);
    destroyMessage(type, elements + i * type.size);
  }
  freeListBlock(elements);
  ListAccess::set(list, block, list.size(), capacity);
}

void* appendMessage(const MessageTypeInfo& type, ListBase& list) {
  if (list.size() == list.capacity()) reserveMessages(type, list, grownCapacity(list.capacity(), list.size() + 1, type.size));
  char* element = elementsOf(list) + list.size() * type.size;
  constructMessage(type, element);
  ListAccess::setSize(list, list.size() + 1);
  return element;
}

void removeLastMessage(const MessageTypeInfo& type, ListBase& list) noexcept {
  ListAccess::setSize(list, list.size() - 1);
  destroyMessage(type, elementsOf(list) + list.size() * type.size);
}

// ----- the same through a type's description

void* MessageTypeInfo::make() const { return newMessage(*this); }

void* MessageTypeInfo::copy(const void* message) const {
  char* block = allocateBlock(size);
  try {
    copyMessage(*this, block, message);
  } catch (...) {
    freeBlock(block, size);
    throw;
  }
  return block;
}

void MessageTypeInfo::destroy(void* message) const { deleteMessage(*this, message); }

const void* MessageTypeInfo::defaultInstance() const {
  if (const void* value = defaultValue.load(std::memory_order_acquire)) return value;
  void* fresh = make();
  const void* expected = nullptr;
  if (defaultValue.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  destroy(fresh);  // another thread made it first
  return expected;
}

}  // namespace QuorvelAds::protobuf
