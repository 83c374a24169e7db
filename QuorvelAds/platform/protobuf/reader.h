// The decoding position: a byte range with its current place, the decoding
// options, the nesting budget and the start of the field being read. Generated
// decoders loop over `readTag` and switch on the tag, calling the typed
// readers below for the fields they declare and `keepUnknownField` for every
// other tag, which appends the field's exact bytes (tag included) to the
// message's unknown fields. Nested messages are read on the same bytes under a
// pushed limit; nothing is copied but the values themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/decode_status.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

class Reader {
 public:
  Reader(std::string_view bytes, const DecodeOptions& options)
      : ptr_(reinterpret_cast<const uint8_t*>(bytes.data())),
        limit_(ptr_ + bytes.size()),
        budget_(options.nestingLimit),
        discardUnknown_(options.discardUnknownFields) {}

  // The next field's tag, or 0 at the end of the current range.
  // Tags of one and two bytes (field numbers up to 2047) are read inline; a
  // wire type of 6 or 7 in them is left to the unknown-field path, which
  // rejects it as malformed just as the general path does.
  QV_ALWAYS_INLINE DecodeStatus readTag(uint32_t& tag) {
    fieldStart_ = ptr_;
    if (ptr_ == limit_) {
      tag = 0;
      return DecodeStatus::ok;
    }
    const uint32_t first = ptr_[0];
    if (first < 0x80) {
      if (first >= 8) [[likely]] {  // one-byte tag, field number 1 to 15
        tag = first;
        ++ptr_;
        return DecodeStatus::ok;
      }
    } else if (limit_ - ptr_ >= 2 && ptr_[1] < 0x80) {
      const uint32_t value = (first & 0x7F) | (static_cast<uint32_t>(ptr_[1]) << 7);
      if (value >= 8) [[likely]] {  // field number 0 is malformed
        tag = value;
        ptr_ += 2;
        return DecodeStatus::ok;
      }
    }
    return readTagSlow(tag);
  }

  // Appends the current field (tag and payload, as they stood) to `unknown`,
  // or drops it when the options say so.
  DecodeStatus keepUnknownField(uint32_t tag, std::string& unknown);

  // Scalars. Each replaces the field's value.
  // One- and two-byte varints inline; longer ones out of line.
  QV_ALWAYS_INLINE DecodeStatus readVarint(uint64_t& value) {
    if (ptr_ < limit_ && *ptr_ < 0x80) [[likely]] {
      value = *ptr_++;
      return DecodeStatus::ok;
    }
    if (limit_ - ptr_ >= 2 && ptr_[1] < 0x80) {
      value = (ptr_[0] & 0x7Fu) | (static_cast<uint64_t>(ptr_[1]) << 7);
      ptr_ += 2;
      return DecodeStatus::ok;
    }
    return readVarintSlow(value);
  }
  DecodeStatus read(int64_t& value) { return readCast<int64_t>(value); }
  DecodeStatus read(uint64_t& value) { return readVarint(value); }
  // int32 keeps the low 32 bits of the varint.
  DecodeStatus read(int32_t& value) { return readCast<int32_t>(value); }
  DecodeStatus read(uint32_t& value) { return readCast<uint32_t>(value); }
  DecodeStatus read(bool& value) {
    uint64_t v;
    QV_DECODE(readVarint(v));
    value = v != 0;
    return DecodeStatus::ok;
  }
  DecodeStatus readSInt32(int32_t& value) {
    uint64_t v;
    QV_DECODE(readVarint(v));
    value = zigZagDecode32(static_cast<uint32_t>(v));
    return DecodeStatus::ok;
  }
  DecodeStatus readSInt64(int64_t& value) {
    uint64_t v;
    QV_DECODE(readVarint(v));
    value = zigZagDecode64(v);
    return DecodeStatus::ok;
  }
  DecodeStatus readFixed32(uint32_t& value) {
    if (limit_ - ptr_ < 4) [[unlikely]] return DecodeStatus::truncated;
    value = loadLittle32(ptr_);
    ptr_ += 4;
    return DecodeStatus::ok;
  }
  DecodeStatus readFixed64(uint64_t& value) {
    if (limit_ - ptr_ < 8) [[unlikely]] return DecodeStatus::truncated;
    value = loadLittle64(ptr_);
    ptr_ += 8;
    return DecodeStatus::ok;
  }
  DecodeStatus readSFixed32(int32_t& value) { return readFixedAs<uint32_t>(value); }
  DecodeStatus readSFixed64(int64_t& value) { return readFixedAs<uint64_t>(value); }
  DecodeStatus read(float& value) { return readFixedAs<uint32_t>(value); }
  DecodeStatus read(double& value) { return readFixedAs<uint64_t>(value); }

