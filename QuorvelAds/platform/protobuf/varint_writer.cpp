/*
 * Writes the varints that take two bytes or more, and settles once, during static initialisation,
 * whether packed lists take the bit-deposit loop.
 */
#include "QuorvelAds/platform/protobuf/varint_writer.h"

namespace QuorvelAds::protobuf::varints {

// Example: 300 writes 0xAC, shifts to 2, then writes 0x02.
uint8_t* putLong(uint8_t* p, uint64_t value) {
  do {
    *p++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  } while (value >= 0x80);
  *p = static_cast<uint8_t>(value);
  return p + 1;
}

#if defined(__x86_64__)
namespace {
bool detectFastBitDeposit() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") && (__builtin_cpu_is("intel") || __builtin_cpu_is("amdfam19h"));
}
}  // namespace

const bool hasFastBitDeposit = detectFastBitDeposit();
#endif

}  // namespace QuorvelAds::protobuf::varints
