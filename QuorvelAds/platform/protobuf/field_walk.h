// The walk over a message's field table that hashing and text rendering share:
// it hands a visitor every field that differs from its default (every
// selected oneof member, whatever its value) in ascending field number, then
// the unknown-field bytes, exactly as the generated `_traverse` of encoding
// does. A visitor is taken and returned by value, so that its running state
// (a buffer position) can stay in registers.
//
// The calls a visitor receives, with the field's entry and the description of
// the message that holds it:
//   visitValue(Kind<K>, value, field, owner)                 scalar, string, bytes, enum (its number)
//   visitStrings(Kind<K>, List<string>, field, owner)        repeated string or bytes
//   visitPacked(Kind<K>, PackedList<K>, field, owner)        repeated numbers, bools, enums
//   visitMessage(type, message, field, owner)                singular sub-message
//   visitMessages(type, ListView elements, field, owner)     repeated sub-message
//   visitUnknown(bytes)                                      unknown fields, last
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/message_type.h"
#include "QuorvelAds/platform/protobuf/storage.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

// A value of type T at `p`, copied out: enumeration values are read as their
// 32-bit number, which a plain load of another type may not do.
template <class T>
inline __attribute__((always_inline)) T loadValue(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The object that holds a message's fields: the message's own fields, or its
// storage object.
inline const char* fieldsOf(const MessageTypeInfo& type, const void* message) {
  const char* p = static_cast<const char*>(message) + type.fieldsOffset;
  if (type.usesStorage) return reinterpret_cast<const char*>(reinterpret_cast<const StorageHandle*>(p)->get());
  return p;
}

// The sub-message held by a box, or null while absent.
inline const void* boxedValue(const char* p) { return reinterpret_cast<const MessageBoxBase*>(p)->rawValue(); }

// The elements of a packed field, read in place.
template <FieldKind K>
class PackedList {
 public:
  PackedList(ListView view) : data_(static_cast<const char*>(view.data)), size_(view.count) {}  // NOLINT
  size_t size() const { return size_; }
  ValueOf<K> operator[](size_t i) const { return loadValue<ValueOf<K>>(data_ + i * sizeof(ValueOf<K>)); }

 private:
  const char* data_;
  size_t size_;
};

namespace detail {

template <FieldKind K>
inline __attribute__((always_inline)) bool isDefault(const ValueOf<K>& value) {
  if constexpr (isStringKind(K)) {
    return value.empty();
  } else if constexpr (K == FieldKind::double_ || K == FieldKind::float_) {
    // -0.0 equals 0 and is not visited; NaN is.
    return !differsFromZero(value);
  } else {
    return value == 0;
  }
}

template <FieldKind K>
inline __attribute__((always_inline)) PackedList<K> packedList(const char* p) {
  return PackedList<K>(reinterpret_cast<const ListBase*>(p)->view());
}

}  // namespace detail

// Each step of the walk for a shape and kind known at compile time; inlined
// into the walk, so that the visitor's running state stays in registers.
namespace walk {

template <FieldKind K, class V>
QV_ALWAYS_INLINE void singular(V& visitor, const FieldEntry& field, const MessageTypeInfo& type, const char* p) {
  if constexpr (isStringKind(K)) {
    const auto& value = *reinterpret_cast<const std::string*>(p);
    if (!value.empty()) visitor.visitValue(Kind<K>{}, value, field, type);
  } else {
    const auto value = loadValue<ValueOf<K>>(p);
    if (!detail::isDefault<K>(value)) visitor.visitValue(Kind<K>{}, value, field, type);
  }
}

template <FieldKind K, class V>
QV_ALWAYS_INLINE void oneofValue(V& visitor, const FieldEntry& field, const MessageTypeInfo& type, const char* fields) {
  const void* selected = type.selectedMember(fields, field.number);
  if (selected == nullptr) return;
  if constexpr (isStringKind(K)) {
    visitor.visitValue(Kind<K>{}, *static_cast<const std::string*>(selected), field, type);
  } else {
    visitor.visitValue(Kind<K>{}, loadValue<ValueOf<K>>(selected), field, type);
  }
}

template <FieldKind K, class V>
QV_ALWAYS_INLINE void repeated(V& visitor, const FieldEntry& field, const MessageTypeInfo& type, const char* p) {
  const auto& list = *reinterpret_cast<const List<std::string>*>(p);
  if (!list.empty()) visitor.visitStrings(Kind<K>{}, list, field, type);
}

template <FieldKind K, class V>
QV_ALWAYS_INLINE void packed(V& visitor, const FieldEntry& field, const MessageTypeInfo& type, const char* p) {
  const PackedList<K> list = detail::packedList<K>(p);
  if (list.size() != 0) visitor.visitPacked(Kind<K>{}, list, field, type);
}

// One dispatch per field on its shape and kind together.
constexpr unsigned code(FieldShape shape, FieldKind kind) {
  return (static_cast<unsigned>(shape) << 4) | static_cast<unsigned>(kind);
}

}  // namespace walk

// The kinds of values, for the cases of the walk.
#define QV_FOR_EACH_NUMBER_KIND(X) \
  X(double_) X(float_) X(int64) X(uint64) X(int32) X(fixed64) X(fixed32) X(bool_) X(uint32) X(enumeration) \
  X(sfixed32) X(sfixed64) X(sint32) X(sint64)
#define QV_FOR_EACH_STRING_KIND(X) X(string) X(bytes)

template <class V>
V walkMessage(const MessageTypeInfo& type, const void* message, V visitor) {
  const char* fields = fieldsOf(type, message);
  for (const FieldEntry& field : type.walk) {
    const char* p = fields + field.offset;
    switch (walk::code(field.shape, field.kind)) {
#define QV_VALUE_CASES(k)                                                                  \
  case walk::code(FieldShape::singular, FieldKind::k):                                     \
    walk::singular<FieldKind::k>(visitor, field, type, p);                                 \
    break;                                                                                 \
  case walk::code(FieldShape::oneofValue, FieldKind::k):                                   \
    walk::oneofValue<FieldKind::k>(visitor, field, type, fields);                          \
    break;
#define QV_PACKED_CASE(k)                                                                  \
  case walk::code(FieldShape::packed, FieldKind::k):                                       \
    walk::packed<FieldKind::k>(visitor, field, type, p);                                   \
    break;
#define QV_REPEATED_CASE(k)                                                                \
  case walk::code(FieldShape::repeated, FieldKind::k):                                     \
    walk::repeated<FieldKind::k>(visitor, field, type, p);                                 \
    break;
      QV_FOR_EACH_NUMBER_KIND(QV_VALUE_CASES)
      QV_FOR_EACH_STRING_KIND(QV_VALUE_CASES)
      QV_FOR_EACH_NUMBER_KIND(QV_PACKED_CASE)
      QV_FOR_EACH_STRING_KIND(QV_REPEATED_CASE)
#undef QV_VALUE_CASES
#undef QV_PACKED_CASE
#undef QV_REPEATED_CASE
      case walk::code(FieldShape::message, FieldKind{}):
        if (const void* value = boxedValue(p)) visitor.visitMessage(*type.messageTypes[field.type], value, field, type);
        break;
      case walk::code(FieldShape::oneofMessage, FieldKind{}):
        if (const void* value = type.selectedMember(fields, field.number)) {
          visitor.visitMessage(*type.messageTypes[field.type], value, field, type);
        }
        break;
      case walk::code(FieldShape::repeatedMessage, FieldKind{}): {
        const MessageTypeInfo& elementType = *type.messageTypes[field.type];
        const ListView elements = elementType.list(p);
        if (elements.count != 0) visitor.visitMessages(elementType, elements, field, type);
        break;
      }
      default:
        break;
    }
  }
  const std::string& unknown = type.unknownFields(message);
  if (!unknown.empty()) visitor.visitUnknown(unknown);
  return visitor;
}

// The element at `index` of a list of messages of `type`.
inline const void* elementAt(const MessageTypeInfo& type, ListView elements, size_t index) {
  return static_cast<const char*>(elements.data) + index * type.size;
}

}  // namespace QuorvelAds::protobuf
