// Every generated message type. The first two input bytes choose the type
// (as a number modulo the number of types, the top bit aside) and whether
// unknown fields are discarded (the top bit of the first); the rest is
// decoded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "message_properties.h"
#include "schema_message_types.h"

namespace {

const std::vector<const QuorvelAds::protobuf::MessageTypeInfo*>& allTypes() {
  static const auto* const types = [] {
    auto* list = new std::vector<const QuorvelAds::protobuf::MessageTypeInfo*>();
    for (const auto& file : QuorvelAds::testing::schemaMessageTypes()) list->insert(list->end(), file.types.begin(), file.types.end());
    return list;
  }();
  return *types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto& types = allTypes();
  const size_t index = (static_cast<size_t>(data[0] & 0x7F) << 8 | data[1]) % types.size();
  QuorvelAds::protobuf::DecodeOptions options;
  options.discardUnknownFields = (data[0] & 0x80) != 0;
  QuorvelAds::fuzzing::checkDecoding(*types[index], {reinterpret_cast<const char*>(data + 2), size - 2}, options);
  return 0;
}
