// Wire records built for messages of any type: the record that sets one
// declared field without knowing its kind, and records of numbers a message
// does not declare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuorvelAds/platform/protobuf/message.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::testing {

// The varint of a field's tag.
std::string tagBytes(uint32_t number, protobuf::WireType type);

// A record that `type` decodes into its field `number`: the first of one
// candidate per wire type (a varint 1, the two bytes "01" length-delimited,
// which are valid text, a packed pair of varints and a sub-message with one
// varint field, the double 1.0, the float 1.0) that decodes without error,
// leaves no unknown bytes and makes the value encode to something.
std::optional<std::string> recordSettingField(const protobuf::MessageTypeInfo& type, uint32_t number);

// Records of field numbers that `type` does not declare, one of each wire
// type (a group included), the largest field number among them.
std::string undeclaredRecords(const protobuf::MessageTypeInfo& type);

}  // namespace QuorvelAds::testing
