// The binary form of a property list: "bplist00", the objects, a table of
// their offsets and a 32-byte trailer (the widths of an offset and of an
// object reference, the number of objects, the top object, where the table
// starts). Every offset, length and object reference is checked against the
// bytes before it is followed. Objects: booleans, integers of 1 to 16 bytes
// (16-byte ones keep their low 64 bits), reals of 4 or 8 bytes, data, ASCII
// and UTF-16 strings (made valid UTF-8), arrays, sets (read as arrays) and
// dictionaries whose keys are strings; dates, UIDs, null and fill read as
// PlistValue::Other. The list is malformed when a container holds itself,
// containers nest deeper than kPropertyListDepthLimit, or the values it
// stands for (an object may be referenced from many places) would take more
// than kBinaryPropertyListValueLimit bytes (their places in their
// containers, and the bytes of their texts and data as the objects hold
// them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "QuorvelAds/platform/PropertyList.h"

namespace QuorvelAds {

inline constexpr std::size_t kBinaryPropertyListValueLimit = 32 * 1024 * 1024;

// Whether `bytes` start as a binary property list does.
bool isBinaryPropertyList(std::span<const std::uint8_t> bytes);

// The property list in `bytes`; nothing when malformed. Throws
// std::bad_alloc when memory runs out.
std::optional<PlistValue> parseBinaryPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace QuorvelAds
