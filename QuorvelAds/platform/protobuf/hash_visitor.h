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
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/hasher.h"
#include "QuorvelAds/platform/protobuf/unicode.h"
#include "QuorvelAds/platform/protobuf/visitor.h"

namespace QuorvelAds::protobuf {

class HashVisitor : public VisitorBase<HashVisitor> {
 public:
  explicit HashVisitor(Hasher& hasher) : hasher_(&hasher), cursor_(hasher.cursor()) {}

  // Hands the buffer position back to the hasher once the walk is done.
  void finish() {
    if (cursor_ != nullptr) hasher_->setCursor(cursor_);
  }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void visitSingular(Kind<K>, const T& value, uint32_t number) {
    feedWord(number);
    feedSingular<K>(value);
  }
  template <FieldKind K>
  QV_ALWAYS_INLINE void visitRepeated(Kind<K>, const std::vector<std::string>& values, uint32_t number) {
    feedWord(number);
    feedWord(values.size());
    for (const std::string& value : values) feedSingular<K>(value);
  }
  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void visitPacked(Kind<K>, const std::vector<T>& values, uint32_t number) {
    feedWord(number);
    feedWord(values.size());
    for (const T& value : values) feedElement<K>(value);
  }
  template <class M>
  QV_ALWAYS_INLINE void visitMessage(const M& message, uint32_t number) {
    feedWord(number);
    *this = message._traverse(*this);
  }
  template <class M>
  QV_ALWAYS_INLINE void visitRepeatedMessage(const std::vector<M>& messages, uint32_t number) {
    feedWord(number);
    for (const M& message : messages) *this = message._traverse(*this);
  }
  QV_ALWAYS_INLINE void visitUnknown(const std::string& bytes) { feedBytes(bytes); }

 private:
  static uint64_t doubleBits(double value) {
    // Equal values must feed alike: -0.0 == 0.0.
    return std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
  }

  // The feeds of Hasher, written through the cursor when there is one; they
  // put the same bytes into the hash.
  QV_ALWAYS_INLINE void put(const void* data, size_t size) {
    if (static_cast<size_t>(hasher_->bufferEnd() - cursor_) < size) [[unlikely]] cursor_ = hasher_->drain(cursor_);
    std::memcpy(cursor_, data, size);
    cursor_ += size;
  }
  // A fixed-width feed: its bytes through the cursor, or `Feed` of Hasher.
  template <auto Feed, class T>
  QV_ALWAYS_INLINE void feedFixedWidth(T value) {
    if (cursor_ == nullptr) [[unlikely]] return (hasher_->*Feed)(value);
    put(&value, sizeof value);
  }
  QV_ALWAYS_INLINE void feedWord(uint64_t value) { feedFixedWidth<&Hasher::feedWord>(value); }
  QV_ALWAYS_INLINE void feedInt64(int64_t value) { feedFixedWidth<&Hasher::feedInt64>(value); }
  QV_ALWAYS_INLINE void feedInt32(int32_t value) { feedFixedWidth<&Hasher::feedInt32>(value); }
  QV_ALWAYS_INLINE void feedByte(uint8_t value) { feedFixedWidth<&Hasher::feedByte>(value); }
  // Length first, then the bytes, as Hasher::feedBytes.
  QV_ALWAYS_INLINE void feedRaw(std::string_view bytes) {
    const uint64_t length = bytes.size();
    put(&length, sizeof length);
    if (bytes.size() <= static_cast<size_t>(hasher_->bufferEnd() - cursor_)) {
      std::memcpy(cursor_, bytes.data(), bytes.size());
      cursor_ += bytes.size();
    } else {
      cursor_ = hasher_->drainAndHash(cursor_, bytes.data(), bytes.size());
    }
  }
  QV_ALWAYS_INLINE void feedString(std::string_view text) {
    // ASCII text is its own canonical form; other text goes through the
    // hasher, which normalises it.
    if (cursor_ != nullptr && isASCII(text)) [[likely]] return feedRaw(text);
    cursor_ = feedThroughHasher(*hasher_, cursor_, text);
  }
  QV_ALWAYS_INLINE void feedBytes(std::string_view bytes) {
    if (cursor_ == nullptr) [[unlikely]] return hasher_->feedBytes(bytes);
    feedRaw(bytes);
  }
  // Out of line and static, so that the visitor never leaves its registers.
  [[gnu::noinline]] static unsigned char* feedThroughHasher(Hasher& hasher, unsigned char* cursor,
                                                            std::string_view text) {
    if (cursor != nullptr) hasher.setCursor(cursor);
    hasher.feedString(text);
    return hasher.cursor();
  }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void feedSingular(const T& value) {
    if constexpr (K == FieldKind::string) {
      feedString(value);
    } else if constexpr (K == FieldKind::bytes) {
      feedBytes(value);
    } else if constexpr (K == FieldKind::bool_) {
      feedByte(value ? 1 : 0);
    } else if constexpr (K == FieldKind::enumeration) {
      feedWord(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))));
    } else if constexpr (K == FieldKind::double_ || K == FieldKind::float_) {
      feedInt64(static_cast<int64_t>(doubleBits(static_cast<double>(value))));
    } else if constexpr (K == FieldKind::int32 || K == FieldKind::sint32 || K == FieldKind::sfixed32) {
      feedInt64(static_cast<int64_t>(value));
    } else if constexpr (K == FieldKind::uint32 || K == FieldKind::fixed32) {
      feedInt64(static_cast<int64_t>(static_cast<uint64_t>(value)));
    } else {
      feedInt64(static_cast<int64_t>(value));
    }
  }
  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void feedElement(const T& value) {
    if constexpr (K == FieldKind::int32 || K == FieldKind::sint32 || K == FieldKind::sfixed32 ||
                  K == FieldKind::uint32 || K == FieldKind::fixed32) {
      feedInt32(static_cast<int32_t>(value));
    } else {
      feedSingular<K>(value);
    }
  }

  Hasher* hasher_;
  unsigned char* cursor_;  // null for a recording hasher
};

}  // namespace QuorvelAds::protobuf
