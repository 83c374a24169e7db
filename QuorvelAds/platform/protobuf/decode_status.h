// The outcome of decoding bytes into a message. A failure carries no text: the
// callers only tell success from failure, and nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace QuorvelAds::protobuf {

enum class DecodeStatus : uint8_t {
  ok = 0,
  // A length, a fixed-width value or a varint needs more bytes than the range
  // holds (a varint that starts where no byte is left).
  truncated,
  // A varint that runs to the end of its range or past ten bytes; a field
  // header that cannot be accepted (field number 0, wire type 6 or 7, a tag
  // wider than 32 bits, an end-group without its start).
  malformed,
  // The bytes of a string field are not valid UTF-8.
  invalidUTF8,
  // Messages (or groups inside unknown fields) nested deeper than the limit.
  tooDeep,
  // Bytes remain in a message's range after its fields ended. The field
  // readers read to the end of their range (a stray end-group marker is
  // malformed), so no input reaches this kind.
  trailingBytes,
  // The input is longer than the options allow; nothing was read.
  inputTooLarge,
  // What the input decodes to would take more memory than the options allow
  // (decoding_memory.h).
  memoryBudgetExceeded,
};

// Options of one decoding call.
struct DecodeOptions {
  // How deep messages may nest; the root message is depth 1.
  int nestingLimit = 100;
  // Drop fields that the message does not declare instead of keeping them.
  bool discardUnknownFields = false;
  // The longest input accepted.
  size_t maximumInputBytes = SIZE_MAX;
  // The memory that the decoded values may take (decoding_memory.h).
  size_t memoryBudget = SIZE_MAX;
};

const char* toString(DecodeStatus status);
std::ostream& operator<<(std::ostream& out, DecodeStatus status);

}  // namespace QuorvelAds::protobuf
