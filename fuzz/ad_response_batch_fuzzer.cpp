// The ad server's answer to "RequestAds", and the content of a bid payload.
#include <cstddef>
#include <cstdint>

#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "message_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuorvelAds::fuzzing::checkDecoding(QuorvelAds::Tolvar_AdResponseBatch::typeInfo(),
                                     {reinterpret_cast<const char*>(data), size});
  return 0;
}
