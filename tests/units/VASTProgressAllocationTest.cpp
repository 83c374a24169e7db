// Memory that runs out while a VAST interstitial's video reports its
// progress, at each allocation in turn of the player's tick that tracks the
// start (the allocation after the next n fails once, for every n: in the
// player's timer, the player view, the controller, the creative, the
// tracking and its three requests): nothing leaves the run loop, no tracking
// URL is requested twice, one that went unrequested is held back for memory
// to come back (and goes then) or the log says why, and the video plays on
// and tracks its first quartile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/presentation/fullscreen/VASTInterstitialViewController.h"
#include "protobuf/failing_allocator.h"
#include "units/InterstitialFixtures.h"
#include "units/TrackedOrNamed.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::Events;
using testing::RecordingHost;
using testing::vastTrackingURL;
using CreativeEvent = Tolvar_VAST_Creative_TrackingEvent_TypeEnum;

constexpr long kMostAllocationsTried = 5000;
// The player reports its progress four times a second.
constexpr Duration kTick = 250ms;

const std::vector<std::string> kStartURLs = {vastTrackingURL("start"), vastTrackingURL("start-2"),
                                             vastTrackingURL("start-3")};

// The shared VAST interstitial, a 4-second video with three start URLs.
Tolvar_AdResponse response() {
  Tolvar_AdResponse made = testing::vastResponse();
  Tolvar_VAST& vast = made.mutableVast();
  vast.mutableCreative().setDurationSeconds(4);
  for (const std::string& url : {kStartURLs[1], kStartURLs[2]}) {
    Tolvar_VAST_Creative_TrackingEvent& event = vast.mutableCreative().mutableTrackingEvents().emplace_back();
    event.setType(CreativeEvent::start);
    event.setUri(url);
  }
  return made;
}

// A VAST interstitial shown over the test window, its video ready and
// playing, nothing of it requested yet.
class ShownVideo {
 public:
  ShownVideo() {
    env.device().framesPerSecond = 4;
    unit->setDelegate(host);
    unit->requestAd(testing::payloadOf(response()));
    env.runUntilIdle();
    auto& controller = dynamic_cast<VASTInterstitialViewController&>(*unit->controller());
    controller.playerView()->player()->currentItem()->setDuration(MediaTime::fromSeconds(4, 600));
    unit->showAdWith(*env.rootViewController());
    env.runUntilIdle();
    controller.playerView()->layer().setReadyForDisplay(true);
    env.runUntilIdle();
    env.transport().reset();
  }

  // How many times `url` was requested so far.
  long requested(const std::string& url) {
    const std::vector<std::string> urls = env.requestedURLs();
    return std::count(urls.begin(), urls.end(), url);
  }

  testing::TestEnvironment env;
  Events events;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(events);
  std::shared_ptr<InterstitialAdUnit> unit =
      std::dynamic_pointer_cast<InterstitialAdUnit>(Quorvel::initInterstitialAdUnitFor("interstitial-unit"));
};

// Whether `capture` says why a tracking URL went unrequested: memory that ran
// out on the way (its tick dropped; the event delayed to the next tick),
// or a transfer that could not start (which the unit reports as a tracking
// error). A request that memory refused before it left is no such reason:
// it goes at its next turn.
bool loggedWhyOneWentUnrequested(const ScopedLogCapture& capture) {
  const std::vector<std::string> messages = capture.messages();
  return std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
    return message.ends_with(" was dropped: out of memory") ||
           message.ends_with(" was delayed: out of memory; it goes at the next tick") ||
           message.starts_with("Error vastTrackingError");
  });
}

