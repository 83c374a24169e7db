// The PNG half of decodeImage (ImageDecoding.h), with libpng.
#pragma once

#include <cstdint>
#include <span>

#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

bool hasPNGSignature(std::span<const std::uint8_t> data);

// `data` starts with the PNG signature.
ImageDecodeResult decodePNG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit);

}  // namespace QuorvelAds
