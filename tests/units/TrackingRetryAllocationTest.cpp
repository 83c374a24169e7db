// A tracking request that memory refuses before it leaves goes once memory is
// back, exactly once, or is named with its kind and its URL: an
// impression's, a click's and a video event's request, made in advance, is
// sent with each allocation of its sending failed in turn (the n-th alone,
// and every one from the n-th on for a few seconds), wherever that is (the
// GET, the session, the transport, the outcome's way back); then memory
// comes back. One that memory refuses for longer than its bound is named
// once, never requested; the requests kept go again the impression first;
// and they wait while the app is away. Time is virtual; the transport
// records what reached it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "protobuf/failing_allocator.h"
#include "support/TestEnvironment.h"
#include "units/ArmedRun.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;

struct Tracked {
  const char* name;
  TrackingKind kind;
  const char* what;
  const char* url;
  bool firstParty;
};

void PrintTo(const Tracked& tracked, std::ostream* os) { *os << tracked.name; }

const Tracked kImpression{"an impression's", TrackingKind::impression, "An impression's tracking request",
                          "https://tracking.example/impression/1", true};
const Tracked kClick{"a click's", TrackingKind::click, "A click's tracking request", "https://click.example/landing",
                     true};
const Tracked kComplete{"a video's complete event's", TrackingKind::event,
                        "A video's complete event's tracking request", "https://tracking.example/vast/complete",
                        false};

PreparedTrackingRequest prepared(const Tracked& tracked) {
  return prepareTrackingRequest(
      {*URL::parse(tracked.url), HTTPClient(TransferOwner::unique()), tracked.firstParty, tracked.kind, tracked.what});
}

// What a run saw: the URLs that reached the transport, and the log.
struct Seen {
  std::vector<std::string> requested;
  std::vector<std::string> lines;

  long requests(const Tracked& tracked) const { return std::count(requested.begin(), requested.end(), tracked.url); }
  long namedDropped(const Tracked& tracked) const {
    return std::count(lines.begin(), lines.end(),
                      std::string(tracked.what) + " was dropped: out of memory " + tracked.url);
  }
};

// A world whose log names the URLs its lines are about, and whose transport
// holds its answers until the run lets them arrive.
struct World {
  World() { env.transport().holdAnswers(true); }

  Seen seen() {
    writeKeptDropLines();
    return {env.requestedURLs(), capture.messages()};
  }

  ScopedLogCapture capture{sdkLog()};
  ScopedShowPrivateData urls{sdkLog()};
  TestEnvironment env;
};

class TrackingRetryAllocationTest : public ::testing::TestWithParam<std::tuple<Tracked, AllocationFailure>> {};

TEST_P(TrackingRetryAllocationTest, ARequestRefusedBeforeItLeftGoesExactlyOnceOnceMemoryIsBack) {
  const Tracked& tracked = std::get<0>(GetParam());
  const AllocationFailure mode = std::get<1>(GetParam());
  long held = 0;
  const long runs = sweepAllocationFailures(5000, [&](long n) {
    SCOPED_TRACE(n);
    World world;
    const PreparedTrackingRequest request = prepared(tracked);
    bool failureCame = false;
    {
      ArmedRun run(mode, n);
      EXPECT_FALSE(run.call([&] { sendTrackingRequest(request); }));
      run.settle(world.env);
      // Memory that stays short stays so for a few of the request's turns.
      if (mode == AllocationFailure::fromThenOn) run.advance(world.env, 3s, 500ms);
      failureCame = run.disarm();
      EXPECT_EQ(run.loopThrows, 0);
    }
    if (world.env.transport().requestCount() == 0) ++held;
    world.env.advance(kTrackingRetryInterval);
    const Seen seen = world.seen();
    SCOPED_TRACE(::testing::PrintToString(seen.lines));
    EXPECT_EQ(seen.requests(tracked), 1);
    EXPECT_EQ(seen.namedDropped(tracked), 0);
    EXPECT_EQ(keptTrackingRequestCount(), 0u);
    // Nothing goes a second time later.
    world.env.advance(10 * kTrackingRetryInterval);
    EXPECT_EQ(world.seen().requests(tracked), 1);
    return failureCame && !::testing::Test::HasFailure();
  });
  EXPECT_GT(runs, 0);
  EXPECT_GT(held, 0) << "memory never held the request back";
  std::printf("%s request, %s: %ld runs, %ld held back until memory came back\n", tracked.name, modeName(mode), runs,
              held);
}

INSTANTIATE_TEST_SUITE_P(Requests, TrackingRetryAllocationTest,
                         ::testing::Combine(::testing::Values(kImpression, kClick, kComplete),
                                            ::testing::Values(AllocationFailure::once, AllocationFailure::fromThenOn)));

