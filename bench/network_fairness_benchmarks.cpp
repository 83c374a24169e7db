// How long an ad's requests wait behind another party's, over loopback with
// real sockets, through the SDK's own sessions. Each case sets up the other
// party first (hosts that accept connections and never answer), then times
// what a well-behaved ad needs:
//
//   hung_list     another ad's listed tracking URLs (64, on three hung hosts)
//                 hold their places; then a native ad's impression and its
//                 two images are fetched
//   hostile_ads   eight live ads each fire their 64 impression URLs, on three
//                 hosts of their own that listen and never accept a
//                 connection (/never_accept) or accept and never send a byte
//                 (/silent); then the same three requests
//   hostile_pages four pages each post 64 tracking opens to such hosts
//                 (never accepting); then the same three requests
//   background_trips  an interstitial whose pause and resume lists (64 URLs
//                 each) sit on such hosts goes to the background and back
//                 400 times, each trip firing both lists, beside three
//                 hostile ads; then the same three requests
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
//                 time until both are set on its views. `/8`: eight such
//                 ads; `/released`: the four are released by the host
//                 before the other is drawn
//
// and, against hosts that drip their answers (a 200 whose body comes a byte
// a second, without end), what an ad needs with the SDK's own units where
// its own requests are at stake:
//
//   drip_own_impression  a VAST interstitial whose VAST impression list has
//                 four dripping URLs is shown, loaded from a bid payload;
//                 the time from its video's start (its impression) until its
//                 own impression GET (the ad server's URL) arrives;
//                 hung_own_impression: 48 URLs on a host that never answers
//   drip_trackers sixteen live ads each fire a list of 64 tracking URLs on a
//                 dripping host of its own (four places each: the session's
//                 64); then a native ad unit is loaded and shown: the time
//                 until its images are set and its impression GET arrives
//   healthy_lists a VAST interstitial with 64 URLs (the list cap) in its
//                 impression list and in each of its progress events' lists,
//                 on a host that answers at once, plays its video to the end:
//                 the time until every URL has been sent (the case fails when
//                 one is not)
//   drip_images   hung_images with four (`/8`: eight) ads whose image hosts
//                 answer and drip the body
//
// and, against hosts that drip just above the rate floor (about 1.5 KiB/s),
// which only the time limits bound:
//
//   trickle_trackers  drip_trackers on such hosts: each tracker holds its
//                 place the tracking time limit (15 s), then is delivered,
//                 its host having answered
//   trickle_images  hung_images behind eight (`/8`) or sixteen (`/16`) ads
//                 whose image hosts announce their images' length (200 KB),
//                 as image hosts do, and drip it: each is let go at its
//                 first window, which shows that it cannot come in time
//   unannounced_images/8  trickle_images/8 with hosts that announce no
//                 length: only the image's time limit (15 s) lets each go,
//                 so the other ad's icon comes in the second round (not in
//                 CI's run)
//   image_wait    two live ads' tracking lists on one such host fill its six
//                 places in the session; three native ads whose quick images
//                 sit there too take the six image places, their GETs
//                 waiting behind the trackers; then another native ad, whose
//                 images are on another host: the time until they are set
//   large_place   six native ads whose images announce 3 MB and drip, each
//                 fetched again in the one large image place; then another
//                 ad whose main image is an honest one of 2.5 MB, which
//                 takes the large place in its turn
//   drip_own_impressions/8  eight live ads each send four own impression
//                 GETs (first-party) to such a host of their own; then
//                 another ad's own impression GET, to a host that answers
//
// Counters: seconds (the slowest of what was timed), for page_flood and
// background_trips the requests refused, and for hostile_ads, hostile_pages
// and background_trips the sockets the SDK holds to the hung hosts while
// they hang (`sockets`). The program exits with status 1 when any timed
// request fails or takes more than its bound (10 s, well under the
// 120-second limit that a request held behind hung ones would wait; 5 s
// behind hostile ads, pages or trips and for the own impressions (those of
// drip_own_impressions/8 included); for hung_images, drip_trackers,
// drip_images, trickle_images/8 and unannounced_images/8 kImageBound, 15 s;
// 20 s for trickle_trackers and image_wait; 30 s for trickle_images/16,
// unannounced_images/16 and large_place), so CI's one-iteration run guards the fairness of the places.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/StoredAPIKey.h"
#include "QuorvelAds/core/TolvarClient.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/core/TrackingURLs.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"
#include "QuorvelAds/presentation/native/NativeRenderer.h"
#include "QuorvelAds/presentation/web/PageTrackingRequests.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "QuorvelAds/units/Quorvel.h"
#include "native_image_views.h"
#include "platform/support/LoopbackListener.h"
#include "platform/support/LoopbackServer.h"
#include "support/ImageFixtures.h"
#include "tools/fake-adserver/BidPayloadEncoding.h"

