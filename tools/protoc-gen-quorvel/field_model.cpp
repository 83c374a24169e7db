#include "field_model.h"

#include "names.h"

namespace quorvel::generator {

std::string qualifiedClass(const pb::Descriptor* message) { return "::QuorvelAds::" + className(message); }
std::string qualifiedClass(const pb::EnumDescriptor* enumType) { return "::QuorvelAds::" + className(enumType); }

FieldModel modelOf(const pb::FieldDescriptor* field) {
  FieldModel m;
  m.field = field;
  m.member = fieldMemberName(field);
  m.upper = upperFirst(m.member);
  m.isRepeated = field->is_repeated();
  m.inOneof = field->real_containing_oneof() != nullptr;
  const std::string ns = "::QuorvelAds::protobuf::";
  using T = pb::FieldDescriptor;
  switch (field->type()) {
    case T::TYPE_DOUBLE: m.valueType = "double"; m.kindTag = "kDouble"; m.wireType = 1; break;
    case T::TYPE_FLOAT: m.valueType = "float"; m.kindTag = "kFloat"; m.wireType = 5; break;
    case T::TYPE_INT64: m.valueType = "int64_t"; m.kindTag = "kInt64"; break;
    case T::TYPE_UINT64: m.valueType = "uint64_t"; m.kindTag = "kUInt64"; break;
    case T::TYPE_INT32: m.valueType = "int32_t"; m.kindTag = "kInt32"; break;
    case T::TYPE_FIXED64: m.valueType = "uint64_t"; m.kindTag = "kFixed64"; m.wireType = 1; break;
    case T::TYPE_FIXED32: m.valueType = "uint32_t"; m.kindTag = "kFixed32"; m.wireType = 5; break;
    case T::TYPE_BOOL: m.valueType = "bool"; m.kindTag = "kBool"; break;
    case T::TYPE_STRING: m.valueType = "std::string"; m.kindTag = "kString"; m.wireType = 2; m.isString = true; break;
    case T::TYPE_BYTES: m.valueType = "std::string"; m.kindTag = "kBytes"; m.wireType = 2; m.isString = true; break;
    case T::TYPE_UINT32: m.valueType = "uint32_t"; m.kindTag = "kUInt32"; break;
    case T::TYPE_SFIXED32: m.valueType = "int32_t"; m.kindTag = "kSFixed32"; m.wireType = 5; break;
    case T::TYPE_SFIXED64: m.valueType = "int64_t"; m.kindTag = "kSFixed64"; m.wireType = 1; break;
    case T::TYPE_SINT32: m.valueType = "int32_t"; m.kindTag = "kSInt32"; break;
    case T::TYPE_SINT64: m.valueType = "int64_t"; m.kindTag = "kSInt64"; break;
    case T::TYPE_ENUM:
      m.valueType = qualifiedClass(field->enum_type());
      m.kindTag = "kEnum";
      m.isEnum = true;
      break;
    case T::TYPE_MESSAGE:
    case T::TYPE_GROUP:
      m.valueType = qualifiedClass(field->message_type());
      m.isMessage = true;
      m.wireType = 2;
      break;
  }
  if (!m.kindTag.empty()) m.kindTag = ns + m.kindTag;
  m.isPackable = m.isRepeated && !m.isMessage && !m.isString;
  if (m.isRepeated) {
    m.storageType = "std::vector<" + m.valueType + ">";
  } else if (m.isMessage) {
    m.storageType = ns + "MessageBox<" + m.valueType + ">";
  } else {
    m.storageType = m.valueType;
  }
  return m;
}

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
    default: return reader + ".read" + args;
  }
}

}  // namespace quorvel::generator