TEST(TrackingRetryBoundTest, ARequestMemoryRefusesPastItsBoundIsNamedOnceWithItsKindAndURLAndNeverRequested) {
  for (const Tracked& tracked : {kImpression, kClick, kComplete}) {
    SCOPED_TRACE(tracked.name);
    World world;
    const PreparedTrackingRequest request = prepared(tracked);
    armAllocationFailure(AllocationFailure::fromThenOn, 0);
    sendTrackingRequest(request);
    EventLoop::main().runFor(kTrackingRetryInterval * (kTrackingRetryTries + 1));
    disarmAllocationFailure();
    world.env.advance(10 * kTrackingRetryInterval);
    const Seen seen = world.seen();
    SCOPED_TRACE(::testing::PrintToString(seen.lines));
    EXPECT_EQ(seen.requests(tracked), 0);
    EXPECT_EQ(seen.namedDropped(tracked), 1);
    EXPECT_EQ(keptTrackingRequestCount(), 0u);
  }
}

// When every slot is taken, an impression takes the slot of the newest
// event, or else of the newest click (they go last, so they give way
// first); a request of any other kind, or an impression among impressions
// alone, finds none and is named. The kept ones go the impressions first,
// then the clicks, then the events.
TEST(TrackingRetryOrderTest, WhenEverySlotIsTakenAnImpressionTakesTheNewestEventsSlotThenTheNewestClicks) {
  struct Kept {
    TrackingKind kind;
    std::size_t count;
  };
  struct Case {
    const char* name;
    std::vector<Kept> slots;  // in the order kept
    TrackingKind arriving;
    // The slot that gives way (by its place in `slots`), or none: the
    // arriving request is named.
    std::optional<std::size_t> givesWay;
  };
  const std::size_t all = kTrackingRetrySlots;
  const std::vector<Case> cases = {
      {"events, then a click: the newest event gives way, not the newer click",
       {{TrackingKind::event, all - 1}, {TrackingKind::click, 1}}, TrackingKind::impression, all - 2},
      {"a click, then events", {{TrackingKind::click, 1}, {TrackingKind::event, all - 1}}, TrackingKind::impression,
       all - 1},
      {"clicks and impressions: the newest click", {{TrackingKind::click, all / 2}, {TrackingKind::impression, all / 2}},
       TrackingKind::impression, all / 2 - 1},
      {"impressions alone", {{TrackingKind::impression, all}}, TrackingKind::impression, std::nullopt},
      {"a click finds no slot", {{TrackingKind::event, all}}, TrackingKind::click, std::nullopt},
      {"an event finds no slot", {{TrackingKind::event, all}}, TrackingKind::event, std::nullopt},
  };
  const auto urlOf = [](TrackingKind kind, std::size_t place) {
    const char* name = kind == TrackingKind::impression ? "impression" : kind == TrackingKind::click ? "click" : "event";
    return "https://tracking.example/" + std::string(name) + "/" + std::to_string(place);
  };
  const auto whatOf = [](TrackingKind kind) {
    return kind == TrackingKind::impression ? kImpression.what : kind == TrackingKind::click ? kClick.what : kComplete.what;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    std::vector<PreparedTrackingRequest> requests;
    for (const Kept& kept : c.slots) {
      for (std::size_t i = 0; i < kept.count; ++i) {
        const TrackingKind kind = kept.kind;
        requests.push_back(prepareTrackingRequest({*URL::parse(urlOf(kind, requests.size())),
                                                   HTTPClient(TransferOwner::unique()), false, kind, whatOf(kind)}));
      }
    }
    ASSERT_EQ(requests.size(), kTrackingRetrySlots);
    const std::size_t arrivingPlace = requests.size();
    requests.push_back(prepareTrackingRequest({*URL::parse(urlOf(c.arriving, arrivingPlace)),
                                               HTTPClient(TransferOwner::unique()), false, c.arriving,
                                               whatOf(c.arriving)}));
    armAllocationFailure(AllocationFailure::fromThenOn, 0);
    for (const PreparedTrackingRequest& request : requests) sendTrackingRequest(request);
    disarmAllocationFailure();
    EXPECT_EQ(keptTrackingRequestCount(), kTrackingRetrySlots);
    const std::size_t named = c.givesWay.value_or(arrivingPlace);
    const Seen before = world.seen();
    EXPECT_EQ(std::count_if(before.lines.begin(), before.lines.end(),
                            [](const std::string& line) { return line.find(" was dropped: ") != std::string::npos; }),
              1)
        << ::testing::PrintToString(before.lines);
    EXPECT_EQ(std::count(before.lines.begin(), before.lines.end(),
                         std::string(requests[named]->what) + " was dropped: out of memory " +
                             requests[named]->url.absoluteString()),
              1)
        << ::testing::PrintToString(before.lines);

    world.env.advance(kTrackingRetryInterval);
    // What was kept goes, the impressions first, then the clicks, then the
    // events, each in the order of the slots (an impression where it took
    // one).
    std::vector<PreparedTrackingRequest> slots(requests.begin(), requests.begin() + kTrackingRetrySlots);
    if (c.givesWay) slots[*c.givesWay] = requests[arrivingPlace];
    std::vector<std::string> expected;
    for (const TrackingKind kind : {TrackingKind::impression, TrackingKind::click, TrackingKind::event}) {
      for (const PreparedTrackingRequest& request : slots) {
        if (request->kind == kind) expected.push_back(request->url.absoluteString());
      }
    }
    EXPECT_EQ(world.seen().requested, expected);
  }
}

