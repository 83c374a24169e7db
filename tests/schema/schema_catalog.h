// Every generated message and enumeration type of the schema files, gathered
// from the per-file tables that the code generator writes, so that tests can
// sweep all of them through the type-erased operations.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/message.h"

namespace QuorvelAds::testing {

// The message types of the rtb and tessival files, file by file in the
// generated tables' order.
std::span<const protobuf::MessageTypeInfo* const> rtbAndTessivalMessageTypes();
std::span<const protobuf::EnumTypeInfo> rtbAndTessivalEnumTypes();

// The message types of every schema file of the SDK (tolvar and the
// package-less wrappers included).
std::span<const protobuf::MessageTypeInfo* const> allSchemaMessageTypes();

// The package of a proto name: "rtb" for "rtb.BidRequest.App", "" for "Int64Value".
std::string_view packageOf(std::string_view protoName);

}  // namespace QuorvelAds::testing
