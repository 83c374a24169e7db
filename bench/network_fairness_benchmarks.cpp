// How long an ad's requests wait behind another party's, over loopback with
// real sockets, through the SDK's own sessions. Each case sets up the other
// party first (hosts that accept connections and never answer), then times
// what a well-behaved ad needs:
//
//   hung_list     another ad's listed tracking URLs (64, on three hung hosts)
//                 hold their places; then a native ad's impression and its
//                 two images are fetched
//   page_flood    a page posts 60,000 tracking opens of 40-byte URLs to hung
//                 hosts, and its ad goes; then the same three requests
//   slow_reports  twenty reports to an ad server whose report endpoint never
//                 answers; then four ad loads from it, one after another
//   hung_loads    two hundred loads from an ad server that never answers:
//                 the time until every one has failed (about the 30-second
//                 call limit; not in CI's run)
//   hung_images   four native ads whose images (a main image and an icon
//                 each) sit on hosts that never answer are drawn; then
//                 another native ad's images, from a host that answers: the
//                 time until both are set on its views. `/released`: the
//                 four are released by the host before the other is drawn
//
// Counters: seconds (the slowest of what was timed), and for page_flood the
// requests refused. The program exits with status 1 when any timed request
// fails or takes more than kBound (10 s, well under the 120-second limit that
// a request held behind hung ones would wait; for hung_images kImageBound,
// 15 s), so CI's one-iteration run guards the fairness of the places.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/TolvarClient.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/presentation/native/NativeRenderer.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "native_image_views.h"
#include "platform/support/LoopbackServer.h"
#include "support/ImageFixtures.h"

namespace QuorvelAds::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CannedResponse;
using testing::LoopbackServer;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;
constexpr auto kImageBound = 15s;

bool tooSlow = false;

// Counts completions, and whether each succeeded; the test thread waits.
class Arrivals {
 public:
  void add(bool succeeded) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      if (!succeeded) ++failed_;
    }
    arrived_.notify_all();
  }
  // Whether `count` arrived within `limit`.
  bool wait(int count, Clock::duration limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return count_ >= count; });
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
  int failed_ = 0;
};

// Three hosts that accept connections and never answer `paths`.
std::vector<std::unique_ptr<LoopbackServer>> hungHosts(const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(std::make_unique<LoopbackServer>());
    for (const std::string& path : paths) hosts.back()->respond(path, CannedResponse::hanging());
  }
  return hosts;
}

std::vector<std::string> numberedPaths(const char* prefix, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(prefix + std::to_string(i));
  return paths;
}

// A native ad's impression and its two images, fetched as the SDK fetches
// them for one ad from a host that answers: the time they take.
Clock::duration anotherAdsRequests(LoopbackServer& host) {
  const TransferOwner ad = TransferOwner::unique();
  auto arrivals = std::make_shared<Arrivals>();
  const Clock::time_point start = Clock::now();
  for (const char* path : {"/impression", "/main.jpg", "/icon.png"}) {
    HTTPClient(ad).get(
        *URL::parse(host.url(path)),
        [arrivals](HTTPResult result) { arrivals->add(result.response && result.response->statusCode == 200); },
        kImageByteLimit);
  }
  if (!arrivals->wait(3, 2 * kBound) || arrivals->failed() > 0) tooSlow = true;
  return Clock::now() - start;
}

void report(benchmark::State& state, Clock::duration slowest, Clock::duration bound = kBound) {
  const double seconds = std::chrono::duration<double>(slowest).count();
  state.SetIterationTime(seconds);
  state.counters["seconds"] = seconds;
  if (slowest > bound) {
    tooSlow = true;
    state.SkipWithError("an ad's requests waited past the bound");
  }
}

