// The peak memory of many native ads with heavy images loaded at once. Each
// ad's main image is a progressive, arithmetic-coded JPEG of many scans (a
// few kilobytes that take long to decode, each scan walking the whole image
// again), and its icon a body of 16.7 MB (not an image), more than an image
// place's GET takes: every icon is fetched again, whole, in the large place,
// and holds it until its decode, behind main images. The ads are drawn
// through NativeRenderer, as a native unit's renderAd does, over the shared
// HTTP session and its curl transport, from the fake ad server on loopback in
// a child process (this program again), so that only the SDK's side is
// measured here. Each benchmark reports:
//   peak_heap_MiB  the most heap the process held at once while the images
//                  loaded, above what it held before: every thread's blocks,
//                  curl's and libjpeg's included (the counting allocator
//                  also replaces malloc here)
//   peak_rss_MiB   the process's peak resident memory meanwhile, all of it,
//                  as measured from outside
//   impression_ms  how long an impression GET, asked for right after the
//                  renders, took to reach the main run loop while the images
//                  decode
//   decoded        main images set on their views (one per ad; every icon
//                  is reported as not decodable): all of them, however long
//                  the last waited for its place behind the decodes. An
//                  image that is not set, or an icon that failed otherwise
//                  than as not decodable, is named on stderr with its
//                  reason, and the program exits with status 1
// Variants: `heavy` (1, 10 and 20 ads) has main images of 4096 x 4096 pixels
// in 500 scans (9 KB, seconds of CPU each); `quick` (10 ads) has them of
// 1024 x 1024, which decode in a sixteenth of that, still far slower than
// the icons arrive, so that the one-iteration run of CI stays short. The
// program exits with status 1 when either peak of any case reaches 128 MiB.
//
// QUORVEL_BENCH_ITERATIONS=<n> runs each benchmark n times (default once:
// each iteration loads all of its ads).
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelAds/core/Ad.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/URL.h"
#include "QuorvelAds/platform/ui/ImageView.h"
#include "QuorvelAds/presentation/native/NativeRenderer.h"
#include "counting_allocator.h"
#include "native_image_views.h"
#include "support/ImageFixtures.h"
#include "tools/fake-adserver/FakeAdServer.h"

namespace QuorvelAds::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int64_t kPeakLimit = 128 * static_cast<std::int64_t>(kMebibyte);
constexpr std::size_t kIconBytes = 16'700'000;
// Every load ends well within it, even with a thousand heavy decodes.
constexpr auto kLoadTimeLimit = 60min;

bool limitReached = false;
bool imageLost = false;

double mebibytes(std::int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(kMebibyte); }

// The process's resident memory: its peak since the last resetRSSPeak
// (VmHWM), in bytes; none where /proc does not tell.
std::optional<std::int64_t> peakRSS() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

void resetRSSPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr const char* kServeFlag = "--serve";

// The server's side of one variant, run as a child process (this program
// again, with kServeFlag and the variant): serves the variant's main image,
// the icon and the impression, writes its port to standard output and runs
// until its parent ends.
int serve(const std::string& variant) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The server stands for a remote host, which this machine's load does not
  // slow: where the system lets it (as root), it and the threads it starts
  // run ahead of the other work here, so that a busy machine slows the
  // SDK's side, which is what is measured, rather than leave the host
  // silent past an image's stall limit.
  setpriority(PRIO_PROCESS, 0, -10);
  const std::uint32_t side = variant == "heavy" ? 4'096 : 1'024;
  const testing::Bytes mainImage = testing::jpegImage(side, side,
                                                      {.progressive = true,
                                                       .manyScans = true,
                                                       .scanCount = static_cast<std::size_t>(kJPEGScanLimit),
                                                       .arithmeticCoding = true,
                                                       .flat = true});
  fake::FakeAdServer server;
  server.setContent("/main.jpg", std::string(mainImage.begin(), mainImage.end()), "image/jpeg");
  server.setContent("/icon.jpg", std::string(kIconBytes, 'q'), "image/jpeg");
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  for (;;) pause();
}

// Starts the server of `variant` in a child process and gives its port.
std::uint16_t startServer(const std::string& variant) {
  int portPipe[2];
  if (pipe(portPipe) != 0) return 0;
  const pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    // Only calls that are safe in the child of a threaded process, up to exec.
    dup2(portPipe[1], STDOUT_FILENO);
    close(portPipe[0]);
    close(portPipe[1]);
    const char* const arguments[] = {"native_image_memory_benchmarks", kServeFlag, variant.c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(arguments));
    _exit(127);
  }
  close(portPipe[1]);
  char text[16] = {};
  std::size_t length = 0;
  while (length < sizeof text - 1) {
    const ssize_t got = read(portPipe[0], text + length, sizeof text - 1 - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (text[length - 1] == '\n') break;
  }
  close(portPipe[0]);
  return static_cast<std::uint16_t>(std::atoi(text));
}

// The unit of one ad, as far as its renderer sees it: the errors it was
// told of.
class CountingUnit final : public NativeRendererDelegate {
 public:
  void logError(const Tolvar_Error& error) override { errors.push_back(error.sdkError()); }
  std::vector<Tolvar_SDKError> errors;
};

