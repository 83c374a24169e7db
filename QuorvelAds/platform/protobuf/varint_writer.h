// Varints as the encoder's write pass writes them: one at a time (one byte
// inline, longer ones out of line), and the elements of packed lists. The
// helpers take the position and return the one after what they wrote.
//
// Elements of mixed lengths would mispredict the exit of a byte loop at
// almost every element, so a packed element of up to eight bytes is written
// with one eight-byte store of its 7-bit groups (one per byte, continuation
// bits set), whose bytes past the varint the next element writes over. The
// groups are spread with shifts and masks, or with one bit-deposit
// instruction where the processor has a fast one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "QuorvelAds/platform/protobuf/field_kind.h"
#include "QuorvelAds/platform/protobuf/wire_format.h"

namespace QuorvelAds::protobuf::varints {

// Every field of every message writes varints, and the loop is larger than
// the call: one-byte varints inline, longer ones out of line.
uint8_t* putLong(uint8_t* p, uint64_t value);
QV_ALWAYS_INLINE uint8_t* put(uint8_t* p, uint64_t value) {
  if (value < 0x80) [[likely]] {
    *p = static_cast<uint8_t>(value);
    return p + 1;
  }
  return putLong(p, value);
}

// From where on an element may no longer be stored eight bytes wide: fewer
// than eight bytes of the payload are left there.
inline uint8_t* wideEnd(uint8_t* p, size_t payload) { return p + payload - std::min<size_t>(payload, 7); }

// Whether the element `v` at `p` goes as one wide store: it takes two to eight
// bytes, and eight bytes are left.
QV_ALWAYS_INLINE bool goesWide(const uint8_t* p, const uint8_t* wideEnd, uint64_t v) {
  return v >= 0x80 && v < (uint64_t{1} << 56) && p < wideEnd;
}

// Stores the varint whose 7-bit groups stand one per byte in `groups`: every
// byte gets the continuation bit, and the highest byte that holds a bit, the
// varint's last, loses it again.
QV_ALWAYS_INLINE uint8_t* putGroups(uint8_t* p, uint64_t groups) {
  const unsigned lastByteShift = static_cast<unsigned>(63 ^ __builtin_clzll(groups | 1)) & 56;
  const uint64_t bytes = (groups | 0x8080808080808080ull) ^ (uint64_t{0x80} << lastByteShift);
  std::memcpy(p, &bytes, sizeof bytes);
  return p + lastByteShift / 8 + 1;
}

// The eight 7-bit groups of a value below 2^56 spread to one byte each: halves
// of 28 bits to 32-bit lanes, then quarters of 14 bits to 16-bit lanes, then
// groups.
QV_ALWAYS_INLINE uint64_t spreadGroups(uint64_t value) {
  uint64_t groups = (value & 0x000000000FFFFFFFull) | ((value & 0x00FFFFFFF0000000ull) << 4);
  groups = (groups & 0x00003FFF00003FFFull) | ((groups & 0x0FFFC0000FFFC000ull) << 2);
  return (groups & 0x007F007F007F007Full) | ((groups & 0x3F803F803F803F80ull) << 1);
}

// The elements of a packed list of kind K, `payload` bytes in all. Out of
// line: one loop per element type, shared by every field of it.
template <FieldKind K, class T>
[[gnu::noinline]] uint8_t* putPackedPortable(uint8_t* p, const T* value, const T* end, size_t payload) {
  uint8_t* const limit = wideEnd(p, payload);
  for (; value != end; ++value) {
    const uint64_t v = varintValue<K>(*value);
    p = goesWide(p, limit, v) ? putGroups(p, spreadGroups(v)) : put(p, v);
  }
  return p;
}

#if defined(__x86_64__)
// Whether the processor deposits bits fast: BMI2's PDEP runs at full speed on
// Intel processors and on AMD ones from family 19h on; earlier AMD ones run
// it in microcode, slower than the shifts. Settled once at start-up; a list
// written before then takes the shifts.
extern const bool hasFastBitDeposit;

template <FieldKind K, class T>
[[gnu::noinline]] __attribute__((target("bmi2"))) uint8_t* putPackedWithBitDeposit(uint8_t* p, const T* value,
                                                                                   const T* end, size_t payload) {
  uint8_t* const limit = wideEnd(p, payload);
  for (; value != end; ++value) {
    const uint64_t v = varintValue<K>(*value);
    p = goesWide(p, limit, v) ? putGroups(p, _pdep_u64(v, 0x7F7F7F7F7F7F7F7Full)) : put(p, v);
  }
  return p;
}
#endif

template <FieldKind K, class T>
uint8_t* putPacked(uint8_t* p, const T* value, const T* end, size_t payload) {
#if defined(__x86_64__)
  if (hasFastBitDeposit) return putPackedWithBitDeposit<K>(p, value, end, payload);
#endif
  return putPackedPortable<K>(p, value, end, payload);
}

}  // namespace QuorvelAds::protobuf::varints
