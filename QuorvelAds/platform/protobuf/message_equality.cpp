// Equality of every message type, over its field table: strings compare as
// Unicode text (canonical equivalence), floating-point values numerically
// (-0.0 equals 0.0, NaN equals nothing), sub-messages by presence and then
// their own equality, oneofs by their selected member and its value; then the
// unknown bytes. Values that share one storage object have equal fields.
#include <string>

#include "QuorvelAds/platform/protobuf/field_walk.h"
#include "QuorvelAds/platform/protobuf/message.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds::protobuf {

namespace {

template <FieldKind K>
bool valuesEqual(const void* a, const void* b) {
  if constexpr (K == FieldKind::string) {
    return unicodeEqual(*static_cast<const std::string*>(a), *static_cast<const std::string*>(b));
  } else if constexpr (K == FieldKind::bytes) {
    return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
  } else {
    return loadValue<ValueOf<K>>(a) == loadValue<ValueOf<K>>(b);
  }
}

bool listsOfMessagesEqual(const MessageTypeInfo& type, ListView a, ListView b) {
  if (a.count != b.count) return false;
  for (size_t i = 0; i < a.count; ++i) {
    if (!messagesEqual(type, elementAt(type, a, i), elementAt(type, b, i))) return false;
  }
  return true;
}

bool fieldEqual(const MessageTypeInfo& type, const FieldEntry& field, const char* fieldsA, const char* fieldsB) {
  const char* a = fieldsA + field.offset;
  const char* b = fieldsB + field.offset;
  switch (field.shape) {
    case FieldShape::singular:
      return withKind(field.kind, [&](auto kind) { return valuesEqual<decltype(kind)::value>(a, b); });
    case FieldShape::oneofValue:
    case FieldShape::oneofMessage: {
      // Each member of the oneof in turn: selected in both with equal values,
      // or selected in neither.
      const void* selectedA = type.selectedMember(fieldsA, field.number);
      const void* selectedB = type.selectedMember(fieldsB, field.number);
      if (selectedA == nullptr || selectedB == nullptr) return selectedA == selectedB;
      if (field.shape == FieldShape::oneofMessage) return messagesEqual(*type.messageTypes[field.type], selectedA, selectedB);
      return withKind(field.kind, [&](auto kind) { return valuesEqual<decltype(kind)::value>(selectedA, selectedB); });
    }
    case FieldShape::repeated: {
      const auto& listA = *reinterpret_cast<const List<std::string>*>(a);
      const auto& listB = *reinterpret_cast<const List<std::string>*>(b);
      if (listA.size() != listB.size()) return false;
      for (size_t i = 0; i < listA.size(); ++i) {
        const bool equal = field.kind == FieldKind::string ? unicodeEqual(listA[i], listB[i]) : listA[i] == listB[i];
        if (!equal) return false;
      }
      return true;
    }
    case FieldShape::packed: {
      return withKind(field.kind, [&](auto kind) {
        constexpr FieldKind K = decltype(kind)::value;
        if constexpr (isStringKind(K)) {
          return false;
        } else {
          const PackedList<K> listA = detail::packedList<K>(a);
          const PackedList<K> listB = detail::packedList<K>(b);
          if (listA.size() != listB.size()) return false;
          for (size_t i = 0; i < listA.size(); ++i) {
            if (!(listA[i] == listB[i])) return false;
          }
          return true;
        }
      });
    }
    case FieldShape::message: {
      // A present value that holds only defaults differs from an absent one.
      const void* valueA = boxedValue(a);
      const void* valueB = boxedValue(b);
      if (valueA == nullptr || valueB == nullptr) return valueA == valueB;
      return messagesEqual(*type.messageTypes[field.type], valueA, valueB);
    }
    case FieldShape::repeatedMessage: {
      const MessageTypeInfo& elementType = *type.messageTypes[field.type];
      return listsOfMessagesEqual(elementType, elementType.list(a), elementType.list(b));
    }
  }
  return false;
}

}  // namespace

bool messagesEqual(const MessageTypeInfo& type, const void* a, const void* b) {
  const char* fieldsA = fieldsOf(type, a);
  const char* fieldsB = fieldsOf(type, b);
  if (!(type.usesStorage && fieldsA == fieldsB)) {
    for (const FieldEntry& field : type.walk) {
      if (!fieldEqual(type, field, fieldsA, fieldsB)) return false;
    }
  }
  return type.unknownFields(a) == type.unknownFields(b);
}

bool MessageTypeInfo::equal(const void* a, const void* b) const { return messagesEqual(*this, a, b); }

bool MessageTypeInfo::sharesStorage(const void* a, const void* b) const {
  return usesStorage && fieldsOf(*this, a) == fieldsOf(*this, b);
}

}  // namespace QuorvelAds::protobuf
