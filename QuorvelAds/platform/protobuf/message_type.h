// The description of a message type that the generated code writes as data:
// its names, where its fields sit, and the few operations that stay generated
// per type behind plain function pointers.
//
// The field table lists every field in ascending field number, the order of
// every walk, with its kind, its shape (how the message holds it) and its
// offset. Hashing, text rendering and equality are one routine each over that
// table (field_walk.h; message_hashing.cpp, text_format.cpp,
// message_equality.cpp), and so are construction, copies, moves and
// destruction (message_lifecycle.cpp), rather than code per type; encoding,
// sizing and decoding stay generated, where speed needs them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/protobuf/decode_status.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/name_ref.h"

namespace QuorvelAds::protobuf {

class Hasher;
class Reader;
class SizeVisitor;
class WriteVisitor;

// One entry of a message's name map.
struct FieldName {
  uint32_t number;
  std::string_view protoName;
  std::string_view jsonName;
};

// The same entry as the generated code keeps it, its names in the block of
// names of its schema file.
struct FieldNameEntry {
  uint32_t number;
  NameRef protoName;
  NameRef jsonName;
};

// The name map of a message: its fields' numbers and names, in declaration
// order.
class NameMap {
 public:
  constexpr NameMap(const char* block, std::span<const FieldNameEntry> entries) : block_(block), entries_(entries) {}

  size_t size() const { return entries_.size(); }
  FieldName operator[](size_t i) const { return nameOf(entries_[i]); }
  FieldName front() const { return nameOf(entries_.front()); }
  FieldName back() const { return nameOf(entries_.back()); }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;  // hands out values
    using value_type = FieldName;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = FieldName;

    Iterator() = default;
    Iterator(const NameMap* map, size_t index) : map_(map), index_(index) {}
    FieldName operator*() const { return (*map_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(map_, index_++); }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const NameMap* map_ = nullptr;
    size_t index_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, entries_.size()); }

 private:
  FieldName nameOf(const FieldNameEntry& entry) const {
    return FieldName{entry.number, entry.protoName.in(block_), entry.jsonName.in(block_)};
  }

  const char* block_;
  std::span<const FieldNameEntry> entries_;
};

// How a message holds a field.
enum class FieldShape : uint8_t {
  // A scalar, string or bytes value, visited when it differs from its default.
  singular,
  // List<std::string> of a string or bytes field.
  repeated,
  // List of numbers, bools or enumeration values.
  packed,
  // MessageBox of a sub-message, visited when present.
  message,
  // List of sub-messages.
  repeatedMessage,
  // A scalar, string or bytes member of a oneof, visited when selected,
  // whatever its value.
  oneofValue,
  // A sub-message member of a oneof, visited when selected.
  oneofMessage,
};

struct FieldEntry {
  uint32_t number;
  uint16_t offset;  // of the member in the fields object; for a oneof member, of its oneof
  FieldKind kind;   // of the value (unused for sub-messages)
  FieldShape shape;
  uint16_t name;    // position in the name map
  uint16_t type;    // sub-messages: position in `messageTypes`; enumerations: in `enumTypes`
};

// A member of a fields object that is more than plain bytes, as the runtime
// builds, copies, moves and destroys it (message_lifecycle.cpp).
enum class MemberKind : uint8_t {
  string,    // std::string of a string or bytes field
  strings,   // List<std::string>
  numbers,   // List of numbers, bools or enumeration values: plain bytes
  message,   // MessageBox of a sub-message
  messages,  // List of sub-messages
};

struct MemberEntry {
  uint16_t offset;
  MemberKind kind;
  uint8_t elementSize;  // lists of numbers: the size of one element
  uint16_t type;        // sub-messages: position in `messageTypes`
};

// A oneof of a message: where its object (a variant of its members) sits in
// the fields object, and that object's construction, copy, move and
// destruction, which only its own type knows.
struct OneofEntry {
  uint32_t offset;
  void (*construct)(void* oneof);
  void (*copy)(void* target, const void* source);  // into raw memory
  void (*move)(void* target, void* source);        // into raw memory; never throws
  void (*destroy)(void* oneof);
};

