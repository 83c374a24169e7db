/*
 * Builds raw protobuf wire records for tests. tagBytes writes a field tag as a base-128 varint.
 * recordSettingField tries one candidate per wire type against a message type and returns the
 * first that decodes cleanly into a declared field. undeclaredRecords chains records under numbers
 * the type leaves free, and both build every tag through tagBytes.
 */
#include "field_records.h"

#include <algorithm>
#include <array>

#include "support/bytes.h"

namespace QuorvelAds::testing {

namespace {

using protobuf::WireType;

bool declares(const protobuf::MessageTypeInfo& type, uint32_t number) {
  return std::any_of(type.fields.begin(), type.fields.end(),
                     [number](const protobuf::FieldName& field) { return field.number == number; });
}

}  // namespace

std::string tagBytes(uint32_t number, WireType type) {
  uint64_t value = protobuf::makeTag(number, type);
  std::string out;
  // Seven bits per byte, lowest first, with the high bit set when more bytes follow: 300 gives
  // 0xAC then 0x02.
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

std::optional<std::string> recordSettingField(const protobuf::MessageTypeInfo& type, uint32_t number) {
  const std::array<std::string, 4> candidates = {
      tagBytes(number, WireType::varint) + bytesFromHex("01"),
      // "01" as text; as varints 48 and 49; as a message, field 6 holding 49.
      tagBytes(number, WireType::lengthDelimited) + bytesFromHex("02 30 31"),
      tagBytes(number, WireType::fixed64) + bytesFromHex("00 00 00 00 00 00 F0 3F"),
      tagBytes(number, WireType::fixed32) + bytesFromHex("00 00 80 3F"),
  };
  for (const std::string& record : candidates) {
    // A fresh message for each candidate, so a failed decode leaves nothing behind for the next
    // one.
    protobuf::AnyMessage message(type);
    // No unknown bytes means the wire type matched the declared field; a non-empty encoding means
    // the value did not decode to a default that gets left out.
    if (message.decode(record) == protobuf::DecodeStatus::ok && type.unknownFields(message.value()).empty() &&
        !message.serializedBytes().empty()) {
      return record;
    }
  }
  return std::nullopt;
}

std::string undeclaredRecords(const protobuf::MessageTypeInfo& type) {
  // The smallest number, counting from 1, that the type does not declare.
  uint32_t free = 1;
  while (declares(type, free)) ++free;
  const uint32_t largest = protobuf::kMaxFieldNumber;
  return tagBytes(free, WireType::varint) + bytesFromHex("96 01") + tagBytes(largest, WireType::lengthDelimited) +
         bytesFromHex("03 61 00 FF") + tagBytes(free, WireType::fixed64) + bytesFromHex("01 02 03 04 05 06 07 08") +
         tagBytes(free, WireType::startGroup) + tagBytes(free, WireType::fixed32) + bytesFromHex("01 02 03 04") +
         tagBytes(free, WireType::endGroup) + tagBytes(free, WireType::varint) + bytesFromHex("00");
}

}  // namespace QuorvelAds::testing
