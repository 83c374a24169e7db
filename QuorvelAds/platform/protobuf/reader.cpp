/*
 * The slower paths of wire decoding: varints and tags the fast readers hand over, skipping or
 * keeping unknown fields, strings and bytes with UTF-8 checks and memory charges, and singular and
 * repeated sub-messages. Each read takes a position and returns the next one, or null through
 * fail, and every caller stops at the first null. readMessageBody narrows limit_ to one
 * sub-message's bytes, and decodeNested spends one unit of depth budget per level and drops
 * unknown bytes gathered by a failed level. decodeRoot is the entry for a whole buffer and reports
 * the reader's status on failure.
 */
#include "QuorvelAds/platform/protobuf/reader.h"

#include <ostream>

#include "QuorvelAds/platform/protobuf/message_lifecycle.h"

namespace QuorvelAds::protobuf {

// Values outside the enumeration fall through the switch to "unknown".
const char* toString(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::ok: return "ok";
    case DecodeStatus::truncated: return "truncated";
    case DecodeStatus::malformed: return "malformed";
    case DecodeStatus::invalidUTF8: return "invalid UTF-8";
    case DecodeStatus::tooDeep: return "too deep";
    case DecodeStatus::trailingBytes: return "trailing bytes";
    case DecodeStatus::inputTooLarge: return "input too large";
    case DecodeStatus::memoryBudgetExceeded: return "memory budget exceeded";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, DecodeStatus status) { return out << toString(status); }

// Seven bits per byte, lowest first, until a byte below 0x80: bytes 0xAC 0x02 give 0x2C | (2 << 7)
// = 300 and return p + 2.
Reader::Position Reader::readVarintSlow(Position p, uint64_t& value) {
  if (limit_ - p >= 10) [[likely]] {
    // Room for the longest varint: no range check per byte.
    uint64_t result = 0;
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
      const uint64_t byte = p[i];
      result |= (byte & 0x7F) << (7 * i);
      if (byte < 0x80) {
        value = result;
        return p + i + 1;
      }
    }
    return fail(DecodeStatus::malformed);  // more than ten bytes
  }
  // An empty range reports truncated, while a range that ends partway through a varint is
  // malformed.
  if (p == limit_) return fail(DecodeStatus::truncated);
  uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == limit_) return fail(DecodeStatus::malformed);  // the range ends inside the varint
    const uint8_t byte = *p++;
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      value = result;
      return p;
    }
  }
  return fail(DecodeStatus::malformed);  // more than ten bytes
}

namespace {

// Moves `p` past one length-delimited payload (its length varint and its
// bytes) that must end by `limit`; false when it does not.
bool skipPayload(const uint8_t*& p, const uint8_t* limit) {
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (p == limit || i == 10) return false;
    const uint8_t byte = *p++;
    length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) break;
  }
  // The length is compared with the bytes left before p moves, so a huge length cannot carry p
  // past limit.
  if (length > static_cast<uint64_t>(limit - p)) return false;
  p += length;
  return true;
}

}  // namespace

// Counts the fields from the current one on whose tag bytes repeat those of the current tag, the
// current one counted as 1; a different tag, a payload running past limit_ or the end of the range
// stops the count.
size_t Reader::countRun(Position next) const {
  // The current tag's bytes, as they stood: readTag accepted them, so they end
  // within five bytes.
  const Position tag = fieldStart_;
  size_t tagLength = 1;
  while (tagLength < 5 && (tag[tagLength - 1] & 0x80) != 0) ++tagLength;
  Position p = next;
  size_t count = 1;
  // More than tagLength bytes must remain, so that a length varint can follow a matching tag.
  while (static_cast<size_t>(limit_ - p) > tagLength && std::memcmp(p, tag, tagLength) == 0) {
    p += tagLength;
    if (!skipPayload(p, limit_)) break;
    ++count;
  }
  return count;
}

// Rejects values beyond 32 bits, field number 0 and wire types above 5: value 8 is field 1 with
// wire type varint, while value 7 has field number 0 and fails.
Reader::Position Reader::readTagSlow(Position p, uint32_t& tag) {
  tag = 0;
  uint64_t value;
  p = readVarint(p, value);
  if (p == nullptr) return nullptr;
  if (value > UINT32_MAX || (value >> 3) == 0 || (value & 7) > 5) return fail(DecodeStatus::malformed);
  tag = static_cast<uint32_t>(value);
  return p;
}

Reader::Position Reader::skipGroup(Position p, uint32_t fieldNumber) {
  // A group nests like a message and spends the same budget.
  if (--budget_ < 0) return fail(DecodeStatus::tooDeep);
  for (;;) {
    uint32_t tag;
    p = readTag(p, tag);
    if (p == nullptr) return nullptr;
    if (tag == 0) return fail(DecodeStatus::truncated);  // the range ended before the end-group marker
    if (tagWireType(tag) == WireType::endGroup) {
      if (tagFieldNumber(tag) != fieldNumber) return fail(DecodeStatus::malformed);
      // The unit is returned only at the end-group marker whose number matches.
      ++budget_;
      return p;
    }
    p = skipField(p, tag);
    if (p == nullptr) return nullptr;
  }
}