template <class O>
constexpr OneofEntry oneofEntry(size_t offset) {
  return OneofEntry{static_cast<uint32_t>(offset),
                    [](void* oneof) { ::new (oneof) O(); },
                    [](void* target, const void* source) { ::new (target) O(*static_cast<const O*>(source)); },
                    [](void* target, void* source) { ::new (target) O(std::move(*static_cast<O*>(source))); },
                    [](void* oneof) { static_cast<O*>(oneof)->~O(); }};
}

struct MessageTypeInfo {
  std::string_view protoName;             // "tolvar.AdResponse.Reward"
  std::string_view typeName;              // "Tolvar_AdResponse.Reward"
  NameMap fields;                         // the name map, in declaration order
  std::span<const FieldEntry> walk;       // the field table, by ascending field number
  std::span<const MessageTypeInfo* const> messageTypes;
  std::span<const EnumTypeInfo* const> enumTypes;
  // The members that are more than plain bytes, strings first; then the oneofs.
  std::span<const MemberEntry> members;
  std::span<const OneofEntry> oneofs;
  bool usesStorage;                       // fields kept in a shared, copy-on-write storage object
  uint32_t size;                          // of one value
  uint32_t fieldsSize;                    // of the fields object, or of the storage object
  uint32_t fieldsOffset;                  // of the fields object, or of the handle of the storage object
  uint32_t unknownFieldsOffset;
  // The value of the oneof member numbered `number` when it is the selected
  // one, else null; null for types without oneofs.
  const void* (*selectedMember)(const void* fields, uint32_t number);
  // The generated walks and decoding loop of the type.
  SizeVisitor (*sizeWalk)(const void* message, SizeVisitor visitor);
  WriteVisitor (*writeWalk)(const void* message, WriteVisitor visitor);
  const uint8_t* (*decodeFields)(void* message, Reader& reader, const uint8_t* p);

  std::string_view fieldName(const FieldEntry& field) const { return fields[field.name].protoName; }

  // The operations that need no code of their own per type.
  bool equal(const void* a, const void* b) const;
  void hashInto(const void* message, Hasher& hasher) const;
  std::string text(const void* message) const;
  size_t encodedSize(const void* message) const;
  std::string serialize(const void* message) const;
  DecodeStatus decode(void* message, std::string_view bytes, const DecodeOptions& options = {}) const;
  // A value on the heap: a default one, a copy, and its end.
  void* make() const;
  void* copy(const void* message) const;
  void destroy(void* message) const;
  // The elements of a List of the type.
  static ListView list(const void* elements) { return static_cast<const ListBase*>(elements)->view(); }

  const std::string& unknownFields(const void* message) const {
    return *reinterpret_cast<const std::string*>(static_cast<const char*>(message) + unknownFieldsOffset);
  }
  std::string& mutableUnknownFields(void* message) const {
    return *reinterpret_cast<std::string*>(static_cast<char*>(message) + unknownFieldsOffset);
  }
  void setUnknownFields(void* message, std::string bytes) const { mutableUnknownFields(message) = std::move(bytes); }
  bool sharesStorage(const void* a, const void* b) const;

  // The type's default value: made on first use, shared by every reader of
  // it and never changed or freed.
  const void* defaultInstance() const;
  mutable std::atomic<const void*> defaultValue{nullptr};
  // Storage types: the default storage object, made on first use and held
  // for the life of the process.
  mutable std::atomic<void*> defaultStorage{nullptr};
  // Storage types: blocks of storage objects freed, kept for the next ones
  // made (message_lifecycle.cpp); null where none is kept.
  static constexpr size_t kSpareStorageBlocks = 4;
  mutable std::atomic<void*> spareStorage[kSpareStorageBlocks] = {};
};

}  // namespace QuorvelAds::protobuf