void hungList(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::string> paths = numberedPaths("/t", 64);
    auto hosts = hungHosts(paths);
    LoopbackServer answering;
    std::vector<std::string> listed;
    for (int i = 0; i < 64; ++i) listed.push_back(hosts[i % 3]->url(paths[i]));
    fetchTrackingURLs(listed, TransferOwner::unique(), Tolvar_SDKError::Reason::vastInvalidImpressionURL,
                      [](const Tolvar_Error&) {});
    hosts[0]->waitForRequests(1, std::chrono::milliseconds(kBound));
    report(state, anotherAdsRequests(answering));
    for (auto& host : hosts) host->stop();
  }
}

void pageFlood(benchmark::State& state) {
  for (auto _ : state) {
    LoopbackServer answering;
    auto hosts = hungHosts({});
    // 40 bytes each: "http://127.0.0.1:<port>/f<n>", padded.
    const auto floodPath = [&](int i) {
      std::string url = hosts[i % 3]->url("/f" + std::to_string(i));
      url.resize(std::max<std::size_t>(url.size(), 40), 'x');
      return url.substr(url.find('/', std::string_view("http://").size()));
    };
    // What the page gets to send hangs.
    for (int i = 0; i < static_cast<int>(kPageTrackingRequestLimit); ++i) {
      hosts[i % 3]->respond(floodPath(i), CannedResponse::hanging());
    }
    int refused = 0;
    {
      PageTrackingRequests page;
      for (int i = 0; i < 60'000; ++i) {
        if (page.send(*URL::parse(hosts[i % 3]->url(floodPath(i))))) ++refused;
      }
    }  // the page goes with its ad
    hosts[0]->waitForRequests(1, std::chrono::milliseconds(kBound));
    report(state, anotherAdsRequests(answering));
    state.counters["refused"] = refused;
    for (auto& host : hosts) host->stop();
  }
}

// An ad server whose report endpoint never answers and whose load answers
// at once (an empty batch), and the client pointed at it.
struct SlowReportServer {
  SlowReportServer() {
    server.respond(std::string(TolvarClient::kBasePath) + "ReportError", CannedResponse::hanging());
    server.respond(std::string(TolvarClient::kBasePath) + "RequestAds", CannedResponse(200));
  }
  LoopbackServer server;
  TolvarClient client{TolvarClient::Configuration{server.url(""), &apiKeyStore(), nullptr, nullptr}};
};

void slowReports(benchmark::State& state) {
  for (auto _ : state) {
    SlowReportServer ads;
    for (int i = 0; i < 20; ++i) ads.client.callReportError(Tolvar_ReportErrorRequest(), [](RemoteResult<Empty>) {});
    Clock::duration slowest{};
    for (int load = 0; load < 4; ++load) {
      auto arrivals = std::make_shared<Arrivals>();
      const Clock::time_point start = Clock::now();
      ads.client.callRequestAds(Tolvar_AdUnitBatch(), [arrivals](RemoteResult<Tolvar_AdResponseBatch> result) {
        arrivals->add(std::holds_alternative<Tolvar_AdResponseBatch>(result));
      });
      if (!arrivals->wait(1, 2 * kBound) || arrivals->failed() > 0) tooSlow = true;
      slowest = std::max(slowest, Clock::now() - start);
    }
    report(state, slowest);
    ads.server.stop();
  }
}

void hungLoads(benchmark::State& state) {
  for (auto _ : state) {
    LoopbackServer server;
    server.respond(std::string(TolvarClient::kBasePath) + "RequestAds", CannedResponse::hanging());
    TolvarClient client{TolvarClient::Configuration{server.url(""), &apiKeyStore(), nullptr, nullptr}};
    std::atomic<int> ended{0};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 200; ++i) {
      client.callRequestAds(Tolvar_AdUnitBatch(), [&ended](RemoteResult<Tolvar_AdResponseBatch>) {
        ++ended;
        EventLoop::main().post([] {});  // wakes the loop to see it
      });
    }
    // The deadlines of the loads still waiting for a place are kept by the
    // main run loop, which a host runs.
    EventLoop::main().runUntil([&] { return ended == 200; }, 2 * kAdServerCallTimeLimit);
    const Clock::duration took = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    state.counters["seconds"] = std::chrono::duration<double>(took).count();
    state.counters["ended"] = ended.load();
    server.stop();
  }
}

