/*
 * Builds a FieldModel from a field descriptor. A per-type table gives each schema type's C++ value
 * type, visitor kind, FieldKind name and wire type. From these, modelOf picks how the message
 * stores the field: a List if repeated, a MessageBox if it is a singular message, and otherwise
 * the value type itself. readCall writes the reader call for one value and picks a separate method
 * for zigzag, fixed-width, string, bytes and message encodings.
 */
#include "field_model.h"

#include "names.h"

namespace quorvel::generator {

std::string qualifiedClass(const pb::Descriptor* message) { return "::QuorvelAds::" + className(message); }
std::string qualifiedClass(const pb::EnumDescriptor* enumType) { return "::QuorvelAds::" + className(enumType); }

namespace {

// The C++ value type, the visitor kind constant, the FieldKind value and the
// wire type of one element, per schema type.
struct TypeMapping {
  const char* valueType;
  const char* kindTag;
  const char* kindName;
  int wireType;
};

// Messages and groups get only wire type 2 (length-delimited), and enumerations get no value type,
// because modelOf uses their own generated class instead. A type outside the switch yields an
// all-null entry with wire type 0.
TypeMapping mappingOf(pb::FieldDescriptor::Type type) {
  using T = pb::FieldDescriptor;
  switch (type) {
    case T::TYPE_DOUBLE: return {"double", "kDouble", "double_", 1};
    case T::TYPE_FLOAT: return {"float", "kFloat", "float_", 5};
    case T::TYPE_INT64: return {"int64_t", "kInt64", "int64", 0};
    case T::TYPE_UINT64: return {"uint64_t", "kUInt64", "uint64", 0};
    case T::TYPE_INT32: return {"int32_t", "kInt32", "int32", 0};
    case T::TYPE_FIXED64: return {"uint64_t", "kFixed64", "fixed64", 1};
    case T::TYPE_FIXED32: return {"uint32_t", "kFixed32", "fixed32", 5};
    case T::TYPE_BOOL: return {"bool", "kBool", "bool_", 0};
    case T::TYPE_STRING: return {"std::string", "kString", "string", 2};
    case T::TYPE_BYTES: return {"std::string", "kBytes", "bytes", 2};
    case T::TYPE_UINT32: return {"uint32_t", "kUInt32", "uint32", 0};
    case T::TYPE_SFIXED32: return {"int32_t", "kSFixed32", "sfixed32", 5};
    case T::TYPE_SFIXED64: return {"int64_t", "kSFixed64", "sfixed64", 1};
    case T::TYPE_SINT32: return {"int32_t", "kSInt32", "sint32", 0};
    case T::TYPE_SINT64: return {"int64_t", "kSInt64", "sint64", 0};
    case T::TYPE_ENUM: return {nullptr, "kEnum", "enumeration", 0};
    case T::TYPE_MESSAGE:
    case T::TYPE_GROUP: return {nullptr, nullptr, nullptr, 2};
  }
  return {nullptr, nullptr, nullptr, 0};
}

}  // namespace

FieldModel modelOf(const pb::FieldDescriptor* field) {
  FieldModel m;
  m.field = field;
  m.member = fieldMemberName(field);
  m.upper = upperFirst(m.member);
  m.isRepeated = field->is_repeated();
  m.inOneof = field->real_containing_oneof() != nullptr;
  m.isMessage = field->message_type() != nullptr;
  m.isEnum = field->enum_type() != nullptr;
  // Bytes count as strings here, so neither strings nor bytes are ever packable.
  m.isString = field->type() == pb::FieldDescriptor::TYPE_STRING || field->type() == pb::FieldDescriptor::TYPE_BYTES;
  const std::string ns = "::QuorvelAds::protobuf::";
  const TypeMapping mapping = mappingOf(field->type());
  m.wireType = mapping.wireType;
  // For messages, kindTag and kindName stay empty; for enumerations the null valueType of the
  // table is never read.
  if (m.isMessage) {
    m.valueType = qualifiedClass(field->message_type());
  } else {
    m.valueType = m.isEnum ? qualifiedClass(field->enum_type()) : mapping.valueType;
    m.kindTag = ns + mapping.kindTag;
    m.kindName = ns + "FieldKind::" + mapping.kindName;
  }
  // Example: repeated int32 or a repeated enumeration is packable; a repeated string, bytes or
  // message field is not.
  m.isPackable = m.isRepeated && !m.isMessage && !m.isString;
  // Repetition is tested first, so a repeated message Foo becomes List<::QuorvelAds::Foo> and
  // never a List of MessageBox.
  if (m.isRepeated) {
    m.storageType = ns + "List<" + m.valueType + ">";
  } else if (m.isMessage) {
    m.storageType = ns + "MessageBox<" + m.valueType + ">";
  } else {
    m.storageType = m.valueType;
  }
  return m;
}

// Position comes before target; for a sint32 field, readCall("x") yields "reader.readSInt32(p,
// x)".
std::string FieldModel::readCall(const std::string& target, const std::string& reader, const std::string& position) const {
  using T = pb::FieldDescriptor;
  const std::string args = "(" + position + ", " + target + ")";
  switch (field->type()) {
    case T::TYPE_STRING: return reader + ".readString" + args;
    case T::TYPE_BYTES: return reader + ".readBytes" + args;
    case T::TYPE_SINT32: return reader + ".readSInt32" + args;
    case T::TYPE_SINT64: return reader + ".readSInt64" + args;
    case T::TYPE_FIXED32: return reader + ".readFixed32" + args;
    case T::TYPE_FIXED64: return reader + ".readFixed64" + args;
    case T::TYPE_SFIXED32: return reader + ".readSFixed32" + args;
    case T::TYPE_SFIXED64: return reader + ".readSFixed64" + args;
    case T::TYPE_MESSAGE:
    case T::TYPE_GROUP: return reader + ".readMessage" + args;
    // Every other type, such as int32, uint64, bool, double, float and enumerations, goes to the
    // one `read` name.
    default: return reader + ".read" + args;
  }
}

}  // namespace quorvel::generator
