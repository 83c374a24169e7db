#include "QuorvelAds/platform/ui/PNGDecoder.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace QuorvelAds {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// What libpng reads from: the data and how far it has read. Plain data, like
// everything the jumping steps below touch.
struct PNGSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

// libpng's read callback. Data that ends before libpng is done is an error:
// png_error jumps back to the step in progress.
void readFromSource(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) png_error(png, "truncated data");
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

// What a decode's allocations note: whether one failed. libpng's, and
// zlib's through libpng, all come here.
struct PNGMemory {
  bool allocationFailed;
};

png_voidp allocate(png_structp png, png_alloc_size_t size) {
  void* block = std::malloc(size);
  // The library reports the failure as an error (or skips an ancillary
  // chunk): the note tells it from the data's.
  if (block == nullptr) static_cast<PNGMemory*>(png_get_mem_ptr(png))->allocationFailed = true;
  return block;
}

void release(png_structp /*png*/, png_voidp block) { std::free(block); }

// libpng's error callback: back to the step in progress, without the
// library's own message on stderr.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

// Warnings (an ancillary chunk dropped, ...) leave the pixels whole.
void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The steps that call libpng. Each sets its own jump point first, so an
// error comes back to its frame, whose locals are all trivially destructible,
// and the step reports failure; nothing of C++ with a destructor lies between
// a jump and its target.

bool readHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The pixel and side limits decide about the size, not libpng's own width
  // and height limits.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Every chunk but the header, palette, transparency, pixels and end is
  // skipped (its check sum still checked) instead of being kept: libpng
  // would keep up to a thousand text chunks, each inflated up to 8 MB, and
  // nothing here uses them.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  return true;
}

// Rows of at most 8 bits a sample, so a row takes at most four bytes a
// pixel. Gives the bytes of one row and the number of passes.
bool prepareRows(png_structp png, png_infop info, std::size_t* rowBytes, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_strip_16(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Every row of every pass into the one `row`, then the chunks up to IEND.
bool readRows(png_structp png, png_bytep row, png_uint_32 height, int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row, nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

// Owns libpng's read structures, whose memory comes from `memory`'s
// allocator.
class PNGReader {
 public:
  explicit PNGReader(PNGMemory& memory)
      : png_(png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning, &memory, allocate,
                                      release)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PNGReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PNGReader(const PNGReader&) = delete;
  PNGReader& operator=(const PNGReader&) = delete;

  bool isValid() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool hasPNGSignature(std::span<const std::uint8_t> data) {
  return data.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), data.begin());
}

ImageDecodeResult decodePNG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit) {
  PNGMemory memory{false};
  // A step that failed: for want of memory when an allocation failed on
  // the way, whatever libpng made of it.
  const auto failure = [&memory] {
    return memory.allocationFailed ? ImageDecodeFailure::outOfMemory : ImageDecodeFailure::malformed;
  };
  PNGReader reader(memory);
  if (!reader.isValid()) return failure();
  PNGSource source{data.data(), data.size(), 0};
  png_set_read_fn(reader.png(), &source, readFromSource);

  if (!readHeader(reader.png(), reader.info())) return failure();
  const png_uint_32 width = png_get_image_width(reader.png(), reader.info());
  const png_uint_32 height = png_get_image_height(reader.png(), reader.info());
  if (const std::optional<ImageDecodeFailure> tooLarge = sizeFailure(width, height, pixelLimit)) return *tooLarge;

  std::size_t rowBytes = 0;
  int passes = 0;
  if (!prepareRows(reader.png(), reader.info(), &rowBytes, &passes)) return failure();
  const auto row = std::make_unique_for_overwrite<png_byte[]>(rowBytes);
  if (!readRows(reader.png(), row.get(), height, passes)) return failure();
  return Image(Size{static_cast<double>(width), static_cast<double>(height)});
}

}  // namespace QuorvelAds
