// Every naming rule of the generated code, in one place: C++ type names,
// system type names (as debug descriptions print them), member names of
// fields and enumeration values, accessor names and the identifiers that must
// not be used as they are.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>

namespace quorvel::generator {

namespace pb = google::protobuf;

// "tolvar" -> "Tolvar_", "" -> "".
std::string packagePrefix(const pb::FileDescriptor* file);

// The name a nested type takes in code: its proto name, with a suffix where
// that name is reserved (a message `Data` is `DataMessage`, an enumeration
// `Type` is `TypeEnum`).
std::string nestedTypeName(const std::string& protoName, bool isEnum);

// C++ class name: `Tolvar_AdResponse_Reward`.
std::string className(const pb::Descriptor* message);
std::string className(const pb::EnumDescriptor* enumType);
// System type name, with dots between nesting levels: `Tolvar_AdResponse.Reward`.
std::string typeName(const pb::Descriptor* message);
std::string typeName(const pb::EnumDescriptor* enumType);
// The name of the type inside its parent (`Reward`), or the class name at top level.
std::string localName(const pb::Descriptor* message);
std::string localName(const pb::EnumDescriptor* enumType);

// Oneof type: `OneOf_Markup` inside the message, `Tolvar_AdResponse_OneOf_Markup` as a class.
std::string oneofLocalName(const pb::OneofDescriptor* oneof);
std::string oneofClassName(const pb::OneofDescriptor* oneof);

// Lower camel case: `bundle_id` -> `bundleID`, `L480x320` -> `l480X320` (enumeration values are
// lower-cased first).
std::string lowerCamel(const std::string& protoName, bool lowerFirst);

// The member name of a field (option `quorvel.member`, else the rule, with `_p` added to names
// the message's own interface or the language takes).
std::string fieldMemberName(const pb::FieldDescriptor* field);
// The member name of an enumeration value (option `quorvel.value_member`, else the rule): also
// its display text.
std::string enumValueMemberName(const pb::EnumValueDescriptor* value);
// The C++ identifier of an enumeration value: the member name, with `_p` added where the
// language takes the name.
std::string enumValueIdentifier(const pb::EnumValueDescriptor* value);

// `bundleID` -> `BundleID`, for accessor names such as `setBundleID`.
std::string upperFirst(const std::string& name);

// Base of a file's generated names: "QuorvelAds/schema/tolvar/tolvar".
std::string fileBase(const pb::FileDescriptor* file);

}  // namespace quorvel::generator
