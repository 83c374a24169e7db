// The description of a message type that the generated code writes as data:
// its names, where its fields sit, and the few operations that stay generated
// per type behind plain function pointers.
//
// The field table lists every field in ascending field number, the order of
// every walk, with its kind, its shape (how the message holds it) and its
// offset. Hashing, text rendering and equality are one routine each over that
// table (field_walk.h; message_hashing.cpp, text_format.cpp,
// message_equality.cpp) rather than code per type; encoding, sizing and
// decoding stay generated, where speed needs them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/protobuf/decode_status.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list_view.h"

namespace QuorvelAds::protobuf {

class Hasher;
struct TextOptions;

// One entry of a message's name map.
struct FieldName {
  uint32_t number;
  std::string_view protoName;
  std::string_view jsonName;
};

// How a message holds a field.
enum class FieldShape : uint8_t {
  // A scalar, string or bytes value, visited when it differs from its default.
  singular,
  // std::vector<std::string> of a string or bytes field.
  repeated,
  // std::vector of numbers, bools or enumeration values.
  packed,
  // MessageBox of a sub-message, visited when present.
  message,
  // std::vector of sub-messages.
  repeatedMessage,
  // A scalar, string or bytes member of a oneof, visited when selected,
  // whatever its value.
  oneofValue,
  // A sub-message member of a oneof, visited when selected.
  oneofMessage,
};

struct FieldEntry {
  uint32_t number;
  uint32_t offset;  // of the member in the fields object; for a oneof member, of its oneof
  FieldKind kind;   // of the value (unused for sub-messages)
  FieldShape shape;
  uint16_t name;    // position in the name map
  uint16_t type;    // sub-messages: position in `messageTypes`; enumerations: in `enumTypes`
};

struct MessageTypeInfo {
  std::string_view protoName;             // "tolvar.AdResponse.Reward"
  std::string_view typeName;              // "Tolvar_AdResponse.Reward"
  std::span<const FieldName> fields;      // the name map, in declaration order
  std::span<const FieldEntry> walk;       // the field table, by ascending field number
  std::span<const MessageTypeInfo* const> messageTypes;
  std::span<const EnumTypeInfo* const> enumTypes;
  bool usesStorage;                       // fields kept in a shared, copy-on-write storage object
  uint32_t size;                          // of one value
  uint32_t fieldsOffset;                  // of the fields object, or of the pointer to the storage object
  uint32_t unknownFieldsOffset;
  // The value of the oneof member numbered `number` when it is the selected
  // one, else null; null for types without oneofs.
  const void* (*selectedMember)(const void* fields, uint32_t number);

  ListView (*list)(const void*);  // the elements of a std::vector of the type
  void* (*make)();
  void* (*copy)(const void*);
  void (*destroy)(void*);
  DecodeStatus (*decode)(void*, std::string_view, const DecodeOptions&);
  std::string (*serialize)(const void*);
  size_t (*encodedSize)(const void*);

  // The operations that need no code of their own per type.
  bool equal(const void* a, const void* b) const;
  void hashInto(const void* message, Hasher& hasher) const;
  std::string text(const void* message) const;
  std::string text(const void* message, const TextOptions& options) const;
  const std::string& unknownFields(const void* message) const {
    return *reinterpret_cast<const std::string*>(static_cast<const char*>(message) + unknownFieldsOffset);
  }
  void setUnknownFields(void* message, std::string bytes) const {
    *reinterpret_cast<std::string*>(static_cast<char*>(message) + unknownFieldsOffset) = std::move(bytes);
  }
  bool sharesStorage(const void* a, const void* b) const;

  // The type's default value: made on first use, shared by every reader of
  // it and never changed or freed.
  const void* defaultInstance() const;
  mutable std::atomic<const void*> defaultValue{nullptr};
};

}  // namespace QuorvelAds::protobuf
