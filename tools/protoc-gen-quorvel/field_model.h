// What the generator needs to know about one field: its C++ types, its kind
// for the visitors, and the code that reads, tests and compares it.
#pragma once

#include <google/protobuf/descriptor.h>

#include <string>

namespace quorvel::generator {

namespace pb = google::protobuf;

struct FieldModel {
  const pb::FieldDescriptor* field;
  std::string member;      // member name: `bundleID`
  std::string upper;       // for accessors: `BundleID`
  std::string valueType;   // one value: `int64_t`, `std::string`, `::QuorvelAds::Tolvar_Mediator`, a message class
  std::string storageType; // how the message holds it: the value type, a List, a MessageBox
  std::string kindTag;     // visitor kind: `::QuorvelAds::protobuf::kInt64`
  std::string kindName;    // the FieldKind value: `::QuorvelAds::protobuf::FieldKind::int64`; empty for messages
  bool isMessage = false;
  bool isEnum = false;
  bool isString = false;   // string or bytes
  bool isRepeated = false;
  bool isPackable = false; // repeated numbers, bools and enumerations
  bool inOneof = false;

  // The wire type of one element as written (not packed).
  int wireType = 0;
  // A call of `reader` that reads one value from `position` into `target` (an
  // lvalue of the value type, or the list it is appended to) and yields the
  // position after it, null on failure.
  std::string readCall(const std::string& target, const std::string& reader = "reader",
                       const std::string& position = "p") const;
};

FieldModel modelOf(const pb::FieldDescriptor* field);

// Whether a message keeps its fields in a shared, copy-on-write storage
// object: it has more than sixteen fields.
inline bool usesStorage(const pb::Descriptor* message) { return message->field_count() > 16; }

// The C++ type of messages and enumerations, fully qualified.
std::string qualifiedClass(const pb::Descriptor* message);
std::string qualifiedClass(const pb::EnumDescriptor* enumType);

}  // namespace quorvel::generator
