// The JPEG half of decodeImage (ImageDecoding.h), with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>

#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

bool hasJPEGSignature(std::span<const std::uint8_t> data);

// Throws std::bad_alloc when one of its own allocations fails (the library's
// give outOfMemory). `data` starts with the JPEG start-of-image marker.
ImageDecodeResult decodeJPEG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit);

}  // namespace QuorvelAds
