// The kinds of field the generated `_traverse` hands to a visitor. A kind
// fixes the wire type, the encoding of the value, and how hashing and text
// treat it; the C++ type of the value alone cannot (int32 and sint32 are both
// int32_t, string and bytes both std::string).
#pragma once

#include <cstdint>

#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf {

enum class FieldKind : uint8_t {
  double_,
  float_,
  int64,
  uint64,
  int32,
  fixed64,
  fixed32,
  bool_,
  string,
  bytes,
  uint32,
  enumeration,
  sfixed32,
  sfixed64,
  sint32,
  sint64,
};

// A kind as a type, so that visitors can choose at compile time.
template <FieldKind K>
struct Kind {
  static constexpr FieldKind value = K;
};

inline constexpr Kind<FieldKind::double_> kDouble{};
inline constexpr Kind<FieldKind::float_> kFloat{};
inline constexpr Kind<FieldKind::int64> kInt64{};
inline constexpr Kind<FieldKind::uint64> kUInt64{};
inline constexpr Kind<FieldKind::int32> kInt32{};
inline constexpr Kind<FieldKind::fixed64> kFixed64{};
inline constexpr Kind<FieldKind::fixed32> kFixed32{};
inline constexpr Kind<FieldKind::bool_> kBool{};
inline constexpr Kind<FieldKind::string> kString{};
inline constexpr Kind<FieldKind::bytes> kBytes{};
inline constexpr Kind<FieldKind::uint32> kUInt32{};
inline constexpr Kind<FieldKind::enumeration> kEnum{};
inline constexpr Kind<FieldKind::sfixed32> kSFixed32{};
inline constexpr Kind<FieldKind::sfixed64> kSFixed64{};
inline constexpr Kind<FieldKind::sint32> kSInt32{};
inline constexpr Kind<FieldKind::sint64> kSInt64{};

constexpr WireType wireTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::double_:
    case FieldKind::fixed64:
    case FieldKind::sfixed64:
      return WireType::fixed64;
    case FieldKind::float_:
    case FieldKind::fixed32:
    case FieldKind::sfixed32:
      return WireType::fixed32;
    case FieldKind::string:
    case FieldKind::bytes:
      return WireType::lengthDelimited;
    default:
      return WireType::varint;
  }
}

// Bytes of a fixed-width kind on the wire; 0 for varint and length kinds.
constexpr size_t fixedSizeOf(FieldKind kind) {
  switch (wireTypeOf(kind)) {
    case WireType::fixed64: return 8;
    case WireType::fixed32: return 4;
    default: return 0;
  }
}

// The varint payload of a value of a varint kind.
template <FieldKind K, class T>
constexpr uint64_t varintValue(T value) {
  if constexpr (K == FieldKind::sint32) {
    return zigZagEncode32(value);
  } else if constexpr (K == FieldKind::sint64) {
    return zigZagEncode64(value);
  } else if constexpr (K == FieldKind::int32 || K == FieldKind::enumeration) {
    // Sign-extended: a negative number takes ten bytes.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
  } else if constexpr (K == FieldKind::bool_) {
    return value ? 1 : 0;
  } else {
    return static_cast<uint64_t>(value);
  }
}

}  // namespace QuorvelAds::protobuf
