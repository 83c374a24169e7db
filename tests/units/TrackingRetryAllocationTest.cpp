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
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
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

TEST(TrackingRetryOrderTest, TheImpressionGoesFirstAndTakesTheSlotOfTheNewestOtherRequestWhenAllAreTaken) {
  World world;
  const PreparedTrackingRequest complete = prepared(kComplete);
  const PreparedTrackingRequest click = prepared(kClick);
  const PreparedTrackingRequest impression = prepared(kImpression);
  armAllocationFailure(AllocationFailure::fromThenOn, 0);
  sendTrackingRequest(complete);
  for (std::size_t more = 2; more < kTrackingRetrySlots; ++more) sendTrackingRequest(complete);
  sendTrackingRequest(click);
  sendTrackingRequest(impression);
  disarmAllocationFailure();
  EXPECT_EQ(keptTrackingRequestCount(), kTrackingRetrySlots);
  world.env.advance(kTrackingRetryInterval);
  const Seen seen = world.seen();
  ASSERT_EQ(seen.requested.size(), kTrackingRetrySlots);
  EXPECT_EQ(seen.requested[0], kImpression.url);
  EXPECT_EQ(seen.requests(kClick), 0);
  EXPECT_EQ(seen.namedDropped(kClick), 1) << "the newest request that is no impression gave its slot";
  EXPECT_EQ(seen.requests(kComplete), static_cast<long>(kTrackingRetrySlots) - 1);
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

}  // namespace
}  // namespace QuorvelAds::testing
