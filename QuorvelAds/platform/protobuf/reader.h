// Decoding: a byte range with its current limit, the decoding options, the
// nesting budget and the start of the field being read. The position itself
// is not kept here: every reader method takes it and returns the position
// after what it read, or null on failure, having recorded the failure's kind
// (see `status()`). Passed by value, the position stays in a register for a
// whole message; kept in memory, every field would load and store it again,
// and each load would wait for the store before it.
//
// Generated decoders loop over `readTag` and switch on the tag, calling the
// typed readers below for the fields they declare and `keepUnknownField` for
// every other tag, which appends the field's exact bytes (tag included) to the
// message's unknown fields. A null position is returned up the chain at once.
// Nested messages are read on the same bytes under a pushed limit; nothing is
// copied but the values themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <string_view>
#include <type_traits>

#include "QuorvelAds/platform/protobuf/decode_status.h"
#include "QuorvelAds/platform/protobuf/decoding_memory.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/message_box.h"
#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

struct MessageTypeInfo;

class Reader {
 public:
  using Position = const uint8_t*;

  // The reader lends its memory budget to this thread for its lifetime
  // (decoding_memory.h), so it is neither copied nor moved.
  Reader(std::string_view bytes, const DecodeOptions& options)
      : limit_(reinterpret_cast<Position>(bytes.data()) + bytes.size()),
        budget_(options.nestingLimit),
        discardUnknown_(options.discardUnknownFields),
        memoryLeft_(static_cast<int64_t>(
            std::min<size_t>(options.memoryBudget, std::numeric_limits<int64_t>::max()))),
        lentMemoryLeft_(std::exchange(decodingMemoryLeft, &memoryLeft_)) {}
  ~Reader() { decodingMemoryLeft = lentMemoryLeft_; }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Why the last method that returned null failed.
  DecodeStatus status() const { return status_; }

  // The next field's tag, or 0 at the end of the current range (and 0 with a
  // null position on failure). Tags of one and two bytes (field numbers up to
  // 2047) are read inline; a wire type of 6 or 7 in them is left to the
  // unknown-field path, which rejects it as malformed just as the general path
  // does.
  QV_ALWAYS_INLINE Position readTag(Position p, uint32_t& tag) {
    fieldStart_ = p;
    if (p == limit_) {
      tag = 0;
      return p;
    }
    const uint32_t first = p[0];
    if (first < 0x80) {
      if (first >= 8) [[likely]] {  // one-byte tag, field number 1 to 15
        tag = first;
        return p + 1;
      }
    } else if (limit_ - p >= 2 && p[1] < 0x80) {
      const uint32_t value = (first & 0x7F) | (static_cast<uint32_t>(p[1]) << 7);
      if (value >= 8) [[likely]] {  // field number 0 is malformed
        tag = value;
        return p + 2;
      }
    }
    return readTagSlow(p, tag);
  }

  // Appends the current field (tag and payload, as they stood) to `unknown`,
  // or drops it when the options say so.
  Position keepUnknownField(Position p, uint32_t tag, std::string& unknown);

  // Scalars. Each replaces the field's value.
  // One- and two-byte varints inline; longer ones out of line.
  QV_ALWAYS_INLINE Position readVarint(Position p, uint64_t& value) {
    if (p < limit_ && *p < 0x80) [[likely]] {
      value = *p;
      return p + 1;
    }
    if (limit_ - p >= 2 && p[1] < 0x80) {
      value = (p[0] & 0x7Fu) | (static_cast<uint64_t>(p[1]) << 7);
      return p + 2;
    }
    return readVarintSlow(p, value);
  }
  Position read(Position p, int64_t& value) { return readCast<int64_t>(p, value); }
  Position read(Position p, uint64_t& value) { return readVarint(p, value); }
  // int32 keeps the low 32 bits of the varint.
  Position read(Position p, int32_t& value) { return readCast<int32_t>(p, value); }
  Position read(Position p, uint32_t& value) { return readCast<uint32_t>(p, value); }
  Position read(Position p, bool& value) {
    uint64_t v;
    p = readVarint(p, v);
    if (p != nullptr) value = v != 0;
    return p;
  }
  Position readSInt32(Position p, int32_t& value) {
    uint64_t v;
    p = readVarint(p, v);
    if (p != nullptr) value = zigZagDecode32(static_cast<uint32_t>(v));
    return p;
  }
  Position readSInt64(Position p, int64_t& value) {
    uint64_t v;
    p = readVarint(p, v);
    if (p != nullptr) value = zigZagDecode64(v);
    return p;
  }
  Position readFixed32(Position p, uint32_t& value) { return readFixed(p, value); }
  Position readFixed64(Position p, uint64_t& value) { return readFixed(p, value); }
  Position readSFixed32(Position p, int32_t& value) { return readFixed(p, value); }
  Position readSFixed64(Position p, int64_t& value) { return readFixed(p, value); }
  Position read(Position p, float& value) { return readFixed(p, value); }
  Position read(Position p, double& value) { return readFixed(p, value); }

