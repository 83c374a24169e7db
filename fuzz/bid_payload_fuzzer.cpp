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
  const auto& type = QuorvelAds::Tolvar_AdResponseBatch::typeInfo();
  const std::string bytes = batch->serializedBytes();
  if (bytes.size() != batch->encodedSize()) QuorvelAds::fuzzing::fail(type, "encoded size differs from the computed size");
  const auto back = QuorvelAds::Tolvar_AdResponseBatch::fromBytes(bytes);
  if (!back) QuorvelAds::fuzzing::fail(type, "its own encoding does not decode");
  if (!(*back == *batch) && batch->textFormatString().find("nan") == std::string::npos) {
    QuorvelAds::fuzzing::fail(type, "the decoded copy differs");
  }
  QuorvelAds::fuzzing::checkDecoding(type, bytes);
  return 0;
}
