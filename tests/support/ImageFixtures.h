// Small PNG and JPEG images made on the spot, for the tests of image
// decoding and of native ads. Made with the libraries' own encoders, whose
// default error handling stops the program (the parameters here are always
// valid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuorvelAds::testing {

using Bytes = std::vector<std::uint8_t>;

struct PNGOptions {
  int bitDepth = 8;  // 8 or 16
  bool interlaced = false;
};

// An RGBA image with a gradient.
Bytes pngImage(std::uint32_t width, std::uint32_t height, PNGOptions options = {});
// The header of such an image (its signature and every chunk before the
// pixels), then the start of a pixel chunk whose data is missing.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height);
// A 1 x 1 image with `chunks` compressed text chunks before its pixels, each
// of which inflates to `textBytes` bytes (from about a thousandth of that).
Bytes pngWithTextChunks(std::uint32_t chunks, std::size_t textBytes);

enum class JPEGColors { rgb, cmyk };

struct JPEGOptions {
  bool progressive = false;
  // A grey progressive image sent in this many scans or more: every AC
  // coefficient refined bit by bit (over 600 scans).
  bool manyScans = false;
  // With manyScans, only the first this many scans of them (0: all), which
  // still make a whole image: each scan walks every block of it again, so
  // with arithmetic coding a large flat image takes a few kilobytes and
  // seconds of decoding.
  std::size_t scanCount = 0;
  JPEGColors colors = JPEGColors::rgb;
  // Colour components at the full resolution rather than half of it.
  bool fullChroma = false;
  bool arithmeticCoding = false;
  // One colour all over instead of the gradient: a large image in few bytes.
  bool flat = false;
};

// An RGB or CMYK (grey with manyScans) image with a gradient.
Bytes jpegImage(std::uint32_t width, std::uint32_t height, JPEGOptions options = {});
// The number of bytes of `jpeg` up to the first scan's data: its header.
std::size_t jpegHeaderLength(const Bytes& jpeg);

}  // namespace QuorvelAds::testing
