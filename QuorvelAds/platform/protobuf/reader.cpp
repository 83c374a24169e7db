#include "QuorvelAds/platform/protobuf/reader.h"

#include <ostream>

namespace QuorvelAds::protobuf {

const char* toString(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::ok: return "ok";
    case DecodeStatus::truncated: return "truncated";
    case DecodeStatus::malformed: return "malformed";
    case DecodeStatus::invalidUTF8: return "invalid UTF-8";
    case DecodeStatus::tooDeep: return "too deep";
    case DecodeStatus::trailingBytes: return "trailing bytes";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, DecodeStatus status) { return out << toString(status); }

DecodeStatus Reader::readVarintSlow(uint64_t& value) {
  if (limit_ - ptr_ >= 10) [[likely]] {
    // Room for the longest varint: no range check per byte.
    const uint8_t* p = ptr_;
    uint64_t result = 0;
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
      const uint64_t byte = p[i];
      result |= (byte & 0x7F) << (7 * i);
      if (byte < 0x80) {
        ptr_ = p + i + 1;
        value = result;
        return DecodeStatus::ok;
      }
    }
    return DecodeStatus::malformed;  // more than ten bytes
  }
  if (ptr_ == limit_) return DecodeStatus::truncated;
  uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (ptr_ == limit_) return DecodeStatus::malformed;  // the range ends inside the varint
    const uint8_t byte = *ptr_++;
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      value = result;
      return DecodeStatus::ok;
    }
  }
  return DecodeStatus::malformed;  // more than ten bytes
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
  if (length > static_cast<uint64_t>(limit - p)) return false;
  p += length;
  return true;
}

}  // namespace

size_t Reader::countRun(const uint8_t* next) const {
  // The current tag's bytes, as they stood: readTag accepted them, so they end
  // within five bytes.
  const uint8_t* const tag = fieldStart_;
  size_t tagLength = 1;
  while (tagLength < 5 && (tag[tagLength - 1] & 0x80) != 0) ++tagLength;
  const uint8_t* p = next;
  if (p == nullptr) {
    p = ptr_;
    if (!skipPayload(p, limit_)) return 1;
  }
  size_t count = 1;
  while (static_cast<size_t>(limit_ - p) > tagLength && std::memcmp(p, tag, tagLength) == 0) {
    p += tagLength;
    if (!skipPayload(p, limit_)) break;
    ++count;
  }
  return count;
}

DecodeStatus Reader::readTagSlow(uint32_t& tag) {
  uint64_t value;
  QV_DECODE(readVarint(value));
  if (value > UINT32_MAX || (value >> 3) == 0 || (value & 7) > 5) return DecodeStatus::malformed;
  tag = static_cast<uint32_t>(value);
  return DecodeStatus::ok;
}

DecodeStatus Reader::skipGroup(uint32_t fieldNumber) {
  // A group nests like a message and spends the same budget.
  if (--budget_ < 0) return DecodeStatus::tooDeep;
  for (;;) {
    uint32_t tag;
    QV_DECODE(readTag(tag));
    if (tag == 0) return DecodeStatus::truncated;  // the range ended before the end-group marker
    if (tagWireType(tag) == WireType::endGroup) {
      if (tagFieldNumber(tag) != fieldNumber) return DecodeStatus::malformed;
      ++budget_;
      return DecodeStatus::ok;
    }
    QV_DECODE(skipField(tag));
  }
}

DecodeStatus Reader::skipField(uint32_t tag) {
  switch (tagWireType(tag)) {
    case WireType::varint: {
      uint64_t ignored;
      return readVarint(ignored);
    }
    case WireType::fixed64:
      if (limit_ - ptr_ < 8) return DecodeStatus::truncated;
      ptr_ += 8;
      return DecodeStatus::ok;
    case WireType::lengthDelimited: {
      std::string_view ignored;
      return readLengthDelimited(ignored);
    }
    case WireType::startGroup:
      return skipGroup(tagFieldNumber(tag));
    case WireType::endGroup:
      // An end-group marker where a field was expected: the message's bytes
      // end here although its range goes on.
      return DecodeStatus::trailingBytes;
    case WireType::fixed32:
      if (limit_ - ptr_ < 4) return DecodeStatus::truncated;
      ptr_ += 4;
      return DecodeStatus::ok;
  }
  return DecodeStatus::malformed;
}

DecodeStatus Reader::keepUnknownField(uint32_t tag, std::string& unknown) {
  const uint8_t* const start = fieldStart_;
  QV_DECODE(skipField(tag));
  if (!discardUnknown_) unknown.append(reinterpret_cast<const char*>(start), static_cast<size_t>(ptr_ - start));
  return DecodeStatus::ok;
}

}  // namespace QuorvelAds::protobuf