TEST(VASTProgressAllocationTest, TheVideoTracksOnWhereverMemoryRunsOutInItsProgress) {
  long n = 0;
  for (; n < kMostAllocationsTried; ++n) {
    SCOPED_TRACE(n);
    ShownVideo video;
    ScopedLogCapture capture(sdkLog());

    testing::failOneAllocationAfter(n);
    EXPECT_NO_THROW(EventLoop::main().runFor(kTick));
    const bool failureCame = !testing::allocationFailureArmed();
    testing::failAllocationAfter(-1);
    video.env.runUntilIdle();

    long startsRequested = 0;
    for (const std::string& url : kStartURLs) {
      EXPECT_LE(video.requested(url), 1) << url;
      startsRequested += video.requested(url);
    }
    EXPECT_TRUE(startsRequested == 3 || loggedWhyOneWentUnrequested(capture) || keptTrackingRequestCount() > 0);

    // The video plays on: the next ticks track what the failing one did not
    // reach, and a request that memory held back goes at its next turn, each
    // once, then the first quartile at a second.
    EXPECT_NO_THROW(video.env.advance(1s));
    for (const std::string& url : kStartURLs) EXPECT_EQ(video.requested(url), 1) << url;
    EXPECT_EQ(video.requested(vastTrackingURL("firstQuartile")), 1);
    // Past the last allocation of the tick: all three went at once.
    if (!failureCame) {
      EXPECT_EQ(startsRequested, 3);
      break;
    }
  }
  EXPECT_GT(n, 0) << "no allocation of the tick failed";
  EXPECT_LT(n, kMostAllocationsTried);
}

// Memory refused for many ticks, from wherever in the start's tick it first
// runs out (every n in turn), then back: each progress event waits for the
// tick after, named once as delayed while it waits and once as gone after
// all when it goes, never as dropped; each URL requested once (or its
// request alone named as dropped, with its event and URL).
TEST(VASTProgressAllocationTest, AnEventThatWaitsForMemoryIsNamedDelayedOnceAndGoesAfterAll) {
  const std::vector<std::string> events = {"start", "firstQuartile", "midpoint", "thirdQuartile"};
  long delayed = 0;
  long n = 0;
  for (; n < kMostAllocationsTried; ++n) {
    SCOPED_TRACE(n);
    ShownVideo video;
    ScopedLogCapture capture(sdkLog());
    // The log's lines name the URLs they are about.
    ScopedShowPrivateData shown(sdkLog());

    testing::armAllocationFailure(testing::AllocationFailure::fromThenOn, n);
    EXPECT_NO_THROW(EventLoop::main().runFor(3s));
    const bool failureCame = testing::disarmAllocationFailure();
    EXPECT_NO_THROW(video.env.advance(1s));
    writeKeptDropLines();

    testing::RequestsSeen seen(video.env.requestedURLs(), capture.messages());
    SCOPED_TRACE(::testing::PrintToString(seen.lines()));
    for (const std::string& event : events) {
      const std::string what = testing::droppedEventName(event);
      const long delayedLines = seen.count(testing::RequestsSeen::delayedLine(what));
      EXPECT_LE(delayedLines, 1) << event;
      EXPECT_EQ(seen.count(testing::RequestsSeen::wentAfterAllLine(what)), delayedLines) << event;
      EXPECT_FALSE(seen.named(what) && delayedLines == 0) << event << " named dropped";
      delayed += delayedLines;
    }
    std::vector<std::pair<std::string, std::string>> urls;
    for (const std::string& url : kStartURLs) urls.emplace_back(url, "start");
    for (const std::string& event : events) {
      if (event != "start") urls.emplace_back(vastTrackingURL(event), event);
    }
    for (const auto& [url, event] : urls) {
      EXPECT_LE(video.requested(url), 1) << url;
      EXPECT_TRUE(seen.requestedOrNamed(url, {}, testing::droppedRequestName(event))) << url;
    }
    if (!failureCame) break;
  }
  EXPECT_GT(delayed, 0) << "no event waited for memory";
  std::printf("%ld runs, %ld events delayed\n", n, delayed);
}

}  // namespace
}  // namespace QuorvelAds