// Moves past one value by its wire type: a varint, 8 or 4 fixed bytes, a length and its payload,
// or a whole group.
Reader::Position Reader::skipField(Position p, uint32_t tag) {
  switch (tagWireType(tag)) {
    case WireType::varint: {
      uint64_t ignored;
      return readVarint(p, ignored);
    }
    case WireType::fixed64:
      if (limit_ - p < 8) return fail(DecodeStatus::truncated);
      return p + 8;
    case WireType::lengthDelimited: {
      std::string_view ignored;
      return readLengthDelimited(p, ignored);
    }
    case WireType::startGroup:
      return skipGroup(p, tagFieldNumber(tag));
    case WireType::endGroup:
      // An end-group marker without its start group: a field header that
      // cannot stand here, like any other.
      return fail(DecodeStatus::malformed);
    case WireType::fixed32:
      if (limit_ - p < 4) return fail(DecodeStatus::truncated);
      return p + 4;
  }
  return fail(DecodeStatus::malformed);
}

Reader::Position Reader::keepUnknownField(Position p, uint32_t tag, std::string& unknown) {
  // fieldStart_ is where the current tag began, so the bytes kept are the tag and payload exactly
  // as read.
  const Position start = fieldStart_;
  p = skipField(p, tag);
  // With discardUnknown_ the field is still skipped and checked, but nothing is kept or charged.
  if (p == nullptr || discardUnknown_) return p;
  const size_t length = static_cast<size_t>(p - start);
  // The bytes grow as std::string does, at least doubling: a new block is
  // charged whole when the old one is outgrown.
  if (unknown.size() + length > unknown.capacity() &&
      !charge(std::max(unknown.size() + length, 2 * unknown.capacity()) + kHeapBlockOverhead)) {
    return fail(DecodeStatus::memoryBudgetExceeded);
  }
  unknown.append(reinterpret_cast<const char*>(start), length);
  return p;
}

}  // namespace QuorvelAds::protobuf

namespace QuorvelAds::protobuf {

// Either path leaves value as it was when the text is not UTF-8 or over budget.
Reader::Position Reader::readString(Position p, std::string& value) {
  std::string_view bytes;
  p = readLengthDelimited(p, bytes);
  if (p == nullptr) [[unlikely]] return nullptr;
  if (bytes.size() > kUTF8CopyBlock) [[unlikely]] {
    // Long text is checked while it is copied, into a string of its own, so
    // that a failure leaves the field as it was.
    std::string text;
    // The budget is checked before the copy; failOverBudgetString still reports invalid text as
    // such.
    if (!chargeString(bytes.size())) [[unlikely]] return failOverBudgetString(bytes);
    if (!copyValidUTF8(bytes, text)) [[unlikely]] return fail(DecodeStatus::invalidUTF8);
    value = std::move(text);
    return p;
  }
  // Shorter text is checked first and copied from the cache that the check
  // filled.
  if (!isValidUTF8(bytes)) [[unlikely]] return fail(DecodeStatus::invalidUTF8);
  if (!chargeString(bytes.size())) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
  assignExact(value, bytes);
  return p;
}

Reader::Position Reader::failOverBudgetString(std::string_view bytes) {
  // Text that is not UTF-8 reports that, whatever the budget.
  return fail(isValidUTF8(bytes) ? DecodeStatus::memoryBudgetExceeded : DecodeStatus::invalidUTF8);
}

Reader::Position Reader::readBytes(Position p, std::string& value) {
  std::string_view bytes;
  p = readLengthDelimited(p, bytes);
  if (p == nullptr) [[unlikely]] return nullptr;
  if (!chargeString(bytes.size())) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
  assignExact(value, bytes);
  return p;
}

Reader::Position Reader::readString(Position p, List<std::string>& values) {
  std::string_view bytes;
  p = readLengthDelimited(p, bytes);
  if (p == nullptr) [[unlikely]] return nullptr;
  if (bytes.size() > kUTF8CopyBlock) [[unlikely]] {
    std::string text;
    // Room in the list and the string's bytes are both charged before the string is appended.
    if (!reserveForRun(values, p) || !chargeString(bytes.size())) [[unlikely]] return failOverBudgetString(bytes);
    if (!copyValidUTF8(bytes, text)) [[unlikely]] return fail(DecodeStatus::invalidUTF8);
    values.push_back(std::move(text));
    return p;
  }
  if (!isValidUTF8(bytes)) [[unlikely]] return fail(DecodeStatus::invalidUTF8);
  if (!reserveForRun(values, p) || !chargeString(bytes.size())) [[unlikely]] {
    return fail(DecodeStatus::memoryBudgetExceeded);
  }
  values.emplace_back(bytes);
  return p;
}

Reader::Position Reader::readBytes(Position p, List<std::string>& values) {
  std::string_view bytes;
  p = readLengthDelimited(p, bytes);
  if (p == nullptr) [[unlikely]] return nullptr;
  if (!reserveForRun(values, p) || !chargeString(bytes.size())) [[unlikely]] {
    return fail(DecodeStatus::memoryBudgetExceeded);
  }
  values.emplace_back(bytes);
  return p;
}

}  // namespace QuorvelAds::protobuf

