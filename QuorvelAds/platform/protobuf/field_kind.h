// The kinds of field the generated `_traverse` hands to a visitor. A kind
// fixes the wire type, the encoding of the value, and how hashing and text
// treat it; the C++ type of the value alone cannot (int32 and sint32 are both
// int32_t, string and bytes both std::string).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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

// How a message holds one value of a kind: enumerations as their 32-bit
// number, strings and bytes as std::string.
template <FieldKind K>
using ValueOf = std::conditional_t<
    K == FieldKind::string || K == FieldKind::bytes, std::string,
    std::conditional_t<
        K == FieldKind::double_, double,
        std::conditional_t<
            K == FieldKind::float_, float,
            std::conditional_t<
                K == FieldKind::bool_, bool,
                std::conditional_t<K == FieldKind::int64 || K == FieldKind::sfixed64 || K == FieldKind::sint64, int64_t,
                                   std::conditional_t<K == FieldKind::uint64 || K == FieldKind::fixed64, uint64_t,
                                                      std::conditional_t<K == FieldKind::uint32 || K == FieldKind::fixed32,
                                                                         uint32_t, int32_t>>>>>>>;

constexpr bool isStringKind(FieldKind kind) { return kind == FieldKind::string || kind == FieldKind::bytes; }

// Calls `f(Kind<K>{})` for the kind known at run time, so that code written
// once per kind serves a kind read from a table.
template <class F>
inline __attribute__((always_inline)) decltype(auto) withKind(FieldKind kind, F&& f) {
  switch (kind) {
    case FieldKind::double_: return f(kDouble);
    case FieldKind::float_: return f(kFloat);
    case FieldKind::int64: return f(kInt64);
    case FieldKind::uint64: return f(kUInt64);
    case FieldKind::int32: return f(kInt32);
    case FieldKind::fixed64: return f(kFixed64);
    case FieldKind::fixed32: return f(kFixed32);
    case FieldKind::bool_: return f(kBool);
    case FieldKind::string: return f(kString);
    case FieldKind::bytes: return f(kBytes);
    case FieldKind::uint32: return f(kUInt32);
    case FieldKind::enumeration: return f(kEnum);
    case FieldKind::sfixed32: return f(kSFixed32);
    case FieldKind::sfixed64: return f(kSFixed64);
    case FieldKind::sint32: return f(kSInt32);
    case FieldKind::sint64: return f(kSInt64);
  }
  __builtin_unreachable();
}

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
