// The PNG half of decodeImage (ImageDecoding.h), with libpng.
#pragma once

#include <cstdint>
#include <span>

#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

bool hasPNGSignature(std::span<const std::uint8_t> data);

// Throws std::bad_alloc when one of its own allocations fails (the library's
// give outOfMemory). `data` starts with the PNG signature.
ImageDecodeResult decodePNG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit);

}  // namespace QuorvelAds
