// The peak memory of decoding crafted messages from the ad server, each as
// long as the SDK accepts (kMessageByteLimit), through the bid-payload road
// (base64, unscrambling, decoding with TolvarClient::decodeOptions()). Each
// benchmark reports:
//   peak_MiB  the most heap this thread held during one read, above what it
//             held before (the payload text itself is made beforehand)
//   decoded   1 when the message decoded, 0 when the memory budget stopped it
// The program exits with status 1 when any case reaches kPeakLimit, so the
// one-iteration run of CI guards the bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/BidPayload.h"
#include "QuorvelAds/core/TransportScramble.h"
#include "QuorvelAds/platform/Base64.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "counting_allocator.h"

namespace QuorvelAds::bench {
namespace {

constexpr std::int64_t kPeakLimit = 64 * static_cast<std::int64_t>(kMebibyte);

bool peakLimitReached = false;

std::string varint(std::uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(value | 0x80);
  bytes += static_cast<char>(value);
  return bytes;
}

// A length-delimited field: tag byte, length, body.
std::string field(char tag, const std::string& body) { return tag + varint(body.size()) + body; }

// `record` repeated to fill `room` bytes (whole records only).
std::string repeated(const std::string& record, std::size_t room) {
  std::string bytes;
  bytes.reserve(room);
  while (bytes.size() + record.size() <= room) bytes += record;
  return bytes;
}

// Room left inside `wrappers` nested one-byte-tag fields, so that the whole
// message stays within the limit (each wrapper: its tag and a length of at
// most four bytes).
std::size_t roomInside(int wrappers) { return kMessageByteLimit - static_cast<std::size_t>(wrappers) * 5; }

// The crafted messages: plain (unscrambled) message bytes.
struct Crafted {
  const char* name;
  std::function<std::string()> build;
};

const std::vector<Crafted>& craftedMessages() {
  static const std::vector<Crafted> messages = {
      // Ad responses without any field: two bytes each.
      {"empty_responses", [] { return repeated(std::string("\x0A\x00", 2), kMessageByteLimit); }},
      // Responses with one field each: every one needs storage of its own.
      {"one_field_responses", [] { return repeated(std::string("\x0A\x02\x18\x01", 4), kMessageByteLimit); }},
      // Responses with an empty VAST markup each.
      {"vast_responses", [] { return repeated(std::string("\x0A\x02\x4A\x00", 4), kMessageByteLimit); }},
      // One response whose VAST creative holds empty tracking events.
      {"tracking_events",
       [] { return field('\x0A', field('\x4A', field('\x1A', repeated(std::string("\x52\x00", 2), roomInside(3))))); }},
      // One response with empty click hosts (a list of strings).
      {"click_hosts", [] { return field('\x0A', repeated(std::string("\x6A\x00", 2), roomInside(1))); }},
      // One response whose SKAdNetwork record arrives again and again (merged).
      {"repeated_sub_message", [] { return field('\x0A', repeated(std::string("\x3A\x00", 2), roomInside(1))); }},
      // Unknown fields in the batch: two bytes each, kept byte for byte.
      {"unknown_fields", [] { return repeated(std::string("\x10\x01", 2), kMessageByteLimit); }},
      // One ad whose HTML fills the message: what a large real answer is like.
      {"one_large_ad", [] { return field('\x0A', field('\x42', std::string(roomInside(2), 'h'))); }},
  };
  return messages;
}

void registerCase(const Crafted& crafted) {
  const std::string plain = crafted.build();
  if (plain.size() > kMessageByteLimit) {
    std::fprintf(stderr, "case %s: %zu bytes, past the limit\n", crafted.name, plain.size());
    std::exit(1);
  }
  const std::string scrambled = transportScramble(plain);
  const std::string payload = base64Encode({reinterpret_cast<const std::uint8_t*>(scrambled.data()), scrambled.size()});
  benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
      (std::string("bid_payload/") + crafted.name).c_str(), [payload](benchmark::State& state) {
        std::int64_t peak = 0;
        bool decoded = false;
        for (auto _ : state) {
          const std::int64_t before = liveBytes();
          resetPeak();
          {
            std::optional<Tolvar_AdResponseBatch> batch = readBidPayload(payload);
            decoded = batch.has_value();
            benchmark::DoNotOptimize(batch);
          }
          peak = std::max(peak, peakLiveBytes() - before);
        }
        state.counters["peak_MiB"] = static_cast<double>(peak) / static_cast<double>(kMebibyte);
        state.counters["decoded"] = decoded ? 1 : 0;
        if (peak >= kPeakLimit) {
          peakLimitReached = true;
          state.SkipWithError("peak memory past 64 MiB");
        }
      });
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  for (const auto& crafted : QuorvelAds::bench::craftedMessages()) QuorvelAds::bench::registerCase(crafted);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return QuorvelAds::bench::peakLimitReached ? 1 : 0;
}
