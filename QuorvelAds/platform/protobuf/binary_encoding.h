// Binary encoding: a size pass and a write pass over the same visits. The size
// pass records the size of every sub-message (and of every packed payload) in
// a transient table, in the order it meets them; the write pass, which meets
// them in the same order, reads the sizes back, so each is computed once per
// encode. The output buffer has exactly the computed size, and the writer
// checks that it filled it exactly. Nothing is cached in a message.
//
// Both visitors are small values that `_traverse` takes and returns by value,
// so that the running total and the output position stay in registers for a
// whole message: held in memory behind a reference, every field would load
// and store them again (a byte store may alias the position itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/list.h"
#include "QuorvelAds/platform/protobuf/varint_writer.h"
#include "QuorvelAds/platform/protobuf/visitor.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

// Sizes of sub-messages and packed payloads, in the order of the visits. The
// inline capacity holds the tables of every message the SDK sends; larger
// ones move to the heap.
class SizeTable {
 public:
  SizeTable() = default;
  SizeTable(const SizeTable&) = delete;
  SizeTable& operator=(const SizeTable&) = delete;

  size_t reserve() {
    if (count_ == capacity_) [[unlikely]] grow();
    return count_++;
  }
  void set(size_t slot, size_t size) { data_[slot] = size; }
  // The recorded sizes, in the order they were reserved.
  const size_t* sizes() const { return data_; }

 private:
  void grow() {
    const size_t capacity = capacity_ * 2;
    auto bigger = std::make_unique<size_t[]>(capacity);
    std::memcpy(bigger.get(), data_, count_ * sizeof(size_t));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr size_t kInlineCapacity = 256;
  size_t inline_[kInlineCapacity];
  std::unique_ptr<size_t[]> heap_;
  size_t* data_ = inline_;
  size_t capacity_ = kInlineCapacity;
  size_t count_ = 0;
};

class SizeVisitor : public VisitorBase<SizeVisitor> {
 public:
  // With a table, the visitor records sizes for a following write pass.
  explicit SizeVisitor(SizeTable* table = nullptr) : table_(table) {}

  size_t total() const { return total_; }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void visitSingular(Kind<K>, const T& value, uint32_t number) {
    total_ += tagSize(number) + payloadSize<K>(value);
  }
  template <FieldKind K>
  void visitRepeated(Kind<K>, const List<std::string>& values, uint32_t number) {
    size_t total = tagSize(number) * values.size();
    for (const std::string& value : values) total += varintSize(value.size()) + value.size();
    total_ += total;
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const List<T>& values, uint32_t number) {
    const size_t payload = packedPayloadSize<K>(values);
    if (table_) table_->set(table_->reserve(), payload);
    total_ += tagSize(number) + varintSize(payload) + payload;
  }
  template <class M>
  QV_ALWAYS_INLINE void visitMessage(const M& message, uint32_t number) {
    const size_t slot = table_ ? table_->reserve() : 0;
    const size_t inner = M::_traverse(&message, SizeVisitor(table_)).total_;
    if (table_) table_->set(slot, inner);
    total_ += tagSize(number) + varintSize(inner) + inner;
  }
  void visitUnknown(const std::string& bytes) { total_ += bytes.size(); }

  template <FieldKind K, class T>
  static size_t payloadSize(const T& value) {
    if constexpr (K == FieldKind::string || K == FieldKind::bytes) {
      return varintSize(value.size()) + value.size();
    } else if constexpr (fixedSizeOf(K) != 0) {
      return fixedSizeOf(K);
    } else {
      return varintSize(varintValue<K>(value));
    }
  }
  template <FieldKind K, class T>
  static size_t packedPayloadSize(const List<T>& values) {
    if constexpr (fixedSizeOf(K) != 0) {
      return fixedSizeOf(K) * values.size();
    } else if constexpr (K == FieldKind::bool_) {
      return values.size();
    } else {
      return packedVarintsSize<K>(values.data(), values.data() + values.size());
    }
  }

 private:
  // Out of line: one loop per element type, shared by every field of it.
  template <FieldKind K, class T>
  [[gnu::noinline]] static size_t packedVarintsSize(const T* value, const T* end) {
    size_t size = 0;
    for (; value != end; ++value) size += varintSize(varintValue<K>(*value));
    return size;
  }

