// The peak memory of decoding creative images of the most demanding shapes a
// hostile or careless creative can send (each within kImageByteLimit),
// through decodeImage. Every block counts, libpng's and libjpeg's included:
// the counting allocator also replaces malloc here. Each benchmark reports:
//   peak_MiB  the most heap this thread held during one decode, above what
//             it held before (the image data is made beforehand). The
//             decoder keeps one row of pixels at a time, never the image, so
//             this is all it takes besides the decoded pixels' 4 bytes each.
//   decoded   1 when the image decoded, 0 when it was refused
//   data_KiB  the size of the image data
// The program exits with status 1 when any case reaches kPeakLimit, so the
// one-iteration run of CI guards the bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/ui/ImageDecoding.h"
#include "counting_allocator.h"
#include "support/ImageFixtures.h"

namespace QuorvelAds::bench {
namespace {

using testing::Bytes;
using testing::JPEGColors;

constexpr std::int64_t kPeakLimit = 96 * static_cast<std::int64_t>(kMebibyte);

bool limitReached = false;

struct Shape {
  const char* name;
  std::function<Bytes()> build;
};

// One colour all over: a large image in few bytes.
constexpr testing::JPEGOptions kProgressiveCMYK{.progressive = true, .colors = JPEGColors::cmyk, .flat = true};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      // One row of 16,777,216 pixels of 16 bits a sample.
      {"png/one_row_16bit", [] { return testing::pngImage(16'777'216, 1, {.bitDepth = 16}); }},
      // The widest and the tallest images within the limits, 16 bits a sample.
      {"png/widest_16bit", [] { return testing::pngImage(16'384, 1'024, {.bitDepth = 16}); }},
      {"png/tallest_16bit", [] { return testing::pngImage(1'024, 16'384, {.bitDepth = 16}); }},
      {"png/interlaced_16bit", [] { return testing::pngImage(4'096, 4'096, {.bitDepth = 16, .interlaced = true}); }},
      // Text chunks before the pixels, each inflating to 7.9 MB (libpng
      // would keep up to a thousand of them).
      {"png/text_chunks", [] { return testing::pngWithTextChunks(16, 7'900'000); }},
      // A progressive image keeps every coefficient until its last scan:
      // 2 bytes a sample of each of four colours.
      {"jpeg/progressive_cmyk", [] { return testing::jpegImage(4'096, 4'096, kProgressiveCMYK); }},
      {"jpeg/progressive_arithmetic",
       [] {
         return testing::jpegImage(4'096, 4'096,
                                   {.progressive = true, .fullChroma = true, .arithmeticCoding = true, .flat = true});
       }},
      // The largest square progressive image of four colours within the
      // memory limit (2,896 pixels a side is not): it decodes.
      {"jpeg/progressive_cmyk_within_limit", [] { return testing::jpegImage(2'880, 2'880, kProgressiveCMYK); }},
      // The largest progressive image of half-resolution colour, which is
      // what photographs are: it decodes.
      {"jpeg/progressive_4096", [] { return testing::jpegImage(4'096, 4'096, {.progressive = true}); }},
      {"jpeg/baseline_4096", [] { return testing::jpegImage(4'096, 4'096); }},
      {"jpeg/baseline_widest_cmyk",
       [] { return testing::jpegImage(16'384, 1'024, {.colors = JPEGColors::cmyk, .flat = true}); }},
  };
  return all;
}

double mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kMebibyte); }

void registerShape(const Shape& shape) {
  // Made on first use, so that a filtered run makes only what it decodes.
  auto data = std::make_shared<std::optional<Bytes>>();
  benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
      (std::string("decode_image/") + shape.name).c_str(), [shape, data](benchmark::State& state) {
        if (!*data) {
          *data = shape.build();
          if ((*data)->size() > kImageByteLimit) {
            std::fprintf(stderr, "%s: %zu bytes, past the limit\n", shape.name, (*data)->size());
            std::exit(1);
          }
        }
        std::int64_t peak = 0;
        bool decoded = false;
        for (auto _ : state) {
          const std::int64_t before = liveBytes();
          resetPeak();
          {
            const ImageDecodeResult result = decodeImage(**data);
            decoded = std::holds_alternative<Image>(result);
            benchmark::DoNotOptimize(result);
          }
          peak = std::max(peak, peakLiveBytes() - before);
        }
        state.counters["peak_MiB"] = mebibytes(peak);
        state.counters["decoded"] = decoded ? 1 : 0;
        state.counters["data_KiB"] = static_cast<double>((*data)->size()) / 1024.0;
        // Reported on stderr rather than as a skipped benchmark, so that
        // the figures still show.
        if (peak >= kPeakLimit) {
          limitReached = true;
          std::fprintf(stderr, "%s: peak %.1f MiB, past 96 MiB\n", shape.name, mebibytes(peak));
        }
      });
  registered->Unit(benchmark::kMillisecond);
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  for (const auto& shape : QuorvelAds::bench::shapes()) QuorvelAds::bench::registerShape(shape);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return QuorvelAds::bench::limitReached ? 1 : 0;
}
