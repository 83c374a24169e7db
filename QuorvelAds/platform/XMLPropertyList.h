// The XML form of a property list, read with expat: a <plist> element
// holding one value, each value one of
//   <dict> (<key> then a value, in turn), <array>, <string>, <integer>
//   (decimal, or hexadecimal after "0x", with an optional sign), <real>
//   (decimal, "nan", "inf" or "infinity"), <true/>, <false/>, <date> (kept as
//   PlistValue::Other), <data> (base64, white space allowed).
// Anything else (an unknown element, text between a container's values, a
// key outside a dictionary, an entity declaration, an entity the document
// does not define, nesting deeper than kPropertyListDepthLimit) makes the
// list malformed. A document is read as UTF-8 whatever encoding it
// declares (bytes that are not UTF-8 stand for U+FFFD), unless it starts
// with a UTF-16 byte-order mark; a document that holds a NUL byte (such as
// one in UTF-16 without its mark) is malformed. Expat takes its memory
// through operator new, as the SDK's own code does, and reports memory that
// runs out as an error, never as a malformed document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "QuorvelAds/platform/PropertyList.h"

namespace QuorvelAds {

// The property list in `bytes`; nothing when malformed. Throws
// std::bad_alloc when memory runs out.
std::optional<PlistValue> parseXMLPropertyList(std::span<const std::uint8_t> bytes);

}  // namespace QuorvelAds
