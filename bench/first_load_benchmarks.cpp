// Ad loads over loopback against the fake ad server: the SDK's `requestAds`
// (call to result on the main run loop) against raw libcurl posting the same
// bytes, answered by the same server with the same ad.
//
//   first_load/sdk    the first load of a fresh process: each iteration
//                     starts this program again as a child, which stores the
//                     key, then times one `requestAds`
//   first_load/curl   the same for raw libcurl: curl_global_init, one easy
//                     transfer of the bytes the SDK sent, cleanup
//   warm_load/sdk     later loads in this process (connection kept)
//   warm_load/curl    later transfers on one easy handle (connection kept)
//   parameter_record  building the parameter record an ad request carries
//
// The warm loads' CPU time is the process's, all threads together (the
// server's included, which is the same for both), so their difference is
// the CPU the SDK adds to a load whichever thread spends it: warm_load/curl
// reports it as `sdk_extra_cpu_us`, against the warm_load/sdk runs of the
// same process.
//
// First loads time only what runs in the child after it has started (the
// program's own start and exit are left out); the counters give the
// median, the fastest and the slowest child. Each child is a copy of this
// program in a folder of its own whose Info.plist points the SDK at the
// server, so that the SDK reads its bundles as a host's first load does.
//
// QUORVEL_BENCH_ITERATIONS=<n> runs each benchmark exactly n times.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvelAds/core/AdLoad.h"
#include "QuorvelAds/core/SDKParameters.h"
#include "QuorvelAds/core/SDKStart.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/units/Quorvel.h"
#include "tools/fake-adserver/FakeAdServer.h"
#include "tools/fake-adserver/SDKServerAddress.h"

extern char** environ;

namespace QuorvelAds::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kChildFlag = "--first-load-child";
constexpr const char* kAPIKey = "bench-key";
constexpr const char* kAdUnit = "bench-unit";
// Every wait for the loopback server ends by then.
constexpr auto kLoadTimeLimit = 10s;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The ad the server gives: one HTML ad of a realistic size.
Tolvar_AdResponseBatch oneAd(const fake::FakeAdServer& server) {
  Tolvar_AdResponseBatch batch;
  Tolvar_AdResponse& ad = batch.mutableAdResponses().emplace_back();
  ad.setId("bench-ad");
  std::string html = "<html><body>";
  for (int i = 0; i < 40; ++i) html += "<div class=\"line\">An advertisement, line " + std::to_string(i) + "</div>";
  ad.setHtml(html + "</body></html>");
  ad.setImpressionURL(server.url("/impression/bench-ad"));
  ad.setExpirationSeconds(3600);
  return batch;
}

std::string infoPlist(const std::string& serverAddress) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.benchhost</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0.0</string>
	<key>TOLVAR_ADDRESS</key>
	<string>)" + serverAddress + R"(</string>
	<key>AD_DISPLAY_TIMEOUT_SECS</key>
	<string>15</string>
	<key>SKAdNetworkItems</key>
	<array>
		<dict>
			<key>SKAdNetworkIdentifier</key>
			<string>)" + std::string(kQuorvelSKAdNetworkIdentifier) + R"(</string>
		</dict>
	</array>
</dict>
</plist>
)";
}

// ---- Raw libcurl ----------------------------------------------------------

// One request exactly as the SDK sent it: its URL, its header fields in
// order (without Host and Content-Length, which curl adds) and its body.
struct CapturedRequest {
  std::string url;
  std::vector<std::string> headerLines;
  std::string body;

  void write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary);
    out << url << '\n' << headerLines.size() << '\n';
    for (const std::string& line : headerLines) out << line << '\n';
    out << body.size() << '\n' << body;
  }

  static std::optional<CapturedRequest> read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    CapturedRequest request;
    std::size_t lines = 0;
    std::size_t bodySize = 0;
    if (!std::getline(in, request.url) || !(in >> lines)) return std::nullopt;
    in.ignore(1);
    for (std::size_t i = 0; i < lines; ++i) {
      std::string line;
      if (!std::getline(in, line)) return std::nullopt;
      request.headerLines.push_back(std::move(line));
    }
    if (!(in >> bodySize)) return std::nullopt;
    in.ignore(1);
    request.body.resize(bodySize);
    if (!in.read(request.body.data(), static_cast<std::streamsize>(bodySize))) return std::nullopt;
    return request;
  }
};

size_t appendBody(char* data, size_t size, size_t count, void* context) {
  static_cast<std::string*>(context)->append(data, size * count);
  return size * count;
}

