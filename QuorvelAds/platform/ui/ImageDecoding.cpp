#include "QuorvelAds/platform/ui/ImageDecoding.h"

#include "QuorvelAds/platform/ui/JPEGDecoder.h"
#include "QuorvelAds/platform/ui/PNGDecoder.h"

namespace QuorvelAds {

ImageDecodeResult decodeImage(std::span<const std::uint8_t> data, std::uint64_t pixelLimit) {
  if (hasPNGSignature(data)) return decodePNG(data, pixelLimit);
  if (hasJPEGSignature(data)) return decodeJPEG(data, pixelLimit);
  return ImageDecodeFailure::unknownFormat;
}

}  // namespace QuorvelAds
