// What every generated message has in common.
//
// A generated message M derives from Message<M>, which supplies the
// operations that are the same for every type (encoding, decoding, equality
// with a message of any type, hashing, text, debug description) on top of the
// few members the generator writes per type:
//   template <class V> static V _traverse(const void* message, V visitor);
//       fields by ascending number, then unknown bytes (size and write)
//   static const uint8_t* _decodeFields(void* message, Reader&, const uint8_t*);
//       the decoding loop (reader.h)
//   static const MessageTypeInfo _typeInfo;      names, the field table and the generated operations
//   static const M& defaultInstance();
//
// Hashing, equality, text rendering and the value's life (construction,
// copies, moves, destruction: message_lifecycle.h) are one routine each over
// the field table of MessageTypeInfo (message_type.h), which also lets code
// handle messages of any type (equality across types, the table of every
// generated type, fuzzing) without a virtual table in every value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvelAds/platform/protobuf/binary_encoding.h"
#include "QuorvelAds/platform/protobuf/decode_status.h"
#include "QuorvelAds/platform/protobuf/hash_visitor.h"
#include "QuorvelAds/platform/protobuf/hasher.h"
#include "QuorvelAds/platform/protobuf/message_lifecycle.h"
#include "QuorvelAds/platform/protobuf/message_type.h"
#include "QuorvelAds/platform/protobuf/reader.h"
#include "QuorvelAds/platform/protobuf/text_format.h"

namespace QuorvelAds::protobuf {

// Equality of two messages of `type`: fields, then unknown bytes.
bool messagesEqual(const MessageTypeInfo& type, const void* a, const void* b);

// A reference to a message of any generated type.
class MessageRef {
 public:
  template <class M>
    requires requires { M::_typeInfo; }
  MessageRef(const M& message) : type_(&M::_typeInfo), value_(&message) {}  // NOLINT: converts on purpose
  MessageRef(const MessageTypeInfo& type, const void* value) : type_(&type), value_(value) {}

  const MessageTypeInfo& type() const { return *type_; }
  const void* value() const { return value_; }

 private:
  const MessageTypeInfo* type_;
  const void* value_;
};

std::string debugDescriptionOf(std::string_view typeName, std::string text);

template <class M>
class Message {
 public:
  // proto3 has no required fields: every message is initialised.
  bool isInitialized() const { return true; }

  // The exact size of the binary encoding.
  size_t encodedSize() const { return encodedSizeOf(self()); }
  // The binary encoding, in a buffer of exactly that size.
  std::string serializedBytes() const { return M::_typeInfo.serialize(&self()); }

  // Merges the binary encoding `bytes` into this value. On failure the value
  // holds what was read before the failure.
  DecodeStatus decode(std::string_view bytes, const DecodeOptions& options = {}) {
    return M::_typeInfo.decode(static_cast<M*>(this), bytes, options);
  }
  // A value decoded from `bytes`; none when the bytes do not decode.
  static std::optional<M> fromBytes(std::string_view bytes, const DecodeOptions& options = {}) {
    std::optional<M> message(std::in_place);
    if (message->decode(bytes, options) != DecodeStatus::ok) return std::nullopt;
    return message;
  }

  // Equality with a message of any type: false for another type.
  bool isEqualTo(MessageRef other) const {
    return &other.type() == &M::_typeInfo && messagesEqual(M::_typeInfo, &self(), other.value());
  }

  // Feeds this message into `hasher`.
  void hashInto(Hasher& hasher) const { hashMessage(M::_typeInfo, &self(), hasher); }
  // The hash value, with the process's seed or a given one.
  uint64_t hashValue() const { return hashValue(Hasher::processSeed()); }
  uint64_t hashValue(uint64_t seed) const {
    Hasher hasher(seed);
    hashInto(hasher);
    return hasher.finalize();
  }

  // The text format; unknown fields are included unless `options` turn them off.
  std::string textFormatString(const TextOptions& options = {}) const {
    return messageText(M::_typeInfo, &self(), options);
  }
  // "QuorvelAds." and the type name, a colon and a newline, then the text.
  std::string debugDescription() const { return debugDescriptionOf(M::_typeInfo.typeName, textFormatString()); }

  static const MessageTypeInfo& typeInfo() { return M::_typeInfo; }
  static std::string_view protoMessageName() { return M::_typeInfo.protoName; }

 private:
  const M& self() const { return static_cast<const M&>(*this); }
};

// The description of M, for its `_typeInfo`, its names in the block `names`
// of its schema file. `fieldsSize` is the size of its fields object (or
// storage object), `fieldsOffset` where M keeps it (or the handle of its
// storage object).
template <class M>
constexpr MessageTypeInfo makeMessageType(NameRef protoName, NameRef typeName, const char* names,
                                          std::span<const FieldNameEntry> fields, std::span<const FieldEntry> walk,
                                          std::span<const MessageTypeInfo* const> messageTypes,
                                          std::span<const EnumTypeInfo* const> enumTypes,
                                          std::span<const MemberEntry> members, std::span<const OneofEntry> oneofs,
                                          bool usesStorage, size_t fieldsSize,
                                          size_t fieldsOffset, size_t unknownFieldsOffset,
                                          const void* (*selectedMember)(const void*, uint32_t)) {
  // Values are made in blocks of plain operator new, as std::allocator makes them.
  static_assert(alignof(M) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  return MessageTypeInfo{protoName.in(names),
                         typeName.in(names),
                         NameMap(names, fields),
                         walk,
                         messageTypes,
                         enumTypes,
                         members,
                         oneofs,
                         usesStorage,
                         static_cast<uint32_t>(sizeof(M)),
                         static_cast<uint32_t>(fieldsSize),
                         static_cast<uint32_t>(fieldsOffset),
                         static_cast<uint32_t>(unknownFieldsOffset),
                         selectedMember,
                         &M::template _traverse<SizeVisitor>,
                         &M::template _traverse<WriteVisitor>,
                         &M::_decodeFields};
}

// An owned message of a type known only at run time.
class AnyMessage {
 public:
  explicit AnyMessage(const MessageTypeInfo& type) : type_(&type), value_(type.make()) {}
  template <class M>
    requires std::is_base_of_v<Message<M>, M>
  explicit AnyMessage(M message) : AnyMessage(M::typeInfo()) {
    *static_cast<M*>(value_) = std::move(message);
  }
  AnyMessage(const AnyMessage& other) : type_(other.type_), value_(other.type_->copy(other.value_)) {}
  AnyMessage& operator=(const AnyMessage&) = delete;
  ~AnyMessage() { type_->destroy(value_); }

  const MessageTypeInfo& type() const { return *type_; }
  void* value() { return value_; }
  const void* value() const { return value_; }
  MessageRef ref() const { return MessageRef(*type_, value_); }

  DecodeStatus decode(std::string_view bytes, const DecodeOptions& options = {}) {
    return type_->decode(value_, bytes, options);
  }
  std::string serializedBytes() const { return type_->serialize(value_); }
  bool operator==(const AnyMessage& other) const { return type_ == other.type_ && type_->equal(value_, other.value_); }

 private:
  const MessageTypeInfo* type_;
  void* value_;
};

}  // namespace QuorvelAds::protobuf

// Messages hash with the process's seed wherever the standard library hashes.
template <class M>
  requires std::is_base_of_v<QuorvelAds::protobuf::Message<M>, M>
struct std::hash<M> {
  size_t operator()(const M& message) const { return message.hashValue(); }
};