// An easy handle set up to post `request`, with the header list it uses.
class RawTransfer {
 public:
  explicit RawTransfer(const CapturedRequest& request) : easy_(curl_easy_init()) {
    for (const std::string& line : request.headerLines) headers_ = curl_slist_append(headers_, line.c_str());
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kLoadTimeLimit).count()));
  }
  ~RawTransfer() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  RawTransfer(const RawTransfer&) = delete;
  RawTransfer& operator=(const RawTransfer&) = delete;

  // Whether the server answered 200 with a body.
  bool perform() {
    answer_.clear();
    long status = 0;
    if (curl_easy_perform(easy_) != CURLE_OK) return false;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && !answer_.empty();
  }

 private:
  CURL* easy_;
  curl_slist* headers_ = nullptr;
  std::string answer_;
};

// ---- The SDK --------------------------------------------------------------

// One `requestAds` on the main run loop of the calling (main) thread, the
// way a host waits for it: the loop runs until the result arrives.
bool loadOneAd() {
  bool done = false;
  bool loaded = false;
  requestAds(kAdUnit, 320, 50, [&](std::optional<Ad> ad, std::optional<Tolvar_Error> error) {
    done = true;
    loaded = ad.has_value() && !error;
  });
  EventLoop::main().runUntil([&] { return done; }, kLoadTimeLimit);
  return loaded;
}

// ---- The child: one first load --------------------------------------------

// Prints "<load ns> <key ns>" and exits 0, or exits 1.
int runChild(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "sdk") {
    const Clock::time_point keyStart = Clock::now();
    Quorvel::initWithAPIKey(kAPIKey);
    const double keyNanoseconds = nanosecondsSince(keyStart);
    const Clock::time_point start = Clock::now();
    const bool loaded = loadOneAd();
    const double nanoseconds = nanosecondsSince(start);
    if (!loaded) return 1;
    std::printf("%.0f %.0f\n", nanoseconds, keyNanoseconds);
    return 0;
  }
  if (mode == "curl" && argc > 3) {
    const std::optional<CapturedRequest> request = CapturedRequest::read(argv[3]);
    if (!request) return 1;
    const Clock::time_point start = Clock::now();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    bool loaded = false;
    {
      RawTransfer transfer(*request);
      loaded = transfer.perform();
    }
    const double nanoseconds = nanosecondsSince(start);
    if (!loaded) return 1;
    std::printf("%.0f 0\n", nanoseconds);
    return 0;
  }
  return 1;
}

// ---- The benchmarks -------------------------------------------------------

struct Setting {
  fake::FakeAdServer* server = nullptr;
  std::filesystem::path childProgram;
  std::filesystem::path capturedRequest;
  std::optional<CapturedRequest> request;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

// Runs the child program once in `mode`; the two times it printed, or none.
std::optional<std::pair<double, double>> runChildOnce(const std::string& mode) {
  const Setting& s = setting();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  const std::string program = s.childProgram.string();
  const std::string requestFile = s.capturedRequest.string();
  std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>(kChildFlag),
                               const_cast<char*>(mode.c_str()), const_cast<char*>(requestFile.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::istringstream fields(output);
  double load = 0;
  double key = 0;
  if (!(fields >> load >> key)) return std::nullopt;
  return std::pair{load, key};
}

void reportSpread(benchmark::State& state, std::vector<double> milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
  state.counters["min_ms"] = milliseconds.front();
  state.counters["max_ms"] = milliseconds.back();
}

void firstLoad(benchmark::State& state, const std::string& mode) {
  std::vector<double> loads;
  std::vector<double> keys;
  for (auto _ : state) {
    const std::optional<std::pair<double, double>> times = runChildOnce(mode);
    if (!times) {
      state.SkipWithError("the child's load failed");
      return;
    }
    state.SetIterationTime(times->first / 1e9);
    loads.push_back(times->first / 1e6);
    keys.push_back(times->second / 1e6);
  }
  reportSpread(state, loads);
  if (mode == "sdk") {
    std::sort(keys.begin(), keys.end());
    state.counters["init_key_ms"] = keys[keys.size() / 2];
  }
}

// The CPU time of the whole process so far, every thread's, in microseconds.
double processCPUMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The process's CPU per warm SDK load of each run of warm_load/sdk so far,
// in microseconds, for warm_load/curl to compare with.
std::vector<double>& warmSDKLoadCPU() {
  static std::vector<double> runs;
  return runs;
}

void warmLoadSDK(benchmark::State& state) {
  const double start = processCPUMicroseconds();
  for (auto _ : state) {
    if (!loadOneAd()) {
      state.SkipWithError("the load failed");
      return;
    }
  }
  warmSDKLoadCPU().push_back((processCPUMicroseconds() - start) / static_cast<double>(state.iterations()));
}

// One parameter record, as every ad request builds it: the device facts
// (most of them kept by the platform), the privacy signals, the key.
void parameterRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildSDKParameters(nullptr));
}