  // An enumeration: the low 32 bits of the varint, as a signed number; an
  // undeclared number is kept as the UNRECOGNIZED value carrying it.
  template <GeneratedEnum E>
  DecodeStatus read(E& value) {
    uint64_t v;
    QV_DECODE(readVarint(v));
    value = enumFromNumber<E>(static_cast<int64_t>(v));
    return DecodeStatus::ok;
  }

  // A string field: its bytes must be valid UTF-8.
  DecodeStatus readString(std::string& value) {
    std::string_view bytes;
    QV_DECODE(readLengthDelimited(bytes));
    if (!isValidUTF8(bytes)) [[unlikely]] return DecodeStatus::invalidUTF8;
    assignExact(value, bytes);
    return DecodeStatus::ok;
  }
  // An element of a repeated string or bytes field, appended when it reads.
  DecodeStatus readString(std::vector<std::string>& values) {
    std::string_view bytes;
    QV_DECODE(readLengthDelimited(bytes));
    if (!isValidUTF8(bytes)) [[unlikely]] return DecodeStatus::invalidUTF8;
    reserveForRun(values, ptr_);
    values.emplace_back(bytes);
    return DecodeStatus::ok;
  }
  DecodeStatus readBytes(std::vector<std::string>& values) {
    std::string_view bytes;
    QV_DECODE(readLengthDelimited(bytes));
    reserveForRun(values, ptr_);
    values.emplace_back(bytes);
    return DecodeStatus::ok;
  }
  DecodeStatus readBytes(std::string& value) {
    std::string_view bytes;
    QV_DECODE(readLengthDelimited(bytes));
    assignExact(value, bytes);
    return DecodeStatus::ok;
  }

  // Repeated scalars arrive one record per element or packed into one
  // length-delimited record; both append. `readElement` reads one value of the
  // element type.
  // `fixedWidth` is the element's width on the wire, 0 for varints; either
  // way the payload tells how many elements it holds, and the list grows once.
  template <class T, class ReadElement>
  DecodeStatus readPacked(std::vector<T>& values, size_t fixedWidth, ReadElement readElement) {
    uint64_t length;
    QV_DECODE(readVarint(length));
    if (length > static_cast<uint64_t>(limit_ - ptr_)) [[unlikely]] return DecodeStatus::truncated;
    const uint8_t* const outerLimit = limit_;
    limit_ = ptr_ + length;
    size_t count = 0;
    if (fixedWidth != 0) {
      count = length / fixedWidth;
    } else {
      // Every varint ends with the one byte of it below 0x80.
      for (const uint8_t* p = ptr_; p < limit_; ++p) count += *p < 0x80;
    }
    values.reserve(values.size() + count);
    while (ptr_ < limit_) {
      T value;
      if (const DecodeStatus status = readElement(*this, value); status != DecodeStatus::ok) {
        limit_ = outerLimit;
        return status;
      }
      values.push_back(value);
    }
    limit_ = outerLimit;
    return DecodeStatus::ok;
  }

  // A singular sub-message: merged into the field's value (a default value when
  // the field is absent); the field is present afterwards. On failure a field
  // that was absent stays absent.
  template <class M>
  DecodeStatus readMessage(MessageBox<M>& field) {
    const bool wasPresent = field.has();
    const DecodeStatus status = readMessage(field.mutableValue());
    if (status != DecodeStatus::ok && !wasPresent) field.clear();
    return status;
  }
  // A repeated sub-message: a fresh element, appended only when it decodes.
  template <class M>
  DecodeStatus readMessage(std::vector<M>& elements) {
    reserveForRun(elements, nullptr);
    M& element = elements.emplace_back();
    const DecodeStatus status = readMessage(element);
    if (status != DecodeStatus::ok) elements.pop_back();
    return status;
  }
  // Merges one length-delimited record into `message`, one level deeper.
  template <class M>
  DecodeStatus readMessage(M& message) {
    uint64_t length;
    QV_DECODE(readVarint(length));
    if (length > static_cast<uint64_t>(limit_ - ptr_)) [[unlikely]] return DecodeStatus::truncated;
    const uint8_t* const outerLimit = limit_;
    limit_ = ptr_ + length;
    const DecodeStatus status = decodeNested(message);
    limit_ = outerLimit;
    return status;
  }