  // An enumeration: the low 32 bits of the varint, as a signed number; an
  // undeclared number is kept as the UNRECOGNIZED value carrying it.
  template <GeneratedEnum E>
  Position read(Position p, E& value) {
    uint64_t v;
    p = readVarint(p, v);
    if (p != nullptr) value = enumFromNumber<E>(static_cast<int64_t>(v));
    return p;
  }

  // One value of kind K.
  template <FieldKind K, class T>
  QV_ALWAYS_INLINE Position readScalar(Position p, T& value) {
    if constexpr (fixedSizeOf(K) != 0) {
      return readFixed(p, value);
    } else {
      uint64_t v;
      p = readVarint(p, v);
      if (p != nullptr) value = fromVarint<K, T>(v);
      return p;
    }
  }

  // A string field: its bytes must be valid UTF-8. Strings take an
  // allocation and a copy anyway: out of line, the call costs little, and
  // every string field of every message shares one copy of the code. Text
  // longer than a block of copyValidUTF8 is checked while it is copied, so
  // that it passes through memory once.
  Position readString(Position p, std::string& value);
  Position readBytes(Position p, std::string& value);
  // An element of a repeated string or bytes field, appended when it reads.
  Position readString(Position p, List<std::string>& values);
  Position readBytes(Position p, List<std::string>& values);

  // Repeated numbers, bools and enumeration values of kind K arrive one
  // record per element (readElement) or packed into one length-delimited
  // record (readPacked); both append. One copy of each per element type,
  // shared by every field of it.
  template <FieldKind K, class T>
  [[gnu::noinline]] Position readElement(Position p, List<T>& values) {
    T value;
    p = readScalar<K>(p, value);
    if (p != nullptr) values.push_back(value);
    return p;
  }
  template <FieldKind K, class T>
  [[gnu::noinline]] Position readPacked(Position p, List<T>& values) {
    uint64_t length;
    p = readVarint(p, length);
    if (p == nullptr) [[unlikely]] return nullptr;
    if (length > static_cast<uint64_t>(limit_ - p)) [[unlikely]] return fail(DecodeStatus::truncated);
    const Position end = p + length;
    const size_t old = values.size();
    // The elements are written straight into the room made for them, and
    // counted in once written (no value-initialisation to overwrite).
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (fixedSizeOf(K) != 0) {
      // The payload is the elements as they stand in memory; a part of one
      // at its end is cut off.
      const size_t count = length / sizeof(T);
      if (!growFor(values, count)) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
      if (count != 0) std::memcpy(values.data() + old, p, count * sizeof(T));
      ListAccess::setSize(values, old + count);
      if (length % sizeof(T) != 0) [[unlikely]] return fail(DecodeStatus::truncated);
      return end;
    } else {
      // Every varint ends with the one byte of it below 0x80: that many
      // elements end inside the payload, so each is read without a range
      // check, into room made for all of them beforehand.
      size_t count = 0;
      for (Position q = p; q < end; ++q) count += *q < 0x80;
      if (!growFor(values, count)) [[unlikely]] return fail(DecodeStatus::memoryBudgetExceeded);
      T* out = values.data() + old;
      for (size_t i = 0; i < count; ++i) {
        uint64_t v;
        p = takeVarint(p, v);
        if (p == nullptr) [[unlikely]] {  // more than ten bytes
          ListAccess::setSize(values, old + i);
          return fail(DecodeStatus::malformed);
        }
        out[i] = fromVarint<K, T>(v);
      }
      ListAccess::setSize(values, old + count);
      // Bytes after the last terminating byte: a varint the payload cuts off.
      if (p != end) [[unlikely]] return fail(DecodeStatus::malformed);
      return p;
    }
  }

