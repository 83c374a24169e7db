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
#include <string>
#include <vector>

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/hasher.h"
#include "QuorvelAds/platform/protobuf/visitor.h"

namespace QuorvelAds::protobuf {

class HashVisitor : public VisitorBase<HashVisitor> {
 public:
  explicit HashVisitor(Hasher& hasher) : hasher_(hasher) {}

  template <FieldKind K, class T>
  void visitSingular(Kind<K>, const T& value, uint32_t number) {
    hasher_.feedWord(number);
    feedSingular<K>(value);
  }
  template <FieldKind K>
  void visitRepeated(Kind<K>, const std::vector<std::string>& values, uint32_t number) {
    hasher_.feedWord(number);
    hasher_.feedWord(values.size());
    for (const std::string& value : values) feedSingular<K>(value);
  }
  template <FieldKind K, class T>
  void visitPacked(Kind<K>, const std::vector<T>& values, uint32_t number) {
    hasher_.feedWord(number);
    hasher_.feedWord(values.size());
    for (const T& value : values) feedElement<K>(value);
  }
  template <class M>
  void visitMessage(const M& message, uint32_t number) {
    hasher_.feedWord(number);
    message._traverse(*this);
  }
  template <class M>
  void visitRepeatedMessage(const std::vector<M>& messages, uint32_t number) {
    hasher_.feedWord(number);
    for (const M& message : messages) message._traverse(*this);
  }
  void visitUnknown(const std::string& bytes) { hasher_.feedBytes(bytes); }

 private:
  static uint64_t doubleBits(double value) {
    // Equal values must feed alike: -0.0 == 0.0.
    return std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value);
  }

  template <FieldKind K, class T>
  void feedSingular(const T& value) {
    if constexpr (K == FieldKind::string) {
      hasher_.feedString(value);
    } else if constexpr (K == FieldKind::bytes) {
      hasher_.feedBytes(value);
    } else if constexpr (K == FieldKind::bool_) {
      hasher_.feedByte(value ? 1 : 0);
    } else if constexpr (K == FieldKind::enumeration) {
      hasher_.feedWord(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))));
    } else if constexpr (K == FieldKind::double_ || K == FieldKind::float_) {
      hasher_.feedInt64(static_cast<int64_t>(doubleBits(static_cast<double>(value))));
    } else if constexpr (K == FieldKind::int32 || K == FieldKind::sint32 || K == FieldKind::sfixed32) {
      hasher_.feedInt64(static_cast<int64_t>(value));
    } else if constexpr (K == FieldKind::uint32 || K == FieldKind::fixed32) {
      hasher_.feedInt64(static_cast<int64_t>(static_cast<uint64_t>(value)));
    } else {
      hasher_.feedInt64(static_cast<int64_t>(value));
    }
  }
  template <FieldKind K, class T>
  void feedElement(const T& value) {
    if constexpr (K == FieldKind::int32 || K == FieldKind::sint32 || K == FieldKind::sfixed32 ||
                  K == FieldKind::uint32 || K == FieldKind::fixed32) {
      hasher_.feedInt32(static_cast<int32_t>(value));
    } else {
      feedSingular<K>(value);
    }
  }

  Hasher& hasher_;
};

}  // namespace QuorvelAds::protobuf
