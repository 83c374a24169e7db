// Creative images decoded from data: PNG and JPEG decode completely and keep
// their size; truncated, foreign and oversized data does not decode, the
// pixel and side limits are checked from the header, and a JPEG that would
// need more than the decoder's memory limit does not decode. Memory that runs
// out in a decode, wherever it does, is told apart from the image.
#include "QuorvelAds/platform/ui/ImageDecoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "QuorvelAds/platform/SanitizerRuntime.h"
#include "protobuf/failing_allocator.h"
#include "support/ImageFixtures.h"

namespace QuorvelAds {
namespace {

using testing::Bytes;
using testing::JPEGColors;
using testing::jpegHeaderLength;
using testing::jpegImage;
using testing::pngHeaderOnly;
using testing::pngImage;
using testing::pngWithTextChunks;

std::string describe(const ImageDecodeResult& result) {
  if (const Image* image = std::get_if<Image>(&result)) {
    if (!image->pixelSize()) return "an image without a pixel size";
    return "decoded " + std::to_string(static_cast<int>(image->pixelSize()->width)) + "x" +
           std::to_string(static_cast<int>(image->pixelSize()->height));
  }
  switch (std::get<ImageDecodeFailure>(result)) {
    case ImageDecodeFailure::unknownFormat:
      return "unknownFormat";
    case ImageDecodeFailure::tooManyPixels:
      return "tooManyPixels";
    case ImageDecodeFailure::sideTooLong:
      return "sideTooLong";
    case ImageDecodeFailure::overMemoryLimit:
      return "overMemoryLimit";
    case ImageDecodeFailure::malformed:
      return "malformed";
    case ImageDecodeFailure::outOfMemory:
      return "outOfMemory";
  }
  return "?";
}

Bytes prefix(const Bytes& data, std::size_t length) { return Bytes(data.begin(), data.begin() + length); }

Bytes text(std::string_view body) { return Bytes(body.begin(), body.end()); }

Bytes jpegHeader(const Bytes& jpeg) { return prefix(jpeg, jpegHeaderLength(jpeg)); }

// 96 MiB of coefficients from 364 bytes of data (made once: it takes a
// while).
const Bytes& progressiveFullColour4096() {
  static const Bytes jpeg =
      jpegImage(4'096, 4'096, {.progressive = true, .fullChroma = true, .arithmeticCoding = true, .flat = true});
  return jpeg;
}

struct DecodeCase {
  std::string name;
  std::function<Bytes()> data;
  std::uint64_t pixelLimit;
  std::string expected;
};

void PrintTo(const DecodeCase& decodeCase, std::ostream* os) { *os << decodeCase.name; }

class DecodeImageTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeImageTest, Decodes) {
  const DecodeCase& decodeCase = GetParam();
  EXPECT_EQ(describe(decodeImage(decodeCase.data(), decodeCase.pixelLimit)), decodeCase.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeImageTest,
    ::testing::Values(
        DecodeCase{"PNG", [] { return pngImage(3, 2); }, kImagePixelLimit, "decoded 3x2"},
        DecodeCase{"PNG of 16 bits a sample", [] { return pngImage(5, 4, {.bitDepth = 16}); }, kImagePixelLimit,
                   "decoded 5x4"},
        DecodeCase{"interlaced PNG", [] { return pngImage(9, 7, {.interlaced = true}); }, kImagePixelLimit,
                   "decoded 9x7"},
        DecodeCase{"JPEG", [] { return jpegImage(17, 9); }, kImagePixelLimit, "decoded 17x9"},
        DecodeCase{"progressive JPEG", [] { return jpegImage(17, 9, {.progressive = true}); }, kImagePixelLimit,
                   "decoded 17x9"},
        // Each scan walks the whole image again: past the scan limit the work
        // is not done.
        DecodeCase{"JPEG of more scans than the limit", [] { return jpegImage(8, 8, {.manyScans = true}); },
                   kImagePixelLimit, "malformed"},
        DecodeCase{"HTML", [] { return text("<html><body>Not found</body></html>"); }, kImagePixelLimit,
                   "unknownFormat"},
        DecodeCase{"nothing", [] { return Bytes{}; }, kImagePixelLimit, "unknownFormat"},
        DecodeCase{"GIF", [] { return text("GIF89a\x01\x00\x01\x00\x00\x00\x00;"); }, kImagePixelLimit,
                   "unknownFormat"},
        // PNG bytes after the signature that are not a PNG.
        DecodeCase{"PNG signature, then text",
                   [] {
                     Bytes data = prefix(pngImage(1, 1), 8);
                     const Bytes rest = text("not a chunk at all, just words");
                     data.insert(data.end(), rest.begin(), rest.end());
                     return data;
                   },
                   kImagePixelLimit, "malformed"},
        // A corrupt byte in the compressed pixels of a PNG fails its check sum.
        DecodeCase{"PNG with a corrupt pixel chunk",
                   [] {
                     Bytes data = pngImage(6, 6);
                     data[data.size() - 20] ^= 0x55;
                     return data;
                   },
                   kImagePixelLimit, "malformed"},
        // With a small limit: at the limit decodes, one pixel over is refused.
        DecodeCase{"PNG at the limit", [] { return pngImage(3, 2); }, 6, "decoded 3x2"},
        DecodeCase{"PNG one pixel over the limit", [] { return pngImage(3, 2); }, 5, "tooManyPixels"},
        DecodeCase{"JPEG at the limit", [] { return jpegImage(3, 2); }, 6, "decoded 3x2"},
        DecodeCase{"JPEG one pixel over the limit", [] { return jpegImage(3, 2); }, 5, "tooManyPixels"},
        // The size is judged from the header alone: data that ends right
        // after it is refused for its size when over the limit, and fails as
        // truncated when within it.
        DecodeCase{"PNG header only, over the limit", [] { return pngHeaderOnly(3, 2); }, 5, "tooManyPixels"},
        DecodeCase{"PNG header only, within the limit", [] { return pngHeaderOnly(3, 2); }, 6, "malformed"},
        DecodeCase{"JPEG header only, over the limit",
                   [] {
                     const Bytes jpeg = jpegImage(3, 2);
                     return prefix(jpeg, jpegHeaderLength(jpeg));
                   },
                   5, "tooManyPixels"},
        DecodeCase{"JPEG header only, within the limit",
                   [] {
                     const Bytes jpeg = jpegImage(3, 2);
                     return prefix(jpeg, jpegHeaderLength(jpeg));
                   },
                   6, "malformed"},
        // The real limit, 4096 x 4096.
        DecodeCase{"PNG header of 4096x4096", [] { return pngHeaderOnly(4096, 4096); }, kImagePixelLimit,
                   "malformed"},
        DecodeCase{"PNG header of 4097x4096", [] { return pngHeaderOnly(4097, 4096); }, kImagePixelLimit,
                   "tooManyPixels"},
        DecodeCase{"PNG header of 4096x4097", [] { return pngHeaderOnly(4096, 4097); }, kImagePixelLimit,
                   "tooManyPixels"},
        // Width times height is far beyond 32 bits; the check cannot overflow.
        DecodeCase{"PNG header of the largest width and height",
                   [] { return pngHeaderOnly(0x7fffffff, 0x7fffffff); }, kImagePixelLimit, "tooManyPixels"}));

// The memory of one decode: the side limit, judged from the header alone
// like the pixel limit; libjpeg's memory limit, which a progressive image
// reaches with the coefficients it keeps for the whole image (2 bytes a
// sample); the largest images within the limits, which decode.
INSTANTIATE_TEST_SUITE_P(
    MemoryLimits, DecodeImageTest,
    ::testing::Values(
        DecodeCase{"PNG row of 16,384 pixels", [] { return pngImage(16'384, 1, {.bitDepth = 16}); }, kImagePixelLimit,
                   "decoded 16384x1"},
        DecodeCase{"PNG row of 16,385 pixels, header only", [] { return pngHeaderOnly(16'385, 1); }, kImagePixelLimit,
                   "sideTooLong"},
        DecodeCase{"PNG column of 16,385 pixels, header only", [] { return pngHeaderOnly(1, 16'385); },
                   kImagePixelLimit, "sideTooLong"},
        DecodeCase{"JPEG row of 16,385 pixels, header only", [] { return jpegHeader(jpegImage(16'385, 1)); },
                   kImagePixelLimit, "sideTooLong"},
        DecodeCase{"JPEG column of 16,385 pixels, header only", [] { return jpegHeader(jpegImage(1, 16'385)); },
                   kImagePixelLimit, "sideTooLong"},
        // At both the side and the pixel limit.
        DecodeCase{"JPEG of 16,384 x 1,024 in four colours",
                   [] { return jpegImage(16'384, 1'024, {.colors = JPEGColors::cmyk, .flat = true}); },
                   kImagePixelLimit, "decoded 16384x1024"},
        // 48 MiB of coefficients: half-resolution colour, as photographs are.
        DecodeCase{"progressive JPEG of 4096 x 4096",
                   [] { return jpegImage(4'096, 4'096, {.progressive = true, .flat = true}); }, kImagePixelLimit,
                   "decoded 4096x4096"},
        DecodeCase{"progressive arithmetic-coded JPEG of 4096 x 4096 in full-resolution colour",
                   [] { return progressiveFullColour4096(); }, kImagePixelLimit, "overMemoryLimit"},
        // The memory is set aside before the first scan is read: the header
        // alone is refused for it too, not as truncated.
        DecodeCase{"the same, header only", [] { return jpegHeader(progressiveFullColour4096()); }, kImagePixelLimit,
                   "overMemoryLimit"},
        // Text chunks are skipped, not kept: the image still decodes, and
        // a broken check sum in one is still ignored.
        DecodeCase{"PNG with text chunks inflating to 1 MB each", [] { return pngWithTextChunks(3, 1'000'000); },
                   kImagePixelLimit, "decoded 1x1"},
        DecodeCase{"PNG with a text chunk whose check sum is wrong",
                   [] {
                     Bytes data = pngWithTextChunks(1, 100);
                     // The last byte of the text chunk's check sum: after
                     // the signature, the header chunk and the text chunk.
                     const std::size_t textChunkEnd = 8 + 25 + (data.size() - pngImage(1, 1).size());
                     data[textChunkEnd - 1] ^= 0x01;
                     return data;
                   },
                   kImagePixelLimit, "decoded 1x1"}));

TEST(DecodeImageTest, TruncatedDataNeverDecodes) {
  for (const auto& [format, data] : {std::pair{"PNG", pngImage(4, 3)}, std::pair{"interlaced PNG",
                                     pngImage(4, 3, {.interlaced = true})}, std::pair{"JPEG", jpegImage(4, 3)},
                                     std::pair{"progressive JPEG", jpegImage(4, 3, {.progressive = true})}}) {
    ASSERT_EQ(describe(decodeImage(data)), "decoded 4x3") << format;
    for (std::size_t length = 0; length < data.size(); ++length) {
      EXPECT_FALSE(std::holds_alternative<Image>(decodeImage(prefix(data, length))))
          << format << " cut to " << length << " of " << data.size() << " bytes";
    }
  }
}

TEST(DecodeImageTest, JPEGWhoseScanEndsEarlyDoesNotDecode) {
  // The scan data cut short and the end-of-image marker right after it: the
  // decoder would fill the missing blocks in on its own.
  const Bytes jpeg = jpegImage(64, 64);
  Bytes cut = prefix(jpeg, jpegHeaderLength(jpeg) + 40);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  EXPECT_EQ(describe(decodeImage(cut)), "malformed");
}

// Every allocation of a decode failed in turn, that one alone and every one
// from it on: the decoders' own (operator new) and, but under a sanitizer,
// the libraries' (libjpeg's memory manager, libpng's and zlib's, through
// malloc). The decode gives outOfMemory, never a failure of the image's,
// or the image when the failure cost it nothing (an allocation libpng can do
// without); with memory back, the same data decodes.
TEST(DecodeImageTest, MemoryThatRunsOutIsNotTakenForTheImage) {
  // The allocations of the decoders' own: the JPEG decoder's state and row,
  // the PNG decoder's row.
  constexpr long kOwnAllocations = 2;
#ifdef QUORVEL_SANITIZER_RUNTIME
  constexpr bool kLibrariesFail = false;
#else
  constexpr bool kLibrariesFail = true;
#endif
  for (const auto& formatAndData :
       {std::pair{"PNG", pngImage(4, 3)},
        std::pair{"interlaced PNG of 16 bits", pngImage(4, 3, {.bitDepth = 16, .interlaced = true})},
        std::pair{"JPEG", jpegImage(4, 3)}, std::pair{"progressive JPEG", jpegImage(4, 3, {.progressive = true})}}) {
    // Named, not bound: a lambda below uses it.
    const char* const format = formatAndData.first;
    const Bytes& data = formatAndData.second;
    for (const testing::AllocationFailure mode :
         {testing::AllocationFailure::once, testing::AllocationFailure::fromThenOn}) {
      SCOPED_TRACE(std::string(format) + (mode == testing::AllocationFailure::once ? ", once" : ", from then on"));
      long outOfMemory = 0;
      const long runs = testing::sweepAllocationFailures(1000, [&](long n) {
        SCOPED_TRACE(n);
        std::string decoded;
        bool failureCame = false;
        {
          const testing::CAllocationsFailToo libraries;
          testing::armAllocationFailure(mode, n);
          const ImageDecodeResult result = decodeImage(data);
          failureCame = testing::disarmAllocationFailure();
          decoded = describe(result);
        }
        if (decoded == "outOfMemory") ++outOfMemory;
        if (failureCame) {
          EXPECT_TRUE(decoded == "outOfMemory" || decoded == "decoded 4x3") << decoded;
        } else {
          EXPECT_EQ(decoded, "decoded 4x3");
        }
        EXPECT_EQ(describe(decodeImage(data)), "decoded 4x3");
        return failureCame;
      });
      EXPECT_GT(runs, 0);
      EXPECT_NE(runs, -1);
      EXPECT_GT(outOfMemory, 0);
      // The libraries' allocations failed too.
      if (kLibrariesFail) {
        EXPECT_GT(runs, kOwnAllocations);
      }
    }
  }
}

TEST(DecodeImageTest, PixelLimitComparesWithoutOverflow) {
  EXPECT_FALSE(exceedsPixelLimit(4096, 4096, kImagePixelLimit));
  EXPECT_TRUE(exceedsPixelLimit(4097, 4096, kImagePixelLimit));
  EXPECT_TRUE(exceedsPixelLimit(1ULL << 32, 1ULL << 32, kImagePixelLimit));  // the product wraps to 0
  EXPECT_TRUE(exceedsPixelLimit(UINT64_MAX, 2, UINT64_MAX));
  EXPECT_FALSE(exceedsPixelLimit(0, UINT64_MAX, 0));
}

}  // namespace
}  // namespace QuorvelAds