  // Sub-messages. The generated decoders name the field; the reading itself
  // takes the message type's description, so that the code around the type's
  // field loop (the range, the nesting and memory budgets, the checks, making
  // the value) exists once rather than once per type.
  //
  // A singular sub-message: merged into the field's value (a default value when
  // the field is absent); the field is present afterwards. On failure a field
  // that was absent stays absent.
  template <class M>
  QV_ALWAYS_INLINE Position readMessage(Position p, MessageBox<M>& field) {
    return readMessageField(p, field, M::_typeInfo);
  }
  // A repeated sub-message: a fresh element, appended only when it decodes.
  template <class M>
  QV_ALWAYS_INLINE Position readMessage(Position p, List<M>& elements) {
    return readMessageElement(p, elements, M::_typeInfo);
  }
  // Merges one length-delimited record into `message`, one level deeper.
  // `made` tells that the caller has just created `message` (a oneof member
  // that was not the selected one): its block is charged, once. Merging into
  // a value that was already there charges nothing: the memory budget counts
  // what decoding holds, not how often a record names it.
  template <class M>
  QV_ALWAYS_INLINE Position readMessage(Position p, M& message, bool made) {
    return readMessageInto(p, &message, M::_typeInfo, made);
  }
  Position readMessageField(Position p, MessageBoxBase& field, const MessageTypeInfo& type);
  Position readMessageElement(Position p, ListBase& elements, const MessageTypeInfo& type);
  Position readMessageInto(Position p, void* message, const MessageTypeInfo& type, bool made);

  // Runs one whole message over the range from `p` to the current limit: the
  // nesting budget, the message's field loop, the memory the storage objects
  // made on the way took, and the check that the range was read to its end.
  // Unknown fields are appended as they are met; a message that fails takes
  // back those of this reading, so that a failed decoding leaves none behind.
  Position decodeNested(Position p, void* message, const MessageTypeInfo& type);

 private:
  // Records why decoding stops; the null position it returns goes up the chain.
  Position fail(DecodeStatus status) {
    status_ = status;
    return nullptr;
  }

  // Takes `bytes` from the memory budget for a block about to be made; false
  // when the budget cannot hold it (the caller fails).
  bool charge(size_t bytes) {
    if (memoryLeft_ < 0 || bytes > static_cast<uint64_t>(memoryLeft_)) [[unlikely]] return false;
    memoryLeft_ -= static_cast<int64_t>(bytes);
    return true;
  }
  // A string that the budget cannot hold fails for that, or for not being
  // UTF-8 when it is not (as when it is checked before it is charged).
  Position failOverBudgetString(std::string_view bytes);
  // A list's new block of `capacity` elements; false also when a list cannot
  // hold that many.
  bool chargeList(size_t capacity, size_t elementSize) {
    return capacity <= ListBase::kMaximumSize && charge(capacity * elementSize + kHeapBlockOverhead);
  }
  // A string's own block, when it is too long to live inside the string
  // object (up to 15 bytes in libstdc++, 22 in libc++: charging from 16 on
  // covers both).
  bool chargeString(size_t length) { return length < 16 || charge(length + 1 + kHeapBlockOverhead); }

