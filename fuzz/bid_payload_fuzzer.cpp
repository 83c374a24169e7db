// A bid payload as a mediation adapter hands it over: base64 text of the
// scrambled encoding of an ad response batch. The text is decoded strictly,
// unscrambled and decoded as the batch, whose properties are then checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/schema/tolvar/tolvar.qv.h"
#include "message_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto scrambled = QuorvelAds::base64Decode({reinterpret_cast<const char*>(data), size});
  if (!scrambled) return 0;
  const std::vector<std::uint8_t> bytes = QuorvelAds::transportScramble(*scrambled);
  QuorvelAds::fuzzing::checkDecoding(QuorvelAds::Tolvar_AdResponseBatch::typeInfo(),
                                     {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return 0;
}
