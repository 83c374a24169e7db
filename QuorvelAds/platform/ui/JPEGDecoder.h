// The JPEG half of decodeImage (ImageDecoding.h), with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>

#include "QuorvelAds/platform/ui/ImageDecoding.h"

namespace QuorvelAds {

bool hasJPEGSignature(std::span<const std::uint8_t> data);

// `data` starts with the JPEG start-of-image marker.
ImageDecodeResult decodeJPEG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit);

}  // namespace QuorvelAds
