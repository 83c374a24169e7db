// The life of every message, over the table of its members that are more
// than plain bytes (MemberEntry), each built, copied, moved and destroyed by
// its kind:
//   string      std::string of a string or bytes field
//   strings     std::vector<std::string>
//   bools       std::vector<bool>
//   numbers     a std::vector of plain elements (RawVector)
//   message     MessageBox: null, or a value on the heap
//   messages    a std::vector of messages (RawVector)
// Numbers and enumeration values are plain bytes, copied with the whole
// object; each oneof object goes through its OneofEntry.
// Blocks are taken and given back as std::allocator does, so that a list or a
// boxed value made here may be freed by the std::vector or MessageBox that the
// generated accessors see, and the other way round.
#include "QuorvelAds/platform/protobuf/message_lifecycle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/platform/protobuf/decoding_memory.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/storage.h"

namespace QuorvelAds::protobuf {

struct StorageAccess {
  static StorageObject*& object(StorageHandle& handle) { return handle.object_; }
  static StorageObject* object(const StorageHandle& handle) { return handle.object_; }
};

namespace {

char* allocateBlock(size_t bytes) { return std::allocator<char>().allocate(bytes); }
void freeBlock(void* block, size_t bytes) noexcept {
  std::allocator<char>().deallocate(static_cast<char*>(block), bytes);
}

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

MessageBoxBase& boxAt(char* p) { return *reinterpret_cast<MessageBoxBase*>(p); }
const MessageBoxBase& boxAt(const char* p) { return *reinterpret_cast<const MessageBoxBase*>(p); }

// ----- lists of messages

void destroyMessages(const MessageTypeInfo& type, RawVector& list) noexcept {
  for (char* element = list.begin; element != list.end; element += type.size) destroyMessage(type, element);
  if (list.begin != nullptr) freeBlock(list.begin, static_cast<size_t>(list.capacityEnd - list.begin));
}

// `target` (unbuilt) becomes a copy of `source`, its buffer holding exactly
// the elements, as a std::vector copy does.
void copyMessages(const MessageTypeInfo& type, RawVector& target, const RawVector& source) {
  target = RawVector{};
  const size_t bytes = static_cast<size_t>(source.end - source.begin);
  if (bytes == 0) return;
  char* block = allocateBlock(bytes);
  size_t done = 0;
  try {
    for (; done < bytes; done += type.size) copyMessage(type, block + done, source.begin + done);
  } catch (...) {
    for (size_t i = 0; i < done; i += type.size) destroyMessage(type, block + i);
    freeBlock(block, bytes);
    throw;
  }
  target = RawVector{block, block + bytes, block + bytes};
}

// ----- members of a fields object

void destroyMember(const MessageTypeInfo& type, const MemberEntry& member, char* fields) noexcept {
  char* p = fields + member.offset;
  switch (member.kind) {
    case MemberKind::string: std::destroy_at(reinterpret_cast<std::string*>(p)); break;
    case MemberKind::strings: std::destroy_at(reinterpret_cast<std::vector<std::string>*>(p)); break;
    case MemberKind::bools: std::destroy_at(reinterpret_cast<std::vector<bool>*>(p)); break;
    case MemberKind::numbers: {
      const RawVector& list = rawVector(p);
      if (list.begin != nullptr) freeBlock(list.begin, static_cast<size_t>(list.capacityEnd - list.begin));
      break;
    }
    case MemberKind::message:
      if (void* value = boxAt(p).rawValue()) deleteMessage(*type.messageTypes[member.type], value);
      break;
    case MemberKind::messages: destroyMessages(*type.messageTypes[member.type], rawVector(p)); break;
  }
}

// Builds the member at `target`, whose bytes are a copy of the source's.
void copyMember(const MessageTypeInfo& type, const MemberEntry& member, char* target, const char* source) {
  char* t = target + member.offset;
  const char* s = source + member.offset;
  switch (member.kind) {
    case MemberKind::string: ::new (t) std::string(*reinterpret_cast<const std::string*>(s)); break;
    case MemberKind::strings:
      ::new (t) std::vector<std::string>(*reinterpret_cast<const std::vector<std::string>*>(s));
      break;
    case MemberKind::bools: ::new (t) std::vector<bool>(*reinterpret_cast<const std::vector<bool>*>(s)); break;
    case MemberKind::numbers: {
      const RawVector& from = rawVector(s);
      const size_t bytes = static_cast<size_t>(from.end - from.begin);
      RawVector& to = rawVector(t);
      to = RawVector{};
      if (bytes != 0) {
        char* block = allocateBlock(bytes);
        std::memcpy(block, from.begin, bytes);
        to = RawVector{block, block + bytes, block + bytes};
      }
      break;
    }
    case MemberKind::message: {
      const void* value = boxAt(s).rawValue();
      boxAt(t).setRawValue(nullptr);
      if (value != nullptr) boxAt(t).setRawValue(type.messageTypes[member.type]->copy(value));
      break;
    }
    case MemberKind::messages: copyMessages(*type.messageTypes[member.type], rawVector(t), rawVector(s)); break;
  }
}

// Builds the member at `target`, whose bytes are a copy of the source's, and
// leaves the source's member empty.
void moveMember(const MemberEntry& member, char* target, char* source) noexcept {
  char* t = target + member.offset;
  char* s = source + member.offset;
  switch (member.kind) {
    case MemberKind::string: ::new (t) std::string(std::move(*reinterpret_cast<std::string*>(s))); break;
    // The target took the buffer with the bytes; the source gets none.
    case MemberKind::strings: ::new (s) std::vector<std::string>(); break;
    case MemberKind::bools: ::new (s) std::vector<bool>(); break;
    case MemberKind::numbers:
    case MemberKind::messages: rawVector(s) = RawVector{}; break;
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

void release(const MessageTypeInfo& type, StorageObject* object) noexcept {
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  destroyFields(type, reinterpret_cast<char*>(object));
  std::destroy_at(&object->references);
  freeBlock(object, type.fieldsSize);
}

// A storage object with one reference: default fields, or a copy of `source`'s.
StorageObject* newStorage(const MessageTypeInfo& type, const StorageObject* source) {
  char* block = allocateBlock(type.fieldsSize);
  if (source == nullptr) {
    constructFields(type, block);
  } else {
    try {
      copyFields(type, block, reinterpret_cast<const char*>(source));
    } catch (...) {
      freeBlock(block, type.fieldsSize);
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

void reserveMessages(const MessageTypeInfo& type, RawVector& list, size_t capacity) {
  const size_t bytes = capacity * type.size;
  if (bytes <= static_cast<size_t>(list.capacityEnd - list.begin)) return;
  char* block = allocateBlock(bytes);
  char* end = block;
  for (char* element = list.begin; element != list.end; element += type.size, end += type.size) {
    moveMessage(type, end, element);
    destroyMessage(type, element);
  }
  if (list.begin != nullptr) freeBlock(list.begin, static_cast<size_t>(list.capacityEnd - list.begin));
  list = RawVector{block, end, block + bytes};
}

void* appendMessage(const MessageTypeInfo& type, RawVector& list) {
  if (list.end == list.capacityEnd) {
    const size_t count = static_cast<size_t>(list.end - list.begin) / type.size;
    reserveMessages(type, list, count + std::max<size_t>(count, 1));
  }
  char* element = list.end;
  constructMessage(type, element);
  list.end += type.size;
  return element;
}

void removeLastMessage(const MessageTypeInfo& type, RawVector& list) noexcept {
  list.end -= type.size;
  destroyMessage(type, list.end);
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