// Besides its own times, gives `sdk_extra_cpu_us`: the process's CPU per
// warm SDK load (the median of this process's warm_load/sdk runs) minus
// its CPU per raw transfer here, which is what the SDK adds to a load.
void warmLoadCurl(benchmark::State& state) {
  RawTransfer transfer(*setting().request);
  if (!transfer.perform()) {
    state.SkipWithError("the transfer failed");
    return;
  }
  const double start = processCPUMicroseconds();
  for (auto _ : state) {
    if (!transfer.perform()) {
      state.SkipWithError("the transfer failed");
      return;
    }
  }
  const double perTransfer = (processCPUMicroseconds() - start) / static_cast<double>(state.iterations());
  std::vector<double> sdk = warmSDKLoadCPU();
  if (sdk.empty()) return;
  std::sort(sdk.begin(), sdk.end());
  state.counters["sdk_extra_cpu_us"] = sdk[sdk.size() / 2] - perTransfer;
}

// The child's folder next to this program: a copy of it and an Info.plist
// that names the server (the SDK and the host bundle are both the folder of
// a statically linked program).
std::filesystem::path layChildBundle(const std::filesystem::path& self, const std::string& serverAddress) {
  const std::filesystem::path folder = self.parent_path() / "first-load-app";
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / self.filename();
  std::error_code error;
  std::filesystem::remove(program, error);
  std::filesystem::create_hard_link(self, program, error);
  if (error) std::filesystem::copy_file(self, program, std::filesystem::copy_options::overwrite_existing);
  std::ofstream(folder / "Info.plist") << infoPlist(serverAddress);
  return program;
}

// Starts the server, points this process's SDK at it and lays the child's
// folder; one child's load gives the bytes that raw libcurl sends.
bool prepare() {
  Setting& s = setting();
  s.server = new fake::FakeAdServer;  // serves until the process ends
  s.server->setAnswer("RequestAds", fake::FakeAnswer::batch(oneAd(*s.server)));
  if (!fake::pointSDKAtServer(s.server->address())) return false;
  Quorvel::initWithAPIKey(kAPIKey);

  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  s.childProgram = layChildBundle(self, s.server->address());
  s.capturedRequest = s.childProgram.parent_path() / "request.bin";
  if (!runChildOnce("sdk")) return false;

  const fake::ReceivedCall call = s.server->calls("RequestAds").back();
  CapturedRequest request;
  request.url = s.server->url(call.path);
  for (const auto& [name, value] : call.headers) {
    if (sameHeaderField(name, "Host") || sameHeaderField(name, "Content-Length")) continue;
    request.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  request.body = call.body;
  s.request = request;
  request.write(s.capturedRequest);
  // The first load of this process, so that the warm loads find its
  // connection and objects in place.
  return loadOneAd();
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  using namespace QuorvelAds::bench;
  if (argc > 1 && std::string(argv[1]) == kChildFlag) {
    const int status = runChild(argc, argv);
    std::fflush(stdout);
    // The SDK's threads and process-wide objects stay as they are.
    std::_Exit(status);
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || !prepare()) {
    std::fprintf(stderr, "first_load_benchmarks: could not set up the loopback server and the SDK\n");
    return 1;
  }
  static const char* const fixedIterations = std::getenv("QUORVEL_BENCH_ITERATIONS");
  auto tune = [](benchmark::internal::Benchmark* benchmark, int defaultIterations) {
    benchmark->Iterations(fixedIterations ? std::atoll(fixedIterations) : defaultIterations);
  };
  tune(benchmark::RegisterBenchmark("first_load/sdk", [](benchmark::State& state) { firstLoad(state, "sdk"); })
           ->UseManualTime()->Unit(benchmark::kMillisecond),
       40);
  tune(benchmark::RegisterBenchmark("first_load/curl", [](benchmark::State& state) { firstLoad(state, "curl"); })
           ->UseManualTime()->Unit(benchmark::kMillisecond),
       40);
  // The CPU column of the warm loads is the whole process's (every thread of
  // the SDK's and the server's), so that work moved to another thread counts.
  tune(benchmark::RegisterBenchmark("warm_load/sdk", &warmLoadSDK)
           ->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond),
       2000);
  tune(benchmark::RegisterBenchmark("warm_load/curl", &warmLoadCurl)
           ->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond),
       2000);
  tune(benchmark::RegisterBenchmark("parameter_record", &parameterRecord)->Unit(benchmark::kMicrosecond), 20000);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
