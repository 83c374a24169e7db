// Binary encoding: a size pass and a write pass over the same visits. The size
// pass records the size of every sub-message (and of every packed payload) in
// a transient table, in the order it meets them; the write pass, which meets
// them in the same order, reads the sizes back, so each is computed once per
// encode. The output buffer has exactly the computed size, and the writer
// checks that it filled it exactly. Nothing is cached in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/visitor.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

// Sizes of sub-messages and packed payloads, in the order of the visits. Small
// tables, the common case, live on the stack.
class SizeTable {
 public:
  size_t reserve() {
    if (count_ == capacity_) [[unlikely]] grow();
    return count_++;
  }
  void set(size_t slot, size_t size) { data_[slot] = size; }
  size_t next() { return data_[read_++]; }

 private:
  void grow() {
    const size_t capacity = capacity_ * 2;
    auto bigger = std::make_unique<size_t[]>(capacity);
    std::memcpy(bigger.get(), data_, count_ * sizeof(size_t));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  size_t inline_[32];
  std::unique_ptr<size_t[]> heap_;
  size_t* data_ = inline_;
  size_t capacity_ = 32;
  size_t count_ = 0;
  size_t read_ = 0;
};

class SizeVisitor : public VisitorBase<SizeVisitor> {
 public:
  // With a table, the visitor records sizes for a following write pass.
  explicit SizeVisitor(SizeTable* table = nullptr) : table_(table) {}

  size_t total() const { return total_; }

  template <FieldKind K, class T>
  void visitSingular(Kind<K>, const T& value, uint32_t number) {
    total_ += tagSize(number) + payloadSize<K>(value);
  }
  template <FieldKind K>
  void visitRepeated(Kind<K>, const std::vector<std::string>& values, uint32_t number) {
    total_ += tagSize(number) * values.size();
    for (const std::string& value : values) total_ += varintSize(value.size()) + value.size();
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const std::vector<T>& values, uint32_t number) {
    const size_t payload = packedPayloadSize<K>(values);
    if (table_) table_->set(table_->reserve(), payload);
    total_ += tagSize(number) + varintSize(payload) + payload;
  }
  template <class M>
  void visitMessage(const M& message, uint32_t number) {
    const size_t slot = table_ ? table_->reserve() : 0;
    const size_t outer = total_;
    total_ = 0;
    message._traverse(*this);
    const size_t inner = total_;
    if (table_) table_->set(slot, inner);
    total_ = outer + tagSize(number) + varintSize(inner) + inner;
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
  static size_t packedPayloadSize(const std::vector<T>& values) {
    if constexpr (fixedSizeOf(K) != 0) {
      return fixedSizeOf(K) * values.size();
    } else if constexpr (K == FieldKind::bool_) {
      return values.size();
    } else {
      size_t size = 0;
      for (const T& value : values) size += varintSize(varintValue<K>(value));
      return size;
    }
  }

 private:
  SizeTable* table_;
  size_t total_ = 0;
};

class WriteVisitor : public VisitorBase<WriteVisitor> {
 public:
  WriteVisitor(uint8_t* out, SizeTable& table) : p_(out), table_(table) {}

  uint8_t* position() const { return p_; }

  template <FieldKind K, class T>
  void visitSingular(Kind<K>, const T& value, uint32_t number) {
    putTag(number, wireTypeOf(K));
    putPayload<K>(value);
  }
  template <FieldKind K>
  void visitRepeated(Kind<K>, const std::vector<std::string>& values, uint32_t number) {
    for (const std::string& value : values) {
      putTag(number, WireType::lengthDelimited);
      putPayload<K>(value);
    }
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const std::vector<T>& values, uint32_t number) {
    putTag(number, WireType::lengthDelimited);
    putVarint(table_.next());
    for (const T& value : values) putValue<K>(value);
  }
  template <class M>
  void visitMessage(const M& message, uint32_t number) {
    putTag(number, WireType::lengthDelimited);
    putVarint(table_.next());
    message._traverse(*this);
  }
  void visitUnknown(const std::string& bytes) { putBytes(bytes.data(), bytes.size()); }

 private:
  void putVarint(uint64_t value) {
    while (value >= 0x80) {
      *p_++ = static_cast<uint8_t>(value | 0x80);
      value >>= 7;
    }
    *p_++ = static_cast<uint8_t>(value);
  }
  void putTag(uint32_t number, WireType type) { putVarint(makeTag(number, type)); }
  void putBytes(const void* data, size_t size) {
    if (size != 0) std::memcpy(p_, data, size);
    p_ += size;
  }
  // A value without its length: what packed payloads hold.
  template <FieldKind K, class T>
  void putValue(const T& value) {
    if constexpr (fixedSizeOf(K) != 0) {
      putBytes(&value, sizeof value);
    } else {
      putVarint(varintValue<K>(value));
    }
  }
  template <FieldKind K, class T>
  void putPayload(const T& value) {
    if constexpr (K == FieldKind::string || K == FieldKind::bytes) {
      putVarint(value.size());
      putBytes(value.data(), value.size());
    } else {
      putValue<K>(value);
    }
  }

  uint8_t* p_;
  SizeTable& table_;
};

// Stops the process when the write pass and the size pass disagree: a fault of
// the code, never of the data, and one that would corrupt memory.
void checkWrittenSize(const uint8_t* written, const uint8_t* expectedEnd);

// The exact encoded size of a message.
template <class M>
size_t encodedSizeOf(const M& message) {
  SizeVisitor size;
  message._traverse(size);
  return size.total();
}

// Encodes a message into a buffer of exactly its size.
template <class M>
std::string serialize(const M& message) {
  SizeTable table;
  SizeVisitor size(&table);
  message._traverse(size);
  std::string out(size.total(), '\0');
  if (!out.empty()) {
    auto* begin = reinterpret_cast<uint8_t*>(out.data());
    WriteVisitor writer(begin, table);
    message._traverse(writer);
    checkWrittenSize(writer.position(), begin + out.size());
  }
  return out;
}

}  // namespace QuorvelAds::protobuf