  SizeTable* table_;
  size_t total_ = 0;
};

class WriteVisitor : public VisitorBase<WriteVisitor> {
 public:
  WriteVisitor(uint8_t* out, const SizeTable& table) : p_(out), sizes_(table.sizes()) {}

  uint8_t* position() const { return p_; }

  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void visitSingular(Kind<K>, const T& value, uint32_t number) {
    p_ = putTag(p_, makeTag(number, wireTypeOf(K)));
    putPayload<K>(value);
  }
  template <FieldKind K>
  void visitRepeated(Kind<K>, const List<std::string>& values, uint32_t number) {
    uint8_t* p = p_;
    for (const std::string& value : values) {
      p = putTag(p, makeTag(number, WireType::lengthDelimited));
      p = putString(p, value);
    }
    p_ = p;
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const List<T>& values, uint32_t number) {
    uint8_t* p = putTag(p_, makeTag(number, WireType::lengthDelimited));
    p = putVarint(p, *sizes_++);
    const size_t payload = sizes_[-1];
    if constexpr (fixedSizeOf(K) != 0) {
      p = putBytes(p, values.data(), payload);
    } else if constexpr (K == FieldKind::bool_) {
      for (const bool value : values) *p++ = value ? 1 : 0;
    } else {
      p = varints::putPacked<K>(p, values.data(), values.data() + values.size(), payload);
    }
    p_ = p;
  }
  template <class M>
  QV_ALWAYS_INLINE void visitMessage(const M& message, uint32_t number) {
    p_ = putTag(p_, makeTag(number, WireType::lengthDelimited));
    p_ = putVarint(p_, *sizes_++);
    *this = M::_traverse(&message, *this);
  }
  void visitUnknown(const std::string& bytes) { p_ = putBytes(p_, bytes.data(), bytes.size()); }

 private:
  // The helpers take the position and return the one after what they wrote.
  QV_ALWAYS_INLINE static uint8_t* putVarint(uint8_t* p, uint64_t value) { return varints::put(p, value); }
  // A string or bytes value with its length: out of line, one call per field
  // instead of the length's varint and the copy written out at each.
  [[gnu::noinline]] static uint8_t* putString(uint8_t* p, const std::string& value) {
    p = putVarint(p, value.size());
    return putBytes(p, value.data(), value.size());
  }
  // Tags are constants at every call site, so the branches fold away: field
  // numbers up to 15 take one byte, up to 2047 two.
  QV_ALWAYS_INLINE static uint8_t* putTag(uint8_t* p, uint32_t tag) {
    if (tag < 0x80) {
      *p = static_cast<uint8_t>(tag);
      return p + 1;
    }
    if (tag < 0x4000) {
      p[0] = static_cast<uint8_t>(tag | 0x80);
      p[1] = static_cast<uint8_t>(tag >> 7);
      return p + 2;
    }
    return putVarint(p, tag);
  }
  QV_ALWAYS_INLINE static uint8_t* putBytes(uint8_t* p, const void* data, size_t size) {
    if (size != 0) std::memcpy(p, data, size);
    return p + size;
  }
  template <FieldKind K, class T>
  QV_ALWAYS_INLINE void putPayload(const T& value) {
    if constexpr (K == FieldKind::string || K == FieldKind::bytes) {
      p_ = putString(p_, value);
    } else if constexpr (fixedSizeOf(K) != 0) {
      std::memcpy(p_, &value, sizeof value);
      p_ += sizeof value;
    } else {
      p_ = putVarint(p_, varintValue<K>(value));
    }
  }

  uint8_t* p_;
  const size_t* sizes_;
};

// Stops the process when the write pass and the size pass disagree: a fault of
// the code, never of the data, and one that would corrupt memory.
void checkWrittenSize(const uint8_t* written, const uint8_t* expectedEnd);

// The exact encoded size of a message. (Its encoding, in a buffer of exactly
// that size: MessageTypeInfo::serialize.)
template <class M>
size_t encodedSizeOf(const M& message) {
  return M::_traverse(&message, SizeVisitor()).total();
}

}  // namespace QuorvelAds::protobuf
