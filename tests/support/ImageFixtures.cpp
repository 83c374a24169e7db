/*
 * Builds PNG and JPEG test images in memory with libpng, libjpeg and zlib. PNG output goes through
 * a write callback that appends to a Bytes vector. pngHeaderOnly reuses the same writer and stops
 * before the pixels; pngWithTextChunks splices hand-built zTXt chunks between a 1 x 1 image's
 * header chunk and the rest of it. JPEG output goes to a libjpeg memory buffer that is copied out
 * and freed, and the many-scans mode supplies its own progressive scan script. jpegHeaderLength
 * then finds where the first scan's data starts in such bytes.
 */
#include "support/ImageFixtures.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace QuorvelAds::testing {
namespace {

// libpng's write callback appends each block to the Bytes vector that writePNG registers as the io
// pointer.
void appendToBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output goes to memory, so a flush has nothing to do.
void flushNothing(png_structp /*png*/) {}

// Writes `width` by `height` RGBA with `options`; `withPixels` false stops
// at the pixel data.
Bytes writePNG(std::uint32_t width, std::uint32_t height, PNGOptions options, bool withPixels) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Raises libpng's width and height limits to the PNG maximum of 2^31 - 1 so that large test
  // dimensions are accepted.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &out, appendToBytes, flushNothing);
  png_set_IHDR(png, info, width, height, options.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (withPixels) {
    // Returns 7 for Adam7 and 1 otherwise; with interlace handling on, libpng takes every full row
    // once per pass and keeps the pixels each pass needs.
    const int passes = png_set_interlace_handling(png);
    const std::size_t sampleBytes = options.bitDepth / 8;
    // Four RGBA samples per pixel, each one or two bytes wide: width 3 at depth 16 gives 3 × 4 × 2
    // = 24 bytes a row.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 4 * sampleBytes);
    for (int pass = 0; pass < passes; ++pass) {
      for (std::uint32_t y = 0; y < height; ++y) {
        // The byte cast makes the gradient wrap modulo 256, and each pass produces the same rows.
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>(i * 7 + y * 13);
        png_write_row(png, row.data());
      }
    }
    png_write_end(png, nullptr);
  } else {
    // The length and type of an IDAT chunk of 32 bytes, and no more.
    out.insert(out.end(), {0, 0, 0, 32, 'I', 'D', 'A', 'T'});
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

// Every AC coefficient of one grey component first sent at 2^-10 and then
// refined one bit a scan.
std::vector<jpeg_scan_info> manyScansScript() {
  std::vector<jpeg_scan_info> scans;
  // The first scan holds only the DC coefficient (Ss = Se = 0) at full precision.
  scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  constexpr int kLowestBit = 10;
  for (int k = 1; k < DCTSIZE2; ++k) {
    // Each of the 63 AC coefficients gets a first scan at point transform 10, then ten refinement
    // scans down to bit 0, so the script has 1 + 63 × 11 = 694 scans.
    scans.push_back({1, {0, 0, 0, 0}, k, k, 0, kLowestBit});
    for (int bit = kLowestBit; bit > 0; --bit) scans.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
  }
  return scans;
}

}  // namespace

Bytes pngImage(std::uint32_t width, std::uint32_t height, PNGOptions options) {
  return writePNG(width, height, options, true);
}

Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) { return writePNG(width, height, {}, false); }

Bytes pngWithTextChunks(std::uint32_t chunks, std::size_t textBytes) {
  // Type and data of one zTXt chunk: keyword, its end, the compression
  // method (0) and the compressed text.
  constexpr std::string_view kTypeAndHead("zTXtComment\0\0", 13);
  Bytes typeAndData(kTypeAndHead.begin(), kTypeAndHead.end());
  const Bytes text(textBytes, 'a');
  // compressBound gives room for the worst case; compress2 sets compressedLength to the bytes it
  // actually used.
  uLongf compressedLength = compressBound(static_cast<uLong>(text.size()));
  Bytes compressed(compressedLength);
  compress2(compressed.data(), &compressedLength, text.data(), static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
  typeAndData.insert(typeAndData.end(), compressed.begin(), compressed.begin() + static_cast<long>(compressedLength));
  const auto bigEndian = [](std::uint32_t value) {
    return Bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  };
  // A PNG chunk's length counts only its data, so the 4 type bytes are subtracted; the CRC that
  // follows covers type and data.
  Bytes chunk = bigEndian(static_cast<std::uint32_t>(typeAndData.size() - 4));
  chunk.insert(chunk.end(), typeAndData.begin(), typeAndData.end());
  const Bytes crc = bigEndian(static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), typeAndData.data(), static_cast<uInt>(typeAndData.size()))));
  chunk.insert(chunk.end(), crc.begin(), crc.end());

  // After the signature (8 bytes) and the header chunk (25 bytes).
  const Bytes image = pngImage(1, 1);
  constexpr std::size_t kAfterHeader = 8 + 25;
  Bytes out(image.begin(), image.begin() + kAfterHeader);
  out.reserve(image.size() + chunks * chunk.size());
  for (std::uint32_t i = 0; i < chunks; ++i) out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), image.begin() + kAfterHeader, image.end());
  return out;
}

Bytes jpegImage(std::uint32_t width, std::uint32_t height, JPEGOptions options) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  if (options.manyScans) {
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
  } else if (options.colors == JPEGColors::cmyk) {
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
  } else {
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
  }
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (options.fullChroma) {
    // A sampling factor of 1 for every component turns off the default chroma subsampling.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  info.arith_code = options.arithmeticCoding ? TRUE : FALSE;
  std::vector<jpeg_scan_info> script = options.manyScans ? manyScansScript() : std::vector<jpeg_scan_info>{};
  // scanCount trims the many-scans script from its end; with manyScans off the script is empty and
  // the condition never holds.
  if (options.scanCount != 0 && options.scanCount < script.size()) script.resize(options.scanCount);
  if (options.manyScans) {
    // libjpeg reads scan_info while compressing, so script must live until jpeg_finish_compress,
    // which it does as a local of this function.
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
  } else if (options.progressive) {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.input_components));
  while (info.next_scanline < height) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Flat images use the single value 128; otherwise the sample wraps modulo 256.
      row[i] = static_cast<JSAMPLE>(options.flat ? 128 : i * 5 + info.next_scanline * 11);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocated the buffer with malloc, so it is copied out and then released with
  // free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::size_t jpegHeaderLength(const Bytes& jpeg) {
  // The start-of-scan marker and its segment, whose length follows it.
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    // The search starts after the two-byte start-of-image marker. The SOS length counts its own
    // two bytes but not the marker's, so a marker at 600 with length 12 gives 600 + 2 + 12 = 614.
    // Without such a marker the whole size is returned.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return jpeg.size();
}

}  // namespace QuorvelAds::testing
