// The properties every fuzz target checks on the messages it decodes, for a
// message type known at run time. Sanitizers (address, undefined behaviour,
// leaks) watch every step; a broken property stops the process with a message,
// which libFuzzer reports as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/protobuf/message.h"

namespace QuorvelAds::fuzzing {

[[noreturn]] inline void fail(const protobuf::MessageTypeInfo& type, const char* property) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(type.protoName.size()), type.protoName.data(), property);
  std::abort();
}

inline uint64_t hashOf(const protobuf::AnyMessage& message) {
  protobuf::Hasher hasher(0x5eed);
  message.type().hashInto(message.value(), hasher);
  return hasher.finalize();
}

// Decodes `bytes` as a message of `type` and checks:
//   - whatever the outcome, the value (complete or partly read) encodes to
//     exactly its computed size, and renders as text;
//   - a value that decodes re-encodes to bytes that decode back to an equal
//     value with the same hash and the same encoding (values holding a NaN
//     are never equal to themselves: for them the hash and bytes must agree).
inline void checkDecoding(const protobuf::MessageTypeInfo& type, std::string_view bytes,
                          const protobuf::DecodeOptions& options = {}) {
  protobuf::AnyMessage value(type);
  const protobuf::DecodeStatus status = value.decode(bytes, options);
  const std::string encoded = value.serializedBytes();
  if (encoded.size() != type.encodedSize(value.value())) fail(type, "encoded size differs from the computed size");
  type.text(value.value());
  if (status != protobuf::DecodeStatus::ok) return;

  protobuf::AnyMessage back(type);
  if (back.decode(encoded) != protobuf::DecodeStatus::ok) fail(type, "its own encoding does not decode");
  if (back.serializedBytes() != encoded) fail(type, "re-encoding changes the bytes");
  if (hashOf(back) != hashOf(value)) fail(type, "the decoded copy hashes differently");
  // A value holding a NaN is unequal to every separately decoded copy of
  // itself; any other value must equal its decoded copy.
  protobuf::AnyMessage twin(type);
  twin.decode(encoded);
  if (!(back == value) && back == twin) fail(type, "the decoded copy differs");
}

}  // namespace QuorvelAds::fuzzing