  template <class T>
  Position readCast(Position p, T& value) {
    uint64_t v;
    p = readVarint(p, v);
    if (p != nullptr) value = static_cast<T>(v);
    return p;
  }
  // A fixed-width value, copied as it stands (the wire is little-endian, as
  // is the machine: see wire_format.h).
  template <class T>
  Position readFixed(Position p, T& value) {
    if (limit_ - p < static_cast<ptrdiff_t>(sizeof(T))) [[unlikely]] return fail(DecodeStatus::truncated);
    std::memcpy(&value, p, sizeof(T));
    return p + sizeof(T);
  }
  Position readLengthDelimited(Position p, std::string_view& bytes) {
    uint64_t length;
    p = readVarint(p, length);
    if (p == nullptr) [[unlikely]] return nullptr;
    if (length > static_cast<uint64_t>(limit_ - p)) [[unlikely]] return fail(DecodeStatus::truncated);
    bytes = std::string_view(reinterpret_cast<const char*>(p), length);
    return p + length;
  }
  // The value of kind K that a varint carries: 32-bit kinds keep its low 32
  // bits, enumerations as a signed number.
  template <FieldKind K, class T>
  static T fromVarint(uint64_t v) {
    if constexpr (K == FieldKind::sint32) {
      return zigZagDecode32(static_cast<uint32_t>(v));
    } else if constexpr (K == FieldKind::sint64) {
      return zigZagDecode64(v);
    } else if constexpr (K == FieldKind::bool_) {
      return v != 0;
    } else if constexpr (K == FieldKind::enumeration) {
      return enumFromNumber<T>(static_cast<int64_t>(v));
    } else {
      return static_cast<T>(v);
    }
  }
  // A varint known to end within reach (its terminating byte lies before the
  // limit), read without range checks; null when it runs past ten bytes.
  QV_ALWAYS_INLINE static Position takeVarint(Position p, uint64_t& value) {
    uint64_t result = p[0];
    if (result < 0x80) [[likely]] {
      value = result;
      return p + 1;
    }
    result &= 0x7F;
#pragma GCC unroll 9
    for (int i = 1; i < 10; ++i) {
      const uint64_t byte = p[i];
      result |= (byte & 0x7F) << (7 * i);
      if (byte < 0x80) {
        value = result;
        return p + i + 1;
      }
    }
    return nullptr;
  }
  // Room for `count` more elements, at least doubling, so that many small
  // packed records of one field stay linear. False when the memory budget
  // cannot hold the new buffer, which is then not made.
  template <class T>
  bool growFor(List<T>& values, size_t count) {
    if (values.capacity() - values.size() >= count) return true;
    const size_t capacity = values.size() + std::max(count, values.size());
    if (!chargeList(capacity, sizeof(T))) [[unlikely]] return false;
    values.reserve(capacity);
    return true;
  }

  // The message's fields from `p` to `p + length`, which lie within the limit.
  Position readMessageBody(Position p, uint64_t length, void* message, const MessageTypeInfo& type);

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
  // record after the current element starts. A list that grows again later
  // (its elements interleaved with other fields) at least doubles, so that
  // growth stays linear. False when the memory budget cannot hold the new
  // buffer, which is then not made.
  template <class T>
  bool reserveForRun(List<T>& values, Position next) {
    if (values.size() != values.capacity()) return true;
    const size_t run = countRun(next);
    const size_t capacity = values.size() + std::max(run, values.size());
    if (!chargeList(capacity, sizeof(T))) [[unlikely]] return false;
    values.reserve(capacity);
    return true;
  }
  bool reserveMessagesForRun(const MessageTypeInfo& type, ListBase& elements, Position next);
  size_t countRun(Position next) const;

  Position readTagSlow(Position p, uint32_t& tag);
  Position readVarintSlow(Position p, uint64_t& value);
  Position skipField(Position p, uint32_t tag);
  Position skipGroup(Position p, uint32_t fieldNumber);

  Position limit_;
  Position fieldStart_ = nullptr;
  int budget_;
  bool discardUnknown_;
  DecodeStatus status_ = DecodeStatus::ok;
  int64_t memoryLeft_;            // below zero once a storage object overdrew it
  int64_t* const lentMemoryLeft_;  // what decodingMemoryLeft was before this reader
};

// Decodes `bytes` into a message of `type` (a merge) as a root message.
DecodeStatus decodeRoot(const MessageTypeInfo& type, void* message, std::string_view bytes,
                        const DecodeOptions& options);

}  // namespace QuorvelAds::protobuf