namespace QuorvelAds::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CannedResponse;
using testing::LoopbackListener;
using testing::LoopbackServer;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;
constexpr auto kImageBound = 15s;
// What the log calls a request of the ads' impression lists.
constexpr std::string_view kImpressionRequest = "An impression's tracking request";
// What another ad's requests may take behind hostile ads or pages.
constexpr auto kHostileBound = 5s;
// What they may take behind hosts that drip just above the rate floor,
// which only the time limits bound: behind sixteen ads' trackers (each
// holding its place kTrackingTimeLimit, 15 s), or images that wait in the
// session behind such trackers.
constexpr auto kTricklingTrackersBound = 20s;
// What an honest large image may take behind six ads whose images announce
// 3 MB and drip, taking the large image place in turn.
constexpr auto kLargePlaceBound = 30s;
// The length a dripping image announces, as image hosts do: a main image of
// 200 KB, which at 1.5 KiB/s would take two minutes.
constexpr std::uint64_t kDrippedImageLength = 200'000;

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

// How hostile hosts treat the GETs they get.
enum class Hostile {
  hang,  // accept the connection and never answer
  drip,  // answer 200 and send the body a byte a second, without end: a
         // transfer to it never stalls, and only a rate floor lets it go
         // before its time limit
};

// `count` hosts of their own, each answering every one of `paths` with
// `answer`.
std::vector<std::unique_ptr<LoopbackServer>> hostileHosts(int count, const std::vector<std::string>& paths,
                                                          const CannedResponse& answer) {
  std::vector<std::unique_ptr<LoopbackServer>> hosts;
  for (int i = 0; i < count; ++i) {
    hosts.push_back(std::make_unique<LoopbackServer>());
    for (const std::string& path : paths) hosts.back()->respond(path, answer);
  }
  return hosts;
}

// What a host that treats a GET as `how` answers.
CannedResponse hostileAnswer(Hostile how) {
  return how == Hostile::hang ? CannedResponse::hanging() : CannedResponse::endless(1000ms);
}

// A 200 whose body comes just above the rate floor, about 1.5 KiB/s (154
// bytes every 100 ms), announcing `length` bytes (none: no length, without
// end): a host that a floor alone would hold to a transfer's whole time
// limit.
CannedResponse trickling(std::optional<std::uint64_t> length = std::nullopt) {
  return CannedResponse::dripping(100ms, 154, length);
}

std::vector<std::unique_ptr<LoopbackServer>> hostileHosts(int count, const std::vector<std::string>& paths,
                                                          Hostile how) {
  return hostileHosts(count, paths, hostileAnswer(how));
}

void stopAll(std::vector<std::unique_ptr<LoopbackServer>>& hosts) {
  for (auto& host : hosts) host->stop();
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
  const auto neededBy = std::make_shared<int>();
  const auto arrived = [arrivals](HTTPResult result) {
    arrivals->add(result.response && result.response->statusCode == 200);
  };
  const Clock::time_point start = Clock::now();
  HTTPClient(ad).get(*URL::parse(host.url("/impression")), arrived);
  for (const char* path : {"/main.jpg", "/icon.png"})
    HTTPClient(ad).getImage(*URL::parse(host.url(path)), std::make_shared<TransferTask>(neededBy), arrived);
  if (!arrivals->wait(3, 2 * kBound) || arrivals->failed() > 0) tooSlow = true;
  return Clock::now() - start;
}

void report(benchmark::State& state, Clock::duration slowest, Clock::duration bound = kBound) {
  const double seconds = std::chrono::duration<double>(slowest).count();
  state.SetIterationTime(seconds);
  state.counters["seconds"] = seconds;
  if (slowest > bound) {
    tooSlow = true;
    const std::string error = "an ad's requests waited past the bound: " + std::to_string(seconds) + " s";
    state.SkipWithError(error.c_str());
  }
}

void hungList(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::string> paths = numberedPaths("/t", 64);
    auto hosts = hostileHosts(3, paths, Hostile::hang);
    LoopbackServer answering;
    std::vector<std::string> listed;
    for (int i = 0; i < 64; ++i) listed.push_back(hosts[i % 3]->url(paths[i]));
    fetchTrackingURLs(listed, TransferOwner::unique(), TrackingKind::impression, kImpressionRequest,
                      Tolvar_SDKError::Reason::vastInvalidImpressionURL, [](const Tolvar_Error&) {});
    hosts[0]->waitForRequests(1, std::chrono::milliseconds(kBound));
    report(state, anotherAdsRequests(answering));
    stopAll(hosts);
  }
}

void pageFlood(benchmark::State& state) {
  for (auto _ : state) {
    LoopbackServer answering;
    auto hosts = hostileHosts(3, {}, Hostile::hang);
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
    stopAll(hosts);
  }
}

