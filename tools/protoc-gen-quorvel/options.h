// The schema's own options (QuorvelAds/schema/quorvel/options.proto). The
// generator does not link that file's code: protoc hands the options over as
// fields the generic option messages do not know, and they are read from there
// by number.
#pragma once

#include <google/protobuf/descriptor.h>

#include <optional>
#include <string>

namespace quorvel::generator {

std::optional<std::string> memberOption(const google::protobuf::FieldDescriptor* field);
std::optional<std::string> valueMemberOption(const google::protobuf::EnumValueDescriptor* value);

}  // namespace quorvel::generator
