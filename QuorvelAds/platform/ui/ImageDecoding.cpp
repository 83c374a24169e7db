#include "QuorvelAds/platform/ui/ImageDecoding.h"

#include <new>

#include "QuorvelAds/platform/ui/JPEGDecoder.h"
#include "QuorvelAds/platform/ui/PNGDecoder.h"

namespace QuorvelAds {

ImageDecodeResult decodeImage(std::span<const std::uint8_t> data, std::uint64_t pixelLimit) noexcept {
  try {
    if (hasPNGSignature(data)) return decodePNG(data, pixelLimit);
    if (hasJPEGSignature(data)) return decodeJPEG(data, pixelLimit);
  } catch (const std::bad_alloc&) {
    // One of the decoders' own allocations (their state, the row).
    return ImageDecodeFailure::outOfMemory;
  }
  return ImageDecodeFailure::unknownFormat;
}

}  // namespace QuorvelAds
