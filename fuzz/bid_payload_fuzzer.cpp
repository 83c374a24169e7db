// A bid payload as a mediation adapter hands it over: base64 text of the
// scrambled encoding of an ad response batch, read by the SDK's own reader
// (strict base64, unscrambling, decoding). A batch that reads is checked like
// the other targets' values: its encoding has its computed size and reads
// back to an equal batch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvelAds/core/BidPayload.h"
#include "message_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<QuorvelAds::Tolvar_AdResponseBatch> batch =
      QuorvelAds::readBidPayload({reinterpret_cast<const char*>(data), size});
  if (!batch) return 0;
  QuorvelAds::fuzzing::checkDecoding(QuorvelAds::Tolvar_AdResponseBatch::typeInfo(), batch->serializedBytes());
  return 0;
}
