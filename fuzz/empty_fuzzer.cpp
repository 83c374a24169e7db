// The field-less answer of the reporting calls: everything it receives is
// unknown fields, kept byte for byte.
#include <cstddef>
#include <cstdint>

#include "QuorvelAds/schema/tolvar/wrappers.qv.h"
#include "message_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuorvelAds::fuzzing::checkDecoding(QuorvelAds::Empty::typeInfo(), {reinterpret_cast<const char*>(data), size});
  return 0;
}
