#include "QuorvelAds/platform/ui/JPEGDecoder.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include <jpeglib.h>
// After jpeglib.h: the message codes and ERREXIT.
#include <jerror.h>

#include "QuorvelAds/platform/ModuleThreadStorage.h"

namespace QuorvelAds {
namespace {

// libjpeg's state for one decode, with the jump point of the step in
// progress. Plain data, like everything the jumping steps below touch.
struct JPEGDecoding {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf failure;
  // A warning said that the decoder made up pixels the data did not hold.
  bool pixelsMadeUp;
};

JPEGDecoding& decodingOf(j_common_ptr info) { return *static_cast<JPEGDecoding*>(info->client_data); }

// libjpeg's error callback: back to the step in progress.
[[noreturn]] void jumpOnError(j_common_ptr info) { std::longjmp(decodingOf(info).failure, 1); }

// Warnings after which the decoder has filled in pixels of its own.
bool meansPixelsMadeUp(int messageCode) {
  switch (messageCode) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
      return true;
    default:
      return false;
  }
}

// Why a step failed, from the error libjpeg last reported: an allocation of
// its own that the system refused (its memory manager's JERR_OUT_OF_MEMORY,
// at any step: the decompressor's creation and the header's reading
// allocate too); whole-image arrays past the memory limit, which this
// libjpeg, without a backing store to spill to, refuses as
// JERR_NO_BACKING_STORE (the image's own demand, whatever memory is free);
// or anything else the data did.
ImageDecodeFailure failureOf(const JPEGDecoding& decoding) {
  switch (decoding.info.err->msg_code) {
    case JERR_OUT_OF_MEMORY:
      return ImageDecodeFailure::outOfMemory;
    case JERR_NO_BACKING_STORE:
      return ImageDecodeFailure::overMemoryLimit;
    default:
      return ImageDecodeFailure::malformed;
  }
}

// libjpeg's message callback: notes warnings that spoil the pixels; nothing
// goes to stderr.
void noteMessage(j_common_ptr info, int level) {
  if (level < 0 && meansPixelsMadeUp(info->err->msg_code)) decodingOf(info).pixelsMadeUp = true;
}

// Called as the decoder goes: a progressive image of too many scans fails.
void limitScans(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->progressive_mode && decompress->input_scan_number > kJPEGScanLimit) {
    ERREXIT(decompress, JERR_NOTIMPL);
  }
}

// The memory source asks for more data only when it has run out: the data
// ended early. (Its own would invent an end-of-image marker.)
boolean failAtEndOfData(j_decompress_ptr info) {
  ERREXIT(info, JERR_INPUT_EOF);
  return FALSE;
}

// The steps that call libjpeg. Each sets the jump point first, so an error
// comes back to its frame, whose locals are all trivially destructible, and
// the step reports failure; nothing of C++ with a destructor lies between a
// jump and its target.

bool createDecompressor(JPEGDecoding& decoding) {
  if (setjmp(decoding.failure)) return false;
  jpeg_create_decompress(&decoding.info);
  // The memory manager keeps whole-image coefficient arrays in memory only
  // while everything it has allocated stays within this; otherwise it asks
  // for a backing store, which this libjpeg has none of, and fails. (This
  // also replaces what the JPEGMEM environment variable would have set.)
  decoding.info.mem->max_memory_to_use = static_cast<long>(kJPEGMemoryLimit);
  return true;
}

// Reads the markers up to the first scan and works out the output rows.
bool readHeader(JPEGDecoding& decoding, const std::uint8_t* data, std::size_t size) {
  if (setjmp(decoding.failure)) return false;
  jpeg_mem_src(&decoding.info, data, static_cast<unsigned long>(size));
  decoding.info.src->fill_input_buffer = failAtEndOfData;
  jpeg_read_header(&decoding.info, TRUE);
  jpeg_calc_output_dimensions(&decoding.info);
  return true;
}

// Every row into the one `row`, then the data up to the end-of-image marker.
// The memory for the whole image is set aside at the start.
bool readRows(JPEGDecoding& decoding, JSAMPLE* row) {
  if (setjmp(decoding.failure)) return false;
  jpeg_start_decompress(&decoding.info);
  JSAMPROW rows[1] = {row};
  while (decoding.info.output_scanline < decoding.info.output_height) jpeg_read_scanlines(&decoding.info, rows, 1);
  jpeg_finish_decompress(&decoding.info);
  return true;
}

// Owns the decoding state; destroying the decompressor never fails.
class JPEGReader {
 public:
  JPEGReader() : decoding_(new JPEGDecoding()) {
    JPEGDecoding& decoding = *decoding_;
    decoding.info.err = jpeg_std_error(&decoding.errors);
    decoding.errors.error_exit = jumpOnError;
    decoding.errors.emit_message = noteMessage;
    decoding.progress.progress_monitor = limitScans;
    decoding.info.client_data = &decoding;
  }
  ~JPEGReader() { jpeg_destroy_decompress(&decoding_->info); }
  JPEGReader(const JPEGReader&) = delete;
  JPEGReader& operator=(const JPEGReader&) = delete;

  JPEGDecoding& decoding() { return *decoding_; }

 private:
  // Zero-initialised, so that destroying a decompressor whose creation
  // failed half-way is safe.
  const std::unique_ptr<JPEGDecoding> decoding_;
};

}  // namespace

bool hasJPEGSignature(std::span<const std::uint8_t> data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

ImageDecodeResult decodeJPEG(std::span<const std::uint8_t> data, std::uint64_t pixelLimit) {
  // libjpeg has thread-locals of its own, which the C library allocates on a
  // thread's first decode when the SDK was loaded by dlopen, and ends the
  // process when that fails: a thread whose loop began without memory for
  // them places them before its first decode, or the decode runs out.
  if (!placeModuleThreadStorage()) return ImageDecodeFailure::outOfMemory;
  JPEGReader reader;
  JPEGDecoding& decoding = reader.decoding();
  if (!createDecompressor(decoding)) return failureOf(decoding);
  // jpeg_create_decompress keeps the error manager and client data and
  // clears the rest: the progress monitor comes after it.
  decoding.info.progress = &decoding.progress;

  if (!readHeader(decoding, data.data(), data.size())) return failureOf(decoding);
  const JDIMENSION width = decoding.info.image_width;
  const JDIMENSION height = decoding.info.image_height;
  if (const std::optional<ImageDecodeFailure> failure = sizeFailure(width, height, pixelLimit)) return *failure;

  const std::size_t rowSamples = static_cast<std::size_t>(decoding.info.output_width) *
                                 static_cast<std::size_t>(decoding.info.output_components);
  const auto row = std::make_unique_for_overwrite<JSAMPLE[]>(rowSamples);
  if (!readRows(decoding, row.get())) return failureOf(decoding);
  if (decoding.pixelsMadeUp) return ImageDecodeFailure::malformed;
  return Image(Size{static_cast<double>(width), static_cast<double>(height)});
}

}  // namespace QuorvelAds