struct HostAd {
  std::shared_ptr<CountingUnit> unit = std::make_shared<CountingUnit>();
  std::shared_ptr<NativeImageViews> adapter = std::make_shared<NativeImageViews>();

  bool finished() const {
    return (adapter->mainImage->image() ? 1 : 0) + (adapter->icon->image() ? 1 : 0) + unit->errors.size() == 2;
  }
  // What went otherwise than expected: a main image not set, an icon that
  // failed otherwise than as not decodable; each with its reason.
  std::vector<std::string> surprises() const {
    std::vector<std::string> found;
    for (const Tolvar_SDKError& error : unit->errors) {
      if (error.reason() != NativeRenderer::kIconReasons.notDecodable) {
        found.push_back(protobuf::enumDisplayText(error.reason()) + ": " + error.message());
      }
    }
    if (!adapter->mainImage->image() && found.empty()) found.push_back("main image not set, no error told");
    return found;
  }
};

Ad heavyAd(const std::string& server, int number) {
  Tolvar_Native native;
  Tolvar_Native_Image mainImage;
  // Each ad its own URLs; the server answers them by their path.
  mainImage.setUrl(server + "/main.jpg?ad=" + std::to_string(number));
  native.setMainImage(mainImage);
  Tolvar_Native_Image icon;
  icon.setUrl(server + "/icon.jpg?ad=" + std::to_string(number));
  native.setIcon(icon);
  Ad ad;
  ad.native = native;
  return ad;
}

void loadAdsAtOnce(benchmark::State& state, const std::string& variant) {
  // One server per variant, started when first used (a heavy image takes
  // seconds to make).
  static std::map<std::string, std::uint16_t> ports;
  if (!ports.contains(variant)) ports[variant] = startServer(variant);
  if (ports[variant] == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string server = "http://127.0.0.1:" + std::to_string(ports[variant]);
  const int adCount = static_cast<int>(state.range(0));
  std::int64_t peakHeap = 0;
  std::int64_t peakResident = 0;
  double impressionMilliseconds = 0;
  int decoded = 0;
  for (auto _ : state) {
    std::vector<HostAd> ads(static_cast<std::size_t>(adCount));
    const std::int64_t before = processLiveBytes();
    resetProcessPeak();
    resetRSSPeak();

    const Clock::time_point start = Clock::now();
    for (int number = 0; number < adCount; ++number) {
      HostAd& ad = ads[static_cast<std::size_t>(number)];
      NativeRenderer::create(heavyAd(server, number), ad.unit)->render(NativeRenderer::viewsOf(*ad.adapter));
    }
    auto impression = std::make_shared<std::optional<Clock::duration>>();
    HTTPClient().get(*URL::parse(server + "/impression"),
                     onMainLoop([impression, start](HTTPResult /*result*/) { *impression = Clock::now() - start; }));
    const bool done = EventLoop::main().runUntil(
        [&] {
          return *impression && std::all_of(ads.begin(), ads.end(), [](const HostAd& ad) { return ad.finished(); });
        },
        kLoadTimeLimit);
    if (!done) {
      state.SkipWithError("the ads did not load in time");
      return;
    }

    peakHeap = std::max(peakHeap, processPeakLiveBytes() - before);
    peakResident = std::max(peakResident, peakRSS().value_or(0));
    impressionMilliseconds = std::chrono::duration<double, std::milli>(**impression).count();
    decoded = static_cast<int>(std::count_if(
        ads.begin(), ads.end(), [](const HostAd& ad) { return ad.adapter->mainImage->image().has_value(); }));
    for (std::size_t number = 0; number < ads.size(); ++number) {
      for (const std::string& surprise : ads[number].surprises()) {
        imageLost = true;
        std::fprintf(stderr, "native_images/%s/%d: ad %zu: %s\n", variant.c_str(), adCount, number, surprise.c_str());
      }
    }
  }
  state.counters["peak_heap_MiB"] = mebibytes(peakHeap);
  state.counters["peak_rss_MiB"] = mebibytes(peakResident);
  state.counters["impression_ms"] = impressionMilliseconds;
  state.counters["decoded"] = decoded;
  // Reported on stderr rather than as a skipped benchmark, so that the
  // figures still show.
  if (peakHeap >= kPeakLimit || peakResident >= kPeakLimit) {
    limitReached = true;
    std::fprintf(stderr, "native_images/%s/%d: peak heap %.1f MiB, resident %.1f MiB, past 128 MiB\n", variant.c_str(),
                 adCount, mebibytes(peakHeap), mebibytes(peakResident));
  }
}

void registerVariant(const std::string& variant, std::vector<std::int64_t> adCounts) {
  benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
      ("native_images/" + variant).c_str(), [variant](benchmark::State& state) { loadAdsAtOnce(state, variant); });
  for (const std::int64_t count : adCounts) registered->Arg(count);
  registered->Unit(benchmark::kMillisecond)->UseRealTime();
  const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS");
  registered->Iterations(fixed != nullptr ? std::atoll(fixed) : 1);
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == QuorvelAds::bench::kServeFlag) return QuorvelAds::bench::serve(argv[2]);
  QuorvelAds::bench::registerVariant("quick", {10});
  QuorvelAds::bench::registerVariant("heavy", {1, 10, 20});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return QuorvelAds::bench::limitReached || QuorvelAds::bench::imageLost ? 1 : 0;
}
