// Primitives of the protocol-buffers binary format: wire types, tags, varint
// and zigzag arithmetic, and little-endian fixed-width values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Forces inlining of the small per-field helpers of the hot loops, which the
// compiler's size heuristics would otherwise leave out of line in the largest
// generated functions.
#define QV_ALWAYS_INLINE inline __attribute__((always_inline))

namespace QuorvelAds::protobuf {

enum class WireType : uint8_t {
  varint = 0,
  fixed64 = 1,
  lengthDelimited = 2,
  startGroup = 3,
  endGroup = 4,
  fixed32 = 5,
};

constexpr uint32_t makeTag(uint32_t fieldNumber, WireType type) {
  return (fieldNumber << 3) | static_cast<uint32_t>(type);
}
constexpr uint32_t tagFieldNumber(uint32_t tag) { return tag >> 3; }
constexpr WireType tagWireType(uint32_t tag) { return static_cast<WireType>(tag & 7); }

// Largest field number the format allows.
constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;

// Number of bytes the varint of `value` takes: 1 to 10.
constexpr size_t varintSize(uint64_t value) {
  // Each byte carries 7 bits: with log2 the index of the highest set bit,
  // (log2 * 9 + 73) / 64 equals ceil((log2 + 1) / 7) for 0 to 63, computed
  // without a loop or a branch (63 ^ clz is one bit-scan instruction).
  const int log2 = 63 ^ __builtin_clzll(value | 1);
  return static_cast<size_t>((log2 * 9 + 73) / 64);
}

// Signed 32-bit values (int32 fields, enumeration numbers) are sign-extended
// to 64 bits on the wire, so a negative one takes ten bytes.
constexpr size_t varintSizeSigned32(int32_t value) {
  return varintSize(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

constexpr size_t tagSize(uint32_t fieldNumber) { return varintSize(static_cast<uint64_t>(fieldNumber) << 3); }

constexpr uint32_t zigZagEncode32(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}
constexpr uint64_t zigZagEncode64(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
constexpr int32_t zigZagDecode32(uint32_t v) {
  return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
constexpr int64_t zigZagDecode64(uint64_t v) {
  return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// Whether a floating-point value differs from the default 0: -0.0 does not
// (it equals 0.0), NaN does. Tested on the bits, which costs less than a
// floating-point comparison and its unordered case.
constexpr bool differsFromZero(double value) { return (std::bit_cast<uint64_t>(value) << 1) != 0; }
constexpr bool differsFromZero(float value) { return (std::bit_cast<uint32_t>(value) << 1) != 0; }

static_assert(std::endian::native == std::endian::little,
              "the fixed-width wire values are copied as they stand in memory");

inline uint32_t loadLittle32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint64_t loadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace QuorvelAds::protobuf
