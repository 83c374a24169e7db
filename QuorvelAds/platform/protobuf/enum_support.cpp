/*
 * Builds an enumeration value's display text: its member name, or "UNRECOGNIZED(n)" when the name
 * is empty.
 */
#include "QuorvelAds/platform/protobuf/enum_support.h"

namespace QuorvelAds::protobuf {

std::string displayTextOf(std::string_view memberName, int32_t number) {
  if (!memberName.empty()) return std::string(memberName);
  // An empty name means no declared value, so number -3 gives "UNRECOGNIZED(-3)".
  return "UNRECOGNIZED(" + std::to_string(number) + ")";
}

}  // namespace QuorvelAds::protobuf