// A host on loopback that never answers: it listens and never accepts (the
// connections wait in its backlog, their requests unread), or accepts every
// connection and never reads or sends a byte. Ending it closes everything,
// which fails the transfers to it at once.
class HungHost {
 public:
  enum class Kind { neverAccepts, silent };

  explicit HungHost(Kind kind) : kind_(kind), listener_(128) {
    if (!listener_.listening()) std::abort();
    if (kind_ == Kind::silent) acceptor_ = std::thread([this] { acceptUntilStopped(); });
  }
  ~HungHost() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (int connection : accepted_) close(connection);
  }
  HungHost(const HungHost&) = delete;
  HungHost& operator=(const HungHost&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  std::string url(std::string_view path) const { return listener_.url(path); }
  // The connections that have reached it: waiting in its backlog, or
  // accepted.
  std::size_t connections() {
    if (kind_ == Kind::silent) {
      std::lock_guard lock(mutex_);
      return accepted_.size();
    }
    // For a listening socket, Linux gives the length of its backlog here.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(listener_.socket(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return info.tcpi_unacked;
  }

 private:
  void acceptUntilStopped() {
    while (!stopping_) {
      pollfd ready{listener_.socket(), POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const int connection = accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard lock(mutex_);
      accepted_.push_back(connection);
    }
  }

  const Kind kind_;
  const LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> accepted_;
};

// Hung hosts, three for each of `parties` parties, and the URLs of each
// party's list of 64 on its three.
struct HungParties {
  HungParties(int parties, HungHost::Kind kind) {
    for (int party = 0; party < parties; ++party) {
      for (int i = 0; i < 3; ++i) hosts.push_back(std::make_unique<HungHost>(kind));
      lists.emplace_back();
      for (int i = 0; i < 64; ++i) {
        lists.back().push_back(hosts[3 * party + i % 3]->url("/p" + std::to_string(party) + "/" + std::to_string(i)));
      }
    }
  }
  // Waits until `count` connections in all have reached the hosts.
  bool waitForConnections(std::size_t count) {
    const Clock::time_point end = Clock::now() + kBound;
    while (Clock::now() < end) {
      std::size_t reached = 0;
      for (const auto& host : hosts) reached += host->connections();
      if (reached >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::set<std::uint16_t> ports() const {
    std::set<std::uint16_t> result;
    for (const auto& host : hosts) result.insert(host->port());
    return result;
  }

  std::vector<std::unique_ptr<HungHost>> hosts;
  std::vector<std::vector<std::string>> lists;
};

// The sockets of this process connected to one of `ports`: the SDK's side
// of its connections to those servers (read from /proc: the socket inodes
// among the open descriptors, and their peers in the TCP table).
int socketsTo(const std::set<std::uint16_t>& ports) {
  std::set<std::string> inodes;
  if (DIR* descriptors = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(descriptors)) {
      char target[64] = {};
      const std::string path = std::string("/proc/self/fd/") + entry->d_name;
      if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
      const std::string_view link(target);
      if (link.starts_with("socket:[")) inodes.insert(std::string(link.substr(8, link.size() - 9)));
    }
    closedir(descriptors);
  }
  int count = 0;
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const std::size_t colon = remote.find(':');
    if (colon == std::string::npos || !inodes.contains(inode)) continue;
    if (ports.contains(static_cast<std::uint16_t>(std::stoul(remote.substr(colon + 1), nullptr, 16)))) ++count;
  }
  return count;
}

// Each of `parties`' lists from the `first` on, fired as a live ad fires its
// impression list, for an ad of its own.
void fireImpressionLists(const HungParties& parties, std::size_t first = 0) {
  for (std::size_t ad = first; ad < parties.lists.size(); ++ad) {
    fetchTrackingURLs(parties.lists[ad], TransferOwner::unique(), TrackingKind::impression, kImpressionRequest,
                      Tolvar_SDKError::Reason::vastInvalidImpressionURL, [](const Tolvar_Error&) {});
  }
}

// Once `connections` transfers have reached the parties' hosts, counts the
// SDK's sockets to them and times another ad's requests, to a host that
// answers.
void timeAnotherAd(benchmark::State& state, HungParties& parties, std::size_t connections) {
  LoopbackServer answering;
  if (!parties.waitForConnections(connections)) tooSlow = true;
  state.counters["sockets"] = socketsTo(parties.ports());
  report(state, anotherAdsRequests(answering), kHostileBound);
}

// Eight live ads fire their impression lists, each of 64 URLs on three hung
// hosts of its own: each holds its four places, 32 in all, and keeps the
// rest of its list waiting.
void hostileAds(benchmark::State& state, HungHost::Kind kind) {
  constexpr int kAds = 8;
  for (auto _ : state) {
    HungParties ads(kAds, kind);
    fireImpressionLists(ads);
    timeAnotherAd(state, ads, kAds * kOwnerTransferLimit);
  }
}

// Four pages post 64 tracking opens each to hosts that never accept, and
// stay.
void hostilePages(benchmark::State& state) {
  constexpr int kPages = 4;
  for (auto _ : state) {
    HungParties pages(kPages, HungHost::Kind::neverAccepts);
    std::vector<std::unique_ptr<PageTrackingRequests>> posting;
    for (const std::vector<std::string>& opens : pages.lists) {
      posting.push_back(std::make_unique<PageTrackingRequests>());
      for (const std::string& url : opens) {
        if (posting.back()->send(*URL::parse(url))) tooSlow = true;  // within the page's limit: never refused
      }
    }
    timeAnotherAd(state, pages, kPages * kOwnerTransferLimit);
  }
}

// An interstitial's pause and resume lists, 64 URLs each on three hosts that
// never accept, fired at each of 400 trips to the background and back,
// beside three ads whose impression lists hang the same way: the
// interstitial keeps 256 waiting, and what it fires past them is refused at
// once, so that the waiting queue keeps room for the others.
void backgroundTrips(benchmark::State& state) {
  constexpr int kTrips = 400;
  for (auto _ : state) {
    HungParties parties(4, HungHost::Kind::neverAccepts);
    fireImpressionLists(parties, 1);
    auto refused = std::make_shared<std::atomic<int>>(0);
    HTTPClient interstitial(TransferOwner::unique());
    for (int trip = 0; trip < kTrips; ++trip) {
      for (const char* event : {"/pause", "/resume"}) {
        for (const std::string& url : parties.lists[0]) {
          interstitial.get(*URL::parse(url + event), [refused](HTTPResult result) {
            if (result.error && result.error->code == static_cast<int>(HTTPErrorCode::tooManyWaitingForOwner)) {
              ++*refused;
            }
          });
        }
      }
    }
    timeAnotherAd(state, parties, 4 * kOwnerTransferLimit);
    state.counters["refused"] = refused->load();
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

// Waits until no image holds a place: what hostile ads held went with them.
void letGoOfImagePlaces() {
  EventLoop::main().runUntil([] { return CreativeImageLoader::shared()->placesHeld() == 0; }, 3 * kImageBound);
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
    NativeRenderer::create(loaded, unit)->render(NativeRenderer::viewsOf(*views));
  }

  bool shown() const { return views->mainImage->image() && views->icon->image(); }

  std::shared_ptr<Unit> unit = std::make_shared<Unit>();
  std::shared_ptr<NativeImageViews> views = std::make_shared<NativeImageViews>();
};

// `hostileAds` native ads whose images sit on hostile hosts (a host of their
// own each, answering `answer`), then another: the time until the other's
// two images are set, within `bound`. The main run loop runs meanwhile, as
// a host runs it.
void imagesBehind(benchmark::State& state, int hostileAds, const CannedResponse& answer, bool releasedFirst,
                  Clock::duration bound, const testing::Bytes& anotherMainImage = testing::pngImage(2, 2)) {
  for (auto _ : state) {
    auto hostile = hostileHosts(hostileAds, {"/main.png", "/icon.png"}, answer);
    std::vector<HostNativeAd> hostileNativeAds;
    for (const auto& host : hostile) hostileNativeAds.emplace_back(*host, "/main.png", "/icon.png");
    hostile[0]->waitForRequests(1, std::chrono::milliseconds(kBound));
    if (releasedFirst) {
      for (HostNativeAd& ad : hostileNativeAds) ad.unit.reset();
    }
    LoopbackServer answering;
    const testing::Bytes png = testing::pngImage(2, 2);
    answering.respond("/main.png", CannedResponse(200, std::string(anotherMainImage.begin(), anotherMainImage.end())));
    answering.respond("/icon.png", CannedResponse(200, std::string(png.begin(), png.end())));
    const Clock::time_point start = Clock::now();
    const HostNativeAd another(answering, "/main.png", "/icon.png");
    const bool shown = EventLoop::main().runUntil([&] { return another.shown(); }, 3 * bound);
    if (!shown) tooSlow = true;
    report(state, Clock::now() - start, bound);
    // What the hostile ads still hold goes with them and their hosts, before
    // the next case.
    hostileNativeAds.clear();
    stopAll(hostile);
    letGoOfImagePlaces();
  }
}

void hungImages(benchmark::State& state, int hostileAds, Hostile hosts, bool releasedFirst) {
  imagesBehind(state, hostileAds, hostileAnswer(hosts), releasedFirst, kImageBound);
}

// Whether `host` has been asked for `path`.
bool asked(const LoopbackServer& host, std::string_view path) {
  const std::vector<testing::RecordedRequest> requests = host.requests();
  return std::any_of(requests.begin(), requests.end(),
                     [&](const testing::RecordedRequest& request) { return request.path == path; });
}

// The host app's key window and its root view controller, made once: the
// cases that play whole ad units show them there.
ViewController& rootViewController() {
  static const auto* const window = [] {
    auto* made = new std::shared_ptr<Window>(Window::create(Application::shared()));
    (*made)->setRootViewController(std::make_shared<ViewController>());
    (*made)->makeKeyWindow();
    return made;
  }();
  return *(*window)->rootViewController();
}

// `ad` as a header-bidding auction's payload, which a unit loads without an
// ad server; it stays valid for an hour.
std::string payloadOf(Tolvar_AdResponse ad) {
  ad.setExpirationSeconds(3600);
  Tolvar_AdResponseBatch batch;
  batch.mutableAdResponses().push_back(std::move(ad));
  return fake::encodeBidPayload(batch);
}

// The host's delegate of one interstitial: what it has heard so far.
class HostInterstitial final : public QVInterstitialDelegate {
 public:
  void qvInterstitialDidLoad(QVInterstitial&) override { loaded = true; }
  void qvInterstitialDidFailToLoad(QVInterstitial&) override { failed = true; }
  void qvInterstitialWillShow(QVInterstitial&) override {}
  void qvInterstitialDidShow(QVInterstitial&) override { shown = true; }
  void qvInterstitialWillHide(QVInterstitial&) override {}
  void qvInterstitialDidHide(QVInterstitial&) override {}
  void qvInterstitialImpressionDidTrigger(QVInterstitial&) override {}
  void qvInterstitialClickDidTrigger(QVInterstitial&) override {}
  void qvInterstitialWillRewardUser(QVInterstitial&) override {}
  void qvInterstitialDidFailToDisplay(QVInterstitial&) override { failed = true; }

  bool loaded = false;
  bool shown = false;
  bool failed = false;
};

// A VAST interstitial shown by the host, loaded from a bid payload: its ad
// response carries `vast`, with its video on `adServer`, and its own
// impression URL there ("/impression"). Its video loads, which starts the ad
// and counts its impression: the moment it does, none when it did not start.
struct ShownVASTAd {
  std::shared_ptr<QVInterstitial> unit;
  std::shared_ptr<HostInterstitial> host = std::make_shared<HostInterstitial>();
  std::optional<Clock::time_point> started;

  ShownVASTAd(const char* id, Tolvar_VAST vast, const LoopbackServer& adServer, Duration length)
      : unit(Quorvel::initInterstitialAdUnitFor("bench-vast")) {
    Tolvar_AdResponse response;
    response.setId(id);
    response.setPublisherCreativeType(Tolvar_PublisherCreativeType::vastVideo);
    response.setImpressionURL(adServer.url("/impression"));
    vast.mutableCreative().setUrl(adServer.url("/video.mp4"));
    vast.mutableCreative().setDurationSeconds(std::chrono::duration<double>(length).count());
    response.setVast(std::move(vast));
    unit->setDelegate(host);
    unit->requestAd(payloadOf(response));
    EventLoop::main().runUntil([&] { return host->loaded || host->failed; }, kBound);
    if (host->loaded) unit->showAdWith(rootViewController());
    EventLoop::main().runUntil([&] { return host->shown || host->failed; }, kBound);
    const std::shared_ptr<ViewController> presented = rootViewController().presentedViewController();
    const Clock::time_point now = Clock::now();
    if (host->shown && presented && HeadlessPlatform::loadVideo(*presented->view(), length, Size{1280, 720})) {
      started = now;
    }
  }
  ShownVASTAd(const ShownVASTAd&) = delete;
  ShownVASTAd& operator=(const ShownVASTAd&) = delete;

  ~ShownVASTAd() {
    bool dismissed = false;
    rootViewController().dismiss(false, [&dismissed] { dismissed = true; });
    EventLoop::main().runUntil([&dismissed] { return dismissed; }, kBound);
  }
};

// A VAST interstitial whose impression list holds `urls` URLs on a hostile
// host, shown by the host: from its video's start, which counts its
// impression, the time until its own impression GET reaches the ad
// server's host.
void ownImpression(benchmark::State& state, Hostile hosts, int urls) {
  for (auto _ : state) {
    const std::vector<std::string> paths = numberedPaths("/vast-impression", urls);
    auto hostile = hostileHosts(1, paths, hosts);
    LoopbackServer adServer;
    Tolvar_VAST vast;
    for (const std::string& path : paths) vast.mutableImpressionUrls().push_back(hostile[0]->url(path));
    {
      const ShownVASTAd ad("drip-own-impression", std::move(vast), adServer, 30s);
      const bool arrived =
          ad.started && EventLoop::main().runUntil([&] { return asked(adServer, "/impression"); }, 2 * kBound);
      if (!arrived) tooSlow = true;
      report(state, Clock::now() - ad.started.value_or(Clock::now()), kHostileBound);
    }
    stopAll(hostile);
  }
}

// A VAST interstitial whose impression list and each of its progress
// events' lists (creativeView, start, the quartiles, complete) hold 64 URLs
// (the list cap) on a host that answers at once, played to its end: every
// URL must reach the host; the time from its video's start until the last
// one does.
void healthyLists(benchmark::State& state) {
  using Event = Tolvar_VAST_Creative_TrackingEvent;
  const std::vector<Event::TypeEnum> events = {Event::TypeEnum::creativeView,  Event::TypeEnum::start,
                                               Event::TypeEnum::firstQuartile, Event::TypeEnum::midpoint,
                                               Event::TypeEnum::thirdQuartile, Event::TypeEnum::complete};
  constexpr auto kVideoLength = 4s;
  const int listCap = static_cast<int>(kTrackingURLListLimit);
  for (auto _ : state) {
    LoopbackServer trackers;
    LoopbackServer adServer;
    Tolvar_VAST vast;
    for (const std::string& path : numberedPaths("/impression-", listCap)) {
      trackers.respond(path, CannedResponse(200));
      vast.mutableImpressionUrls().push_back(trackers.url(path));
    }
    for (const Event::TypeEnum type : events) {
      const std::string prefix = "/event-" + std::to_string(static_cast<int>(type)) + "-";
      for (const std::string& path : numberedPaths(prefix.c_str(), listCap)) {
        trackers.respond(path, CannedResponse(200));
        Event& event = vast.mutableCreative().mutableTrackingEvents().emplace_back();
        event.setType(type);
        event.setUri(trackers.url(path));
      }
    }
    const std::size_t listed = static_cast<std::size_t>(listCap) * (events.size() + 1);
    const ShownVASTAd ad("healthy-lists", std::move(vast), adServer, kVideoLength);
    const bool allSent = ad.started && EventLoop::main().runUntil(
                                           [&] { return trackers.requests().size() >= listed; }, kVideoLength + kBound);
    state.counters["sent"] = static_cast<double>(trackers.requests().size());
    state.counters["listed"] = static_cast<double>(listed);
    if (!allSent) {
      tooSlow = true;
      state.SkipWithError("a healthy ad's tracking URLs were not all sent");
    }
    report(state, Clock::now() - ad.started.value_or(Clock::now()), kVideoLength + kHostileBound);
  }
}

// The host's delegate of one native ad, and its image views in the key
// window's root view, where the ad counts as seen.
class HostNativeUnit final : public QVNativeDelegate {
 public:
  HostNativeUnit() {
    views->mainImage->setFrame(Rect(10, 60, 330, 100));
    views->icon->setFrame(Rect(10, 10, 40, 40));
  }
  void qvNativeDidLoad(QVNative&) override { loaded = true; }
  void qvNativeDidFailToLoad(QVNative&) override { failed = true; }
  void qvNativeModalWillShow(QVNative&) override {}
  void qvNativeModalDidShow(QVNative&) override {}
  void qvNativeModalWillHide(QVNative&) override {}
  void qvNativeModalDidHide(QVNative&) override {}
  void qvNativeImpressionDidTrigger(QVNative&) override {}
  void qvNativeClickDidTrigger(QVNative&) override {}
  void qvNativeDidFailToDisplay(QVNative&) override { failed = true; }

  // The views in the window, for the unit to draw the ad in.
  void showViews() {
    View& root = *rootViewController().view();
    root.addSubview(views->mainImage);
    root.addSubview(views->icon);
  }
  void removeViews() {
    views->mainImage->removeFromSuperview();
    views->icon->removeFromSuperview();
  }
  bool imagesSet() const { return views->mainImage->image() && views->icon->image(); }

  std::shared_ptr<NativeImageViews> views = std::make_shared<NativeImageViews>();
  bool loaded = false;
  bool failed = false;
};

// Sixteen live ads whose tracking lists (64 URLs each) sit on hosts of their
// own answering `answer` hold the shared session's 64 places; then a native
// ad unit is loaded from a bid payload and shown: the time until its two
// images are set and its impression GET has reached the ad server's host,
// within `bound`.
void trackersBehind(benchmark::State& state, const CannedResponse& answer, Clock::duration bound) {
  constexpr int kAds = 16;
  for (auto _ : state) {
    const std::vector<std::string> paths = numberedPaths("/t", 64);
    auto dripping = hostileHosts(kAds, paths, answer);
    std::vector<TransferOwner> liveAds;
    for (int ad = 0; ad < kAds; ++ad) {
      liveAds.push_back(TransferOwner::unique());
      std::vector<std::string> listed;
      for (const std::string& path : paths) listed.push_back(dripping[ad]->url(path));
      fetchTrackingURLs(listed, liveAds.back(), TrackingKind::impression, kImpressionRequest,
                        Tolvar_SDKError::Reason::vastInvalidImpressionURL, [](const Tolvar_Error&) {});
    }
    for (auto& host : dripping) host->waitForRequests(kOwnerTransferLimit, std::chrono::milliseconds(kBound));

    LoopbackServer adServer;
    const testing::Bytes png = testing::pngImage(2, 2);
    for (const char* path : {"/main.png", "/icon.png"}) {
      adServer.respond(path, CannedResponse(200, std::string(png.begin(), png.end())));
    }
    Tolvar_AdResponse response;
    response.setId("drip-trackers");
    response.setPublisherCreativeType(Tolvar_PublisherCreativeType::native);
    response.setImpressionURL(adServer.url("/impression"));
    Tolvar_Native native;
    native.mutableMainImage().setUrl(adServer.url("/main.png"));
    Tolvar_Native_Image icon;
    icon.setUrl(adServer.url("/icon.png"));
    native.setIcon(icon);
    response.setNative(native);

    const Clock::time_point start = Clock::now();
    const std::shared_ptr<QVNative> unit = Quorvel::initNativeAdUnitFor("bench-native");
    const auto host = std::make_shared<HostNativeUnit>();
    unit->setDelegate(host);
    unit->setViewAdapter(host->views);
    unit->requestAd(payloadOf(response));
    EventLoop::main().runUntil([&] { return host->loaded || host->failed; }, kBound);
    if (host->loaded) {
      host->showViews();
      unit->renderAd();
    }
    const bool done =
        host->loaded && EventLoop::main().runUntil([&] { return host->imagesSet() && asked(adServer, "/impression"); },
                                                   2 * bound);
    if (!done) tooSlow = true;
    report(state, Clock::now() - start, bound);
    host->removeViews();
    stopAll(dripping);
  }
}

void dripTrackers(benchmark::State& state) { trackersBehind(state, hostileAnswer(Hostile::drip), kImageBound); }

// Sixteen live ads whose trackers drip just above the rate floor: each
// tracker holds its place until the tracking time limit, and is delivered
// then, its status having come.
void trickleTrackers(benchmark::State& state) { trackersBehind(state, trickling(), kTricklingTrackersBound); }

// `hostileAds` native ads whose images drip just above the rate floor,
// announcing their length: each is let go at its first window, which shows
// that it cannot come within its time limit. Or announcing none: then each
// gives its place back at its first window, its time share, to the images
// waiting for their first turns.
void trickleImages(benchmark::State& state, int hostileAds, bool announced, Clock::duration bound) {
  imagesBehind(state, hostileAds, trickling(announced ? std::optional(kDrippedImageLength) : std::nullopt), false,
               bound);
}

// Two live ads whose tracking lists (64 URLs each) sit on one host that
// drips just above the rate floor, filling its six places in the session;
// three native ads whose quick images sit on that host too take the six
// image places, their GETs waiting in the session behind the trackers; then
// another native ad, whose images are on another host: the time until they
// are set. The waiting images hold their places at most their time limit
// from the places, whatever the trackers do.
void imageWait(benchmark::State& state) {
  for (auto _ : state) {
    LoopbackServer crowded;
    const std::vector<std::string> paths = numberedPaths("/t", 64);
    for (const std::string& path : paths) crowded.respond(path, trickling());
    const testing::Bytes png = testing::pngImage(2, 2);
    const CannedResponse quick(200, std::string(png.begin(), png.end()));
    std::vector<std::string> listed;
    for (const std::string& path : paths) listed.push_back(crowded.url(path));
    for (int ad = 0; ad < 2; ++ad) {
      fetchTrackingURLs(listed, TransferOwner::unique(), TrackingKind::impression, kImpressionRequest,
                        Tolvar_SDKError::Reason::vastInvalidImpressionURL, [](const Tolvar_Error&) {});
    }
    crowded.waitForRequests(kHostTransferLimit, std::chrono::milliseconds(kBound));
    std::vector<std::unique_ptr<HostNativeAd>> waiting;
    for (int ad = 0; ad < 3; ++ad) {
      const std::string prefix = "/ad" + std::to_string(ad);
      crowded.respond(prefix + "/main.png", quick);
      crowded.respond(prefix + "/icon.png", quick);
      waiting.push_back(std::make_unique<HostNativeAd>(crowded, prefix + "/main.png", prefix + "/icon.png"));
    }
    LoopbackServer other;
    other.respond("/main.png", quick);
    other.respond("/icon.png", quick);
    const Clock::time_point start = Clock::now();
    const HostNativeAd another(other, "/main.png", "/icon.png");
    const bool shown = EventLoop::main().runUntil([&] { return another.shown(); }, 3 * kTricklingTrackersBound);
    if (!shown) tooSlow = true;
    report(state, Clock::now() - start, kTricklingTrackersBound);
    waiting.clear();
    crowded.stop();
    letGoOfImagePlaces();
  }
}

// Six native ads whose images announce 3 MB and drip just above the rate
// floor: each is too large for an image place and is fetched again in the
// one large place, where its first window shows that it cannot come in
// time; then another ad whose main image is an honest one of 2.5 MB, which
// takes the large place in its turn: the time until its images are set.
void largePlace(benchmark::State& state) {
  static const testing::Bytes honest = testing::jpegImage(1936, 1936);
  state.counters["image_MB"] = static_cast<double>(honest.size()) / 1e6;
  imagesBehind(state, 6, trickling(3'000'000), false, kLargePlaceBound, honest);
}


// Eight live ads, each with its own impression URLs (four, the ad server's
// own: first-party GETs, as AdUnitLifecycle::fetchImpressionURLs sends them)
// on a host of its own that drips its answer just above the rate floor;
// then another ad's own impression GET, to a host that answers: the time
// until its answer arrives.
void dripOwnImpressions(benchmark::State& state) {
  constexpr int kAds = 8;
  constexpr int kOwnURLs = 4;
  for (auto _ : state) {
    const std::vector<std::string> paths = numberedPaths("/impression", kOwnURLs);
    auto dripping = hostileHosts(kAds, paths, trickling());
    for (const auto& host : dripping) {
      HTTPClient ad(TransferOwner::unique());
      for (const std::string& path : paths) ad.getFirstParty(*URL::parse(host->url(path)), nullptr);
    }
    // The first-party places the hostile ads may take are theirs now.
    const Clock::time_point end = Clock::now() + kBound;
    const auto reached = [&] {
      std::size_t requests = 0;
      for (const auto& host : dripping) requests += host->requests().size();
      return requests;
    };
    while (reached() < static_cast<std::size_t>(kAds) && Clock::now() < end) std::this_thread::sleep_for(5ms);

    LoopbackServer adServer;
    auto arrivals = std::make_shared<Arrivals>();
    const Clock::time_point start = Clock::now();
    HTTPClient(TransferOwner::unique())
        .getFirstParty(*URL::parse(adServer.url("/impression")), [arrivals](HTTPResult result) {
          arrivals->add(result.response && result.response->statusCode == 200);
        });
    if (!arrivals->wait(1, kGetTimeLimit + kBound) || arrivals->failed() > 0) tooSlow = true;
    state.counters["hostile_requests"] = static_cast<double>(reached());
    report(state, Clock::now() - start, kHostileBound);
    stopAll(dripping);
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
  registerCase("fairness/hostile_ads/never_accept",
               [](benchmark::State& state) { hostileAds(state, HungHost::Kind::neverAccepts); });
  registerCase("fairness/hostile_ads/silent",
               [](benchmark::State& state) { hostileAds(state, HungHost::Kind::silent); });
  registerCase("fairness/hostile_pages", hostilePages);
  registerCase("fairness/background_trips", backgroundTrips);
  registerCase("fairness/slow_reports", slowReports);
  registerCase("fairness/hung_loads", hungLoads);
  registerCase("fairness/hung_images",
               [](benchmark::State& state) { hungImages(state, 4, Hostile::hang, false); });
  registerCase("fairness/hung_images/8",
               [](benchmark::State& state) { hungImages(state, 8, Hostile::hang, false); });
  registerCase("fairness/hung_images/released",
               [](benchmark::State& state) { hungImages(state, 4, Hostile::hang, true); });
  registerCase("fairness/drip_own_impression",
               [](benchmark::State& state) { ownImpression(state, Hostile::drip, 4); });
  registerCase("fairness/hung_own_impression",
               [](benchmark::State& state) { ownImpression(state, Hostile::hang, 48); });
  registerCase("fairness/drip_trackers", dripTrackers);
  registerCase("fairness/healthy_lists", healthyLists);
  registerCase("fairness/drip_own_impressions/8", dripOwnImpressions);
  registerCase("fairness/drip_images",
               [](benchmark::State& state) { hungImages(state, 4, Hostile::drip, false); });
  registerCase("fairness/drip_images/8",
               [](benchmark::State& state) { hungImages(state, 8, Hostile::drip, false); });
  registerCase("fairness/trickle_trackers", trickleTrackers);
  registerCase("fairness/trickle_images/8",
               [](benchmark::State& state) { trickleImages(state, 8, true, kImageBound); });
  registerCase("fairness/trickle_images/16", [](benchmark::State& state) { trickleImages(state, 16, true, 30s); });
  registerCase("fairness/unannounced_images/8",
               [](benchmark::State& state) { trickleImages(state, 8, false, kImageBound); });
  registerCase("fairness/unannounced_images/16",
               [](benchmark::State& state) { trickleImages(state, 16, false, 30s); });
  registerCase("fairness/image_wait", imageWait);
  registerCase("fairness/large_place", largePlace);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return tooSlow ? 1 : 0;
}