// One native ad of the host's: its unit, as far as the renderer sees it,
// and its views. The renderer holds the views until its images are done;
// the unit goes when the host releases it.
struct HostNativeAd {
  class Unit final : public NativeRendererDelegate {
   public:
    void logError(const Tolvar_Error& /*error*/) override {}
  };

  // Draws the ad whose images are `host`'s `mainPath` and `iconPath`, as the
  // native unit does.
  HostNativeAd(const LoopbackServer& host, const std::string& mainPath, const std::string& iconPath) {
    Tolvar_Native native;
    Tolvar_Native_Image mainImage;
    mainImage.setUrl(host.url(mainPath));
    native.setMainImage(mainImage);
    Tolvar_Native_Image icon;
    icon.setUrl(host.url(iconPath));
    native.setIcon(icon);
    Ad loaded;
    loaded.native = native;
    NativeRenderer::create(loaded, views, unit)->render();
  }

  bool shown() const { return views->mainImage->image() && views->icon->image(); }

  std::shared_ptr<Unit> unit = std::make_shared<Unit>();
  std::shared_ptr<NativeImageViews> views = std::make_shared<NativeImageViews>();
};

// Four native ads whose images hang, then another: the time until the
// other's two images are set. The main run loop runs meanwhile, as a host
// runs it.
void hungImages(benchmark::State& state, bool releasedFirst) {
  for (auto _ : state) {
    // Each hung ad's images on a host of their own.
    std::vector<std::unique_ptr<LoopbackServer>> hung;
    std::vector<HostNativeAd> hungAds;
    for (int i = 0; i < 4; ++i) {
      hung.push_back(std::make_unique<LoopbackServer>());
      hung.back()->respond("/main.png", CannedResponse::hanging());
      hung.back()->respond("/icon.png", CannedResponse::hanging());
      hungAds.emplace_back(*hung.back(), "/main.png", "/icon.png");
    }
    hung[0]->waitForRequests(1, std::chrono::milliseconds(kBound));
    if (releasedFirst) {
      for (HostNativeAd& ad : hungAds) ad.unit.reset();
    }
    LoopbackServer answering;
    const testing::Bytes png = testing::pngImage(2, 2);
    for (const char* path : {"/main.png", "/icon.png"}) {
      answering.respond(path, CannedResponse(200, std::string(png.begin(), png.end())));
    }
    const Clock::time_point start = Clock::now();
    const HostNativeAd another(answering, "/main.png", "/icon.png");
    const bool shown = EventLoop::main().runUntil([&] { return another.shown(); }, 2 * kImageBound);
    if (!shown) tooSlow = true;
    report(state, Clock::now() - start, kImageBound);
    // What the hung ads still hold goes with them and their hosts, before
    // the next case.
    hungAds.clear();
    for (auto& host : hung) host->stop();
    EventLoop::main().runUntil([] { return CreativeImageLoader::shared()->placesHeld() == 0; }, 2 * kImageBound);
  }
}

void registerCase(const char* name, void (*run)(benchmark::State&)) {
  benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, run);
  registered->UseManualTime()->Unit(benchmark::kMillisecond);
  if (const char* fixed = std::getenv("QUORVEL_BENCH_ITERATIONS")) registered->Iterations(std::atoll(fixed));
}

}  // namespace
}  // namespace QuorvelAds::bench

int main(int argc, char** argv) {
  using namespace QuorvelAds::bench;
  registerCase("fairness/hung_list", hungList);
  registerCase("fairness/page_flood", pageFlood);
  registerCase("fairness/slow_reports", slowReports);
  registerCase("fairness/hung_loads", hungLoads);
  registerCase("fairness/hung_images", [](benchmark::State& state) { hungImages(state, false); });
  registerCase("fairness/hung_images/released", [](benchmark::State& state) { hungImages(state, true); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return tooSlow ? 1 : 0;
}
