// Hashing: a message feeds a hasher, for each field that differs from its
// default in ascending field number, the field number as a machine word and
// then the value; then its unknown-field bytes when there are any.
//   - 64-bit integers as one 64-bit integer; 32-bit integers widened to 64
//     bits (signed ones sign-extended); bools as one byte;
//   - double as its IEEE bit pattern, float converted to double first; -0.0
//     feeds like 0.0, since the two are equal;
//   - enumerations as their number, one machine word;
//   - strings in their canonical form; bytes as a byte string;
//   - a sub-message as its own feed, with nothing around it;
//   - repeated messages as each element's feed, without a count; other
//     repeated fields as the element count (a word), then each element, a
//     32-bit integer element as one 32-bit integer (not widened).
//
// HashVisitor holds these rules and hands each feed to a sink: in the SDK the
// hasher's buffer (BufferedHashSink); tests pass a sink that records the feeds.
// A sink has word(uint64_t), int64(int64_t), int32(int32_t), byte(uint8_t),
// string(text) and bytes(bytes), each feeding as the Hasher method of the same
// kind does.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/field_walk.h"
#include "QuorvelAds/platform/protobuf/hasher.h"
#include "QuorvelAds/platform/protobuf/message_type.h"
#include "QuorvelAds/platform/protobuf/unicode.h"

namespace QuorvelAds::protobuf {

template <class Sink>
class HashVisitor {
 public:
  explicit HashVisitor(Sink sink) : sink_(sink) {}

  Sink& sink() { return sink_; }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void visitValue(Kind<K>, const T& value, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    feedSingular<K>(value);
  }
  template <FieldKind K>
  void visitStrings(Kind<K>, const std::vector<std::string>& values, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    sink_.word(values.size());
    for (const std::string& value : values) feedSingular<K>(value);
  }
  template <FieldKind K>
  void visitPacked(Kind<K>, const PackedList<K>& values, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    sink_.word(values.size());
    for (size_t i = 0; i < values.size(); ++i) feedElement<K>(values[i]);
  }
  void visitMessage(const MessageTypeInfo& type, const void* message, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    *this = walkMessage(type, message, *this);
  }
  void visitMessages(const MessageTypeInfo& type, ListView elements, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    for (size_t i = 0; i < elements.count; ++i) *this = walkMessage(type, elementAt(type, elements, i), *this);
  }
  void visitUnknown(const std::string& bytes) { sink_.bytes(bytes); }

 private:
  static uint64_t doubleBits(double value) {
    // Equal values must feed alike: -0.0 == 0.0.
    return std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
  }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void feedSingular(const T& value) {
    if constexpr (K == FieldKind::string) {
      sink_.string(value);
    } else if constexpr (K == FieldKind::bytes) {
      sink_.bytes(value);
    } else if constexpr (K == FieldKind::bool_) {
      sink_.byte(value ? 1 : 0);
    } else if constexpr (K == FieldKind::enumeration) {
      sink_.word(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))));
    } else if constexpr (K == FieldKind::double_ || K == FieldKind::float_) {
      sink_.int64(static_cast<int64_t>(doubleBits(static_cast<double>(value))));
    } else if constexpr (K == FieldKind::uint32 || K == FieldKind::fixed32) {
      sink_.int64(static_cast<int64_t>(static_cast<uint64_t>(value)));
    } else {
      sink_.int64(static_cast<int64_t>(value));
    }
  }
  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void feedElement(const T& value) {
    if constexpr (K == FieldKind::int32 || K == FieldKind::sint32 || K == FieldKind::sfixed32 ||
                  K == FieldKind::uint32 || K == FieldKind::fixed32) {
      sink_.int32(static_cast<int32_t>(value));
    } else {
      feedSingular<K>(value);
    }
  }

  Sink sink_;
};

// The SDK's sink: feeds go straight into the hasher's buffer through a cursor
// that the visitor carries by value (so that it stays in a register while a
// message is walked), and that `finish` hands back to the hasher.
class BufferedHashSink {
 public:
  explicit BufferedHashSink(Hasher& hasher) : hasher_(&hasher), cursor_(hasher.cursor()) {}

  void finish() { hasher_->setCursor(cursor_); }

  QV_ALWAYS_INLINE void word(uint64_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void int64(int64_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void int32(int32_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void byte(uint8_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void string(std::string_view text) {
    // ASCII text is its own canonical form; other text goes through the
    // hasher, which normalises it.
    if (isASCII(text)) [[likely]] return raw(text);
    cursor_ = feedThroughHasher(*hasher_, cursor_, text);
  }
  QV_ALWAYS_INLINE void bytes(std::string_view bytes) { raw(bytes); }

 private:
  QV_ALWAYS_INLINE void put(const void* data, size_t size) {
    if (static_cast<size_t>(hasher_->bufferEnd() - cursor_) < size) [[unlikely]] cursor_ = hasher_->drain(cursor_);
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  // Length first, then the bytes, as Hasher::feedBytes.
  QV_ALWAYS_INLINE void raw(std::string_view bytes) {
    const uint64_t length = bytes.size();
    put(&length, sizeof length);
    if (bytes.size() <= static_cast<size_t>(hasher_->bufferEnd() - cursor_)) {
      std::memcpy(cursor_, bytes.data(), bytes.size());
      cursor_ += bytes.size();
    } else {
      cursor_ = hasher_->drainAndHash(cursor_, bytes.data(), bytes.size());
    }
  }
  // Out of line and static, so that the visitor never leaves its registers.
  [[gnu::noinline]] static unsigned char* feedThroughHasher(Hasher& hasher, unsigned char* cursor,
                                                            std::string_view text) {
    hasher.setCursor(cursor);
    hasher.feedString(text);
    return hasher.cursor();
  }

  Hasher* hasher_;
  unsigned char* cursor_;
};

// Feeds a message of `type` into `hasher`.
void hashMessage(const MessageTypeInfo& type, const void* message, Hasher& hasher);

}  // namespace QuorvelAds::protobuf
