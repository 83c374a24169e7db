// Reading property lists as an app's Info.plist may hold them: a dictionary
// of 100,000 keys in XML and binary form (the time of one read), and XML
// documents of the shapes that take the most memory for their bytes, each
// as large as the SDK reads (kPropertyListFileByteLimit). Each benchmark
// reports:
//   file_MiB       the document's size
//   peak_MiB       the most heap this thread held during one read, above
//                  what it held before (the document itself is made
//                  beforehand)
//   peak_per_byte  peak_MiB over file_MiB
// The program exits with status 1 when a read gives no dictionary or array,
// or a shape's peak reaches kPeakLimit, so a one-iteration run guards both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/PropertyList.h"
#include "counting_allocator.h"

namespace QuorvelAds::bench {
namespace {

// What InputLimits.h states for a file at the limit: 17 bytes a byte.
constexpr std::int64_t kPeakLimit = 17 * static_cast<std::int64_t>(kPropertyListFileByteLimit);
constexpr int kKeys = 100'000;

bool failed = false;

// "k000000" to "k099999": keys of the length an app's generated settings take.
std::string keyName(int i) {
  const std::string digits = std::to_string(i);
  return "k" + std::string(6 - std::min<std::size_t>(digits.size(), 6), '0') + digits;
}

std::string xmlDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

std::string xmlDictionary(int keys) {
  std::string body = "<dict>\n";
  for (int i = 0; i < keys; ++i) {
    body += "\t<key>" + keyName(i) + "</key><true/>\n";
  }
  return xmlDocument(body + "</dict>");
}

std::string bigEndian(std::uint64_t value, int width) {
  std::string bytes;
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

std::string asciiObject(const std::string& text) {
  return static_cast<char>(0x50 | text.size()) + text;  // shorter than 15
}

// The same dictionary as a writer lays it out: the dictionary, its keys,
// then the one true that every key holds; references and offsets of four
// bytes.
std::string binaryDictionary(int keys) {
  constexpr int kWidth = 4;
  std::vector<std::string> objects;
  std::string dictionary = "\xDF\x12" + bigEndian(static_cast<std::uint64_t>(keys), 4);
  for (int i = 0; i < keys; ++i) dictionary += bigEndian(static_cast<std::uint64_t>(1 + i), kWidth);
  for (int i = 0; i < keys; ++i) dictionary += bigEndian(static_cast<std::uint64_t>(1 + keys), kWidth);
  objects.push_back(dictionary);
  for (int i = 0; i < keys; ++i) objects.push_back(asciiObject(keyName(i)));
  objects.push_back("\x09");
  std::string bytes = "bplist00";
  std::string offsets;
  for (const std::string& object : objects) {
    offsets += bigEndian(bytes.size(), kWidth);
    bytes += object;
  }
  const std::uint64_t table = bytes.size();
  bytes += offsets + std::string(6, '\0') + static_cast<char>(kWidth) + static_cast<char>(kWidth);
  return bytes + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

// `item` repeated inside `open` and `close` to fill the file limit.
std::string filledXML(const std::string& open, const std::string& item, const std::string& close) {
  const std::size_t frame = xmlDocument(open + close).size();
  std::string body = open;
  body.reserve(kPropertyListFileByteLimit);
  while (frame + body.size() - open.size() + item.size() <= kPropertyListFileByteLimit) body += item;
  return xmlDocument(body + close);
}

struct Document {
  const char* name;
  std::function<std::string()> build;
  bool guardsPeak;
};

const std::vector<Document>& documents() {
  static const std::vector<Document> cases = {
      {"read/xml_100000_keys", [] { return xmlDictionary(kKeys); }, false},
      {"read/binary_100000_keys", [] { return binaryDictionary(kKeys); }, false},
      // The values with the fewest bytes each.
      {"xml_memory/booleans", [] { return filledXML("<array>", "<true/>", "</array>"); }, true},
      {"xml_memory/empty_dictionaries", [] { return filledXML("<array>", "<dict/>", "</array>"); }, true},
      {"xml_memory/empty_strings", [] { return filledXML("<array>", "<string/>", "</array>"); }, true},
      // Keys of one character, each with the shortest value.
      {"xml_memory/short_keys",
       [] {
         std::string body = "<dict>";
         for (int i = 0; body.size() + 32 < kPropertyListFileByteLimit; ++i) {
           body += "<key>" + std::to_string(i) + "</key><true/>";
         }
         return xmlDocument(body + "</dict>");
       },
       true},
  };
  return cases;
}

void registerCase(const Document& document) {
  const std::string bytes = document.build();
  const bool guardsPeak = document.guardsPeak;
  benchmark::internal::Benchmark* registered =
      benchmark::RegisterBenchmark(document.name, [bytes, guardsPeak](benchmark::State& state) {
        std::int64_t peak = 0;
        bool read = false;
        for (auto _ : state) {
          const std::int64_t before = liveBytes();
          resetPeak();
          {
            std::optional<PlistValue> root =
                parsePropertyList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            read = root && (root->asDictionary() != nullptr || root->asArray() != nullptr);
            benchmark::DoNotOptimize(root);
          }
          peak = std::max(peak, peakLiveBytes() - before);
        }
        const double fileMiB = static_cast<double>(bytes.size()) / static_cast<double>(kMebibyte);
        const double peakMiB = static_cast<double>(peak) / static_cast<double>(kMebibyte);
        state.counters["file_MiB"] = fileMiB;
        state.counters["peak_MiB"] = peakMiB;
        state.counters["peak_per_byte"] = peakMiB / fileMiB;
        if (!read) {
          failed = true;
          state.SkipWithError("the document was not read");
        } else if (guardsPeak && peak >= kPeakLimit) {
          failed = true;
          state.SkipWithError("peak memory past 17 bytes a byte of the limit");
        }
      });
  registered->Unit(benchmark::kMillisecond);
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  for (const auto& document : QuorvelAds::bench::documents()) QuorvelAds::bench::registerCase(document);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return QuorvelAds::bench::failed ? 1 : 0;
}
