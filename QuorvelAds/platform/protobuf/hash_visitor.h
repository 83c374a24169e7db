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
// kind does, and resume(sink), which takes over the state of the copy that
// walked a sub-message.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"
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
  QV_ALWAYS_INLINE void visitStrings(Kind<K>, const List<std::string>& values, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    sink_.word(values.size());
    for (const std::string& value : values) feedSingular<K>(value);
  }
  template <FieldKind K>
  QV_ALWAYS_INLINE void visitPacked(Kind<K>, const PackedList<K>& values, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    sink_.word(values.size());
    for (size_t i = 0; i < values.size(); ++i) feedElement<K>(values[i]);
  }
  QV_ALWAYS_INLINE void visitMessage(const MessageTypeInfo& type, const void* message, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    sink_.resume(walkMessage(type, message, *this).sink_);
  }
  QV_ALWAYS_INLINE void visitMessages(const MessageTypeInfo& type, ListView elements, const FieldEntry& field, const MessageTypeInfo&) {
    sink_.word(field.number);
    for (size_t i = 0; i < elements.count; ++i) sink_.resume(walkMessage(type, elementAt(type, elements, i), *this).sink_);
  }
  QV_ALWAYS_INLINE void visitUnknown(const std::string& bytes) { sink_.bytes(bytes); }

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
  // Only the cursor moves: copying the whole sink back would go through
  // memory as one wide value, which the two halves it was returned in cannot
  // be forwarded to.
  QV_ALWAYS_INLINE void resume(const BufferedHashSink& after) { cursor_ = after.cursor_; }

  QV_ALWAYS_INLINE void word(uint64_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void int64(int64_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void int32(int32_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void byte(uint8_t value) { put(&value, sizeof value); }
  QV_ALWAYS_INLINE void string(std::string_view text) {
    // ASCII text is its own canonical form; other text goes through the
    // hasher, which normalises it.
    if (shortRaw<true>(text)) [[likely]] return;
    if (isASCII(text)) [[likely]] return raw(text);
    cursor_ = feedThroughHasher(*hasher_, cursor_, text);
  }
  QV_ALWAYS_INLINE void bytes(std::string_view bytes) {
    if (shortRaw<false>(bytes)) [[likely]] return;
    raw(bytes);
  }

 private:
  // Most strings of a message are short: up to kShort bytes are fed with a
  // few loads and stores instead of a call to copy them, checked for ASCII on
  // the way when `ascii`. False when the text is longer, not ASCII, or the
  // buffer is nearly full: the general path takes it then.
#if defined(__SSE2__)
  static constexpr size_t kShort = 128;
#else
  static constexpr size_t kShort = 16;
#endif
  template <bool ascii>
  QV_ALWAYS_INLINE bool shortRaw(std::string_view text) {
    const size_t n = text.size();
    if (n > kShort || static_cast<size_t>(hasher_->bufferEnd() - cursor_) < 8 + kShort) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char* out = cursor_ + 8;
#if defined(__SSE2__)
    if (n > 16) {
      // Sixteen bytes at a time, the last block overlapping the one before:
      // the copy and the ASCII check in one pass.
      __m128i high = _mm_setzero_si128();
      for (size_t i = 0; i + 16 < n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        high = _mm_or_si128(high, block);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
      }
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
      high = _mm_or_si128(high, last);
      if (ascii && _mm_movemask_epi8(high) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), last);
    } else
#endif
    if (n >= 8) {
      const uint64_t head = detail::load64(p);
      const uint64_t tail = detail::load64(p + n - 8);
      if (ascii && ((head | tail) & 0x8080808080808080ull) != 0) return false;
      std::memcpy(out, &head, 8);
      std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
      const uint32_t head = detail::load32(p);
      const uint32_t tail = detail::load32(p + n - 4);
      if (ascii && ((head | tail) & 0x80808080u) != 0) return false;
      std::memcpy(out, &head, 4);
      std::memcpy(out + n - 4, &tail, 4);
    } else if (n != 0) {
      const unsigned char first = p[0], middle = p[n / 2], last = p[n - 1];
      if (ascii && ((first | middle | last) & 0x80) != 0) return false;
      out[0] = first;
      out[n / 2] = middle;
      out[n - 1] = last;
    }
    const uint64_t length = n;
    std::memcpy(cursor_, &length, 8);
    cursor_ = out + n;
    return true;
  }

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