namespace QuorvelAds::protobuf {

// made is true when the message was just allocated for this field, and its size plus block
// overhead is charged to the budget.
Reader::Position Reader::readMessageInto(Position p, void* message, const MessageTypeInfo& type, bool made) {
  if (made && !charge(type.size + kHeapBlockOverhead)) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
  uint64_t length;
  p = readVarint(p, length);
  if (p == nullptr) [[unlikely]] return nullptr;
  if (length > static_cast<uint64_t>(limit_ - p)) [[unlikely]] return fail(DecodeStatus::truncated);
  return readMessageBody(p, length, message, type);
}

// A sub-message that is already present is decoded into, so its fields merge with the new ones; an
// absent one is made first, and deleted again if decoding fails, so the box is empty as before.
Reader::Position Reader::readMessageField(Position p, MessageBoxBase& field, const MessageTypeInfo& type) {
  const bool wasPresent = field.rawValue() != nullptr;
  if (!wasPresent) field.setRawValue(newMessage(type));
  p = readMessageInto(p, field.rawValue(), type, !wasPresent);
  if (p == nullptr && !wasPresent) {
    deleteMessage(type, field.rawValue());
    field.setRawValue(nullptr);
  }
  return p;
}

Reader::Position Reader::readMessageElement(Position p, ListBase& elements, const MessageTypeInfo& type) {
  uint64_t length;
  p = readVarint(p, length);
  if (p == nullptr) [[unlikely]] return nullptr;
  // The length is checked first, so that countRun, which starts at p + length, reads within the
  // range.
  if (length > static_cast<uint64_t>(limit_ - p)) [[unlikely]] return fail(DecodeStatus::truncated);
  if (!reserveMessagesForRun(type, elements, p + length)) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
  void* element = appendMessage(type, elements);
  p = readMessageBody(p, length, element, type);
  // The element appended for a failed decode is removed, leaving the list at its earlier size.
  if (p == nullptr) removeLastMessage(type, elements);
  return p;
}

// Grows only a full list, by the larger of the run ahead and the current size: 4 elements in
// capacity 4 with a run of 3 give capacity 8; an empty list with a run of 5 gives 5.
bool Reader::reserveMessagesForRun(const MessageTypeInfo& type, ListBase& elements, Position next) {
  if (elements.size() != elements.capacity()) return true;
  const size_t count = elements.size();
  const size_t run = countRun(next);
  const size_t capacity = count + std::max(run, count);
  if (!chargeList(capacity, type.size)) [[unlikely]] return false;
  reserveMessages(type, elements, capacity);
  return true;
}

Reader::Position Reader::readMessageBody(Position p, uint64_t length, void* message, const MessageTypeInfo& type) {
  const Position outerLimit = limit_;
  limit_ = p + length;
  p = decodeNested(p, message, type);
  // The outer limit comes back even when decoding failed.
  limit_ = outerLimit;
  return p;
}

// decodeFields runs inside one unit of depth budget, which is returned as soon as it ends.
Reader::Position Reader::decodeNested(Position p, void* message, const MessageTypeInfo& type) {
  if (--budget_ < 0) [[unlikely]] return fail(DecodeStatus::tooDeep);
  std::string& unknown = type.mutableUnknownFields(message);
  const size_t unknownBefore = unknown.size();
  p = type.decodeFields(message, *this, p);
  ++budget_;
  // A budget that went negative while decoding still fails the message.
  if (p != nullptr && memoryLeft_ < 0) [[unlikely]] p = fail(DecodeStatus::memoryBudgetExceeded);
  // Decoding that stops short of the range's end leaves bytes it did not take.
  if (p != nullptr && p != limit_) [[unlikely]] p = fail(DecodeStatus::trailingBytes);
  // Unknown bytes appended by this failed decode are cut off, back to what the message held
  // before.
  if (p == nullptr) [[unlikely]] unknown.resize(unknownBefore);
  return p;
}

DecodeStatus decodeRoot(const MessageTypeInfo& type, void* message, std::string_view bytes,
                        const DecodeOptions& options) {
  // Empty input decodes to ok and leaves the message unchanged; input over maximumInputBytes is
  // refused before any reading.
  if (bytes.empty()) return DecodeStatus::ok;
  if (bytes.size() > options.maximumInputBytes) return DecodeStatus::inputTooLarge;
  Reader reader(bytes, options);
  const auto* begin = reinterpret_cast<Reader::Position>(bytes.data());
  return reader.decodeNested(begin, message, type) != nullptr ? DecodeStatus::ok : reader.status();
}

}  // namespace QuorvelAds::protobuf