// What an ad counted on screen goes on the app's return, never while it is
// away: the turns of the requests kept wait for it.
TEST(TrackingRetryAwayTest, ARequestKeptWhileTheAppIsAwayGoesOnItsReturn) {
  World world;
  const PreparedTrackingRequest impression = prepared(kImpression);
  armAllocationFailure(AllocationFailure::fromThenOn, 0);
  sendTrackingRequest(impression);
  disarmAllocationFailure();
  HeadlessPlatform::enterBackground();
  world.env.advance(60 * kTrackingRetryInterval);
  EXPECT_EQ(world.seen().requests(kImpression), 0) << "a kept request went while the app was away";
  EXPECT_EQ(keptTrackingRequestCount(), 1u);
  HeadlessPlatform::enterForeground();
  world.env.advance(kTrackingRetryInterval);
  const Seen seen = world.seen();
  EXPECT_EQ(seen.requests(kImpression), 1);
  EXPECT_EQ(seen.namedDropped(kImpression), 0);
  EXPECT_EQ(keptTrackingRequestCount(), 0u);
}

// The requests still kept when the app quits are named then, each once with
// its kind and URL, whether the log can still write the lines or memory
// has run out by then (the lines go straight to stderr): a child process
// keeps 30 and calls exit.
constexpr std::size_t kKeptAtQuit = 30;

std::string keptAtQuitURL(std::size_t i) { return "https://tracking.example/kept/" + std::to_string(i); }

// The child: keeps kKeptAtQuit impressions' requests, memory refusing each,
// and quits, with memory back or without.
[[noreturn]] void keepAndQuit(bool memoryAtExit) {
  TestEnvironment env;
  sdkLog().setShowsPrivateData(true);
  std::vector<PreparedTrackingRequest> requests;
  for (std::size_t i = 0; i < kKeptAtQuit; ++i) {
    requests.push_back(prepareTrackingRequest({*URL::parse(keptAtQuitURL(i)), HTTPClient(TransferOwner::unique()),
                                               true, TrackingKind::impression, kImpression.what}));
  }
  armAllocationFailure(AllocationFailure::fromThenOn, 0);
  for (const PreparedTrackingRequest& request : requests) sendTrackingRequest(request);
  if (memoryAtExit) disarmAllocationFailure();
  std::exit(keptTrackingRequestCount() == kKeptAtQuit ? 0 : 1);
}

// Whether what the child said names each request once, and nothing more.
bool namesEachKeptRequestOnce(const std::string& said) {
  std::size_t lines = 0;
  std::vector<int> named(kKeptAtQuit, 0);
  std::istringstream text(said);
  for (std::string line; std::getline(text, line);) {
    if (line.find(std::string(kImpression.what) + " was dropped: the app quit ") == std::string::npos) continue;
    ++lines;
    for (std::size_t i = 0; i < kKeptAtQuit; ++i) {
      if (line.ends_with(" " + keptAtQuitURL(i))) ++named[i];
    }
  }
  return lines == kKeptAtQuit && std::all_of(named.begin(), named.end(), [](int count) { return count == 1; });
}

TEST(TrackingRetryQuitTest, TheRequestsStillKeptWhenTheAppQuitsAreNamedEachOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(keepAndQuit(true), ::testing::ExitedWithCode(0), ::testing::Truly(namesEachKeptRequestOnce));
  EXPECT_EXIT(keepAndQuit(false), ::testing::ExitedWithCode(0), ::testing::Truly(namesEachKeptRequestOnce));
}

}  // namespace
}  // namespace QuorvelAds::testing
