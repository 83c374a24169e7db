/*
 * Reads the generator's own string options on fields and enumeration values from the unknown
 * fields of their option messages, matching by field number. Only length-delimited entries count,
 * and a missing option yields an empty optional.
 */
#include "options.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

namespace quorvel::generator {

namespace {

constexpr int kMemberOption = 51001;       // (quorvel.member) on fields
constexpr int kValueMemberOption = 51002;  // (quorvel.value_member) on enumeration values

std::optional<std::string> stringOption(const google::protobuf::Message& options, int number) {
  const google::protobuf::UnknownFieldSet& unknown = options.GetReflection()->GetUnknownFields(options);
  std::optional<std::string> value;
  for (int i = 0; i < unknown.field_count(); ++i) {
    const google::protobuf::UnknownField& field = unknown.field(i);
    // Entries with this number but another wire type are skipped rather than treated as the
    // option.
    if (field.number() == number && field.type() == google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) {
      // Later matches overwrite earlier ones, so the last occurrence of a repeated option wins.
      value = field.length_delimited();
    }
  }
  return value;
}

}  // namespace

std::optional<std::string> memberOption(const google::protobuf::FieldDescriptor* field) {
  return stringOption(field->options(), kMemberOption);
}

std::optional<std::string> valueMemberOption(const google::protobuf::EnumValueDescriptor* value) {
  return stringOption(value->options(), kValueMemberOption);
}

}  // namespace quorvel::generator