  // Runs one whole message over the current range: the nesting budget, the
  // message's field loop, and the check that the range was read to its end.
  template <class M>
  DecodeStatus decodeNested(M& message) {
    if (--budget_ < 0) [[unlikely]] return DecodeStatus::tooDeep;
    const DecodeStatus status = message._decodeFields(*this);
    ++budget_;
    if (status != DecodeStatus::ok) return status;
    return ptr_ == limit_ ? DecodeStatus::ok : DecodeStatus::trailingBytes;
  }

  // Called when a oneof receives a member while it holds one already. Binary
  // decoding accepts the conflict: the last member read wins.
  DecodeStatus handleConflictingOneOf() { return DecodeStatus::ok; }

 private:
  template <class T>
  DecodeStatus readCast(T& value) {
    uint64_t v;
    QV_DECODE(readVarint(v));
    value = static_cast<T>(v);
    return DecodeStatus::ok;
  }
  template <class Bits, class T>
  DecodeStatus readFixedAs(T& value) {
    static_assert(sizeof(Bits) == sizeof(T));
    Bits bits;
    if constexpr (sizeof(Bits) == 4) {
      QV_DECODE(readFixed32(bits));
    } else {
      QV_DECODE(readFixed64(bits));
    }
    std::memcpy(&value, &bits, sizeof value);
    return DecodeStatus::ok;
  }
  DecodeStatus readLengthDelimited(std::string_view& bytes) {
    uint64_t length;
    QV_DECODE(readVarint(length));
    if (length > static_cast<uint64_t>(limit_ - ptr_)) [[unlikely]] return DecodeStatus::truncated;
    bytes = std::string_view(reinterpret_cast<const char*>(ptr_), length);
    ptr_ += length;
    return DecodeStatus::ok;
  }

  // Strings are built at their exact size: assigning into an empty string
  // would round its capacity up to twice the inline capacity or more.
  static void assignExact(std::string& value, std::string_view bytes) {
    if (value.capacity() >= bytes.size()) {
      value.assign(bytes.data(), bytes.size());
    } else {
      value = std::string(bytes);
    }
  }

  // Before a list of strings or messages grows, room for the whole run of
  // records of the current field that follow each other here, so that a list
  // is allocated once at its final size instead of doubling (the encoder
  // writes the elements of a list one after another). `next` is where the
  // record after the current element starts, or null while the reader still
  // stands before the element's payload. A list that grows again later (its
  // elements interleaved with other fields) at least doubles, so that growth
  // stays linear.
  template <class T>
  void reserveForRun(std::vector<T>& values, const uint8_t* next) {
    if (values.size() != values.capacity()) return;
    const size_t run = countRun(next);
    values.reserve(values.size() + std::max(run, values.size()));
  }
  size_t countRun(const uint8_t* next) const;

  DecodeStatus readTagSlow(uint32_t& tag);
  DecodeStatus readVarintSlow(uint64_t& value);
  DecodeStatus skipField(uint32_t tag);
  DecodeStatus skipGroup(uint32_t fieldNumber);

  const uint8_t* ptr_;
  const uint8_t* limit_;
  const uint8_t* fieldStart_ = nullptr;
  int budget_;
  bool discardUnknown_;
};

// Decodes `bytes` into `message` (a merge) as a root message.
template <class M>
DecodeStatus decodeMessage(M& message, std::string_view bytes, const DecodeOptions& options) {
  if (bytes.empty()) return DecodeStatus::ok;
  Reader reader(bytes, options);
  return reader.decodeNested(message);
}

}  // namespace QuorvelAds::protobuf
