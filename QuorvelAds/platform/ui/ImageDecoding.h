// Decoding creative images from data: PNG (libpng) and JPEG (libjpeg-turbo),
// told apart by their signatures; data of any other format is not decodable.
//
// - Complete: every pixel is decoded, and the data must run on to the
//   format's end (a PNG's IEND chunk, a JPEG's end-of-image marker), so
//   truncated data fails. A JPEG whose decoder had to make up pixels for
//   corrupt data fails too.
// - Bounded: the width and height are read from the header and checked
//   against the pixel and side limits before any pixel is decoded; a
//   progressive JPEG of more than kJPEGScanLimit scans fails, and so does a
//   JPEG whose decoding needs more than kJPEGMemoryLimit. A PNG's ancillary
//   chunks (text, colour profiles, ...) are skipped, only their check sums
//   read, since nothing here uses them. One decode takes under 96 MiB
//   besides its decoded pixels' 4 bytes each, whatever the data.
// - Headless: the pixels are checked and dropped; the image keeps its size
//   in pixels (Image.h).
// - Memory that runs out is told apart from the image: an allocation that
//   fails (a std::bad_alloc of the decoder's own, libjpeg's allocation
//   failure that its error manager reports, one of libpng's or zlib's, which
//   go through the decoder's own allocator), or the thread's module
//   thread-locals that could not be placed before a JPEG decode
//   (ModuleThreadStorage.h), gives outOfMemory: the same data may decode
//   once memory is back. The limits above are the image's own and give
//   their failures whatever memory does.
//
// Any thread; never throws. The libraries report errors by jumping back into
// the decoders' own C-style frames, never over a C++ destructor, and no
// exception passes through their code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/ui/Image.h"

namespace QuorvelAds {

enum class ImageDecodeFailure {
  unknownFormat,    // neither a PNG nor a JPEG signature
  tooManyPixels,    // width times height in the header is over the pixel limit
  sideTooLong,      // the width or the height in the header is over kImageSideLimit
  overMemoryLimit,  // decoding would take more memory than it may (kJPEGMemoryLimit)
  malformed,        // broken or truncated data, or pixels the data did not hold
  outOfMemory,      // memory ran out while decoding: not the image's fault
};

using ImageDecodeResult = std::variant<Image, ImageDecodeFailure>;

// `pixelLimit`: the most pixels of an image that is decoded (tests set a
// small one).
ImageDecodeResult decodeImage(std::span<const std::uint8_t> data, std::uint64_t pixelLimit = kImagePixelLimit) noexcept;

// Whether `width` times `height` is over `limit`, without computing the
// product (which could overflow).
constexpr bool exceedsPixelLimit(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return width != 0 && height > limit / width;
}

// Why an image of the header's `width` and `height` is not decoded, if its
// size alone rules it out.
constexpr std::optional<ImageDecodeFailure> sizeFailure(std::uint64_t width, std::uint64_t height,
                                                        std::uint64_t pixelLimit) {
  if (exceedsPixelLimit(width, height, pixelLimit)) return ImageDecodeFailure::tooManyPixels;
  if (width > kImageSideLimit || height > kImageSideLimit) return ImageDecodeFailure::sideTooLong;
  return std::nullopt;
}

}  // namespace QuorvelAds
