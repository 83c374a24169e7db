/*
 * Tests VASTTracking, which turns the tracking URLs of a Tolvar_VAST into GET requests when
 * creative or companion events are tracked, and reports problems to its delegate. Each test builds
 * a VAST with vastWith and creates the tracking through makeTracking, which attaches the fixture's
 * recording owner. It then calls track or trackCompanion and calls env.runUntilIdle. Only after
 * that does it check the requested URLs, the captured log lines and the failure texts the owner
 * collected. The env and owner are fresh for each test, so the URLs and failures seen come from
 * that test alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelAds/core/SDKLog.h"
#include "QuorvelAds/platform/InputLimits.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/log/LogHandle.h"
#include "QuorvelAds/platform/protobuf/enum_support.h"
#include "QuorvelAds/presentation/video/VASTTracking.h"
#include "platform/support/HoldingTransport.h"
#include "platform/support/InlineQueue.h"
#include "support/TestEnvironment.h"

namespace QuorvelAds::testing {
namespace {

using namespace std::chrono_literals;
using Event = VASTTracking::CreativeEvent;
using CompanionEvent = VASTTracking::CompanionEvent;

// Delegate that stores each reported error as "reason: message" and notes whether every report
// arrived on the main thread.
class RecordingTrackingOwner final : public VASTTrackingDelegate {
 public:
  std::vector<std::string> failures;
  // Starts true and is only ever and-ed, so a single report off the main thread leaves it false
  // for the rest of the test.
  bool allOnMainThread = true;

  void trackingFailed(const Tolvar_Error& error) override {
    allOnMainThread = allOnMainThread && isMainThread();
    failures.push_back(protobuf::enumDisplayText(error.sdkError().reason()) + ": " + error.sdkError().message());
  }
};

// Builds a transport error with only its description set; the transport answers return it as the
// third HTTPResult field.
PlatformError failure(std::string description) {
  PlatformError error;
  error.localizedDescription = std::move(description);
  return error;
}

// Keeps the order of the given pairs in each list. mutableCompanion is touched only inside its
// loop, so an empty companion list leaves the VAST without companion events.
Tolvar_VAST vastWith(std::vector<std::pair<Event, std::string>> creativeEvents,
                     std::vector<std::pair<CompanionEvent, std::string>> companionEvents = {}) {
  Tolvar_VAST vast;
  for (const auto& [type, uri] : creativeEvents) {
    Tolvar_VAST::Creative::TrackingEvent event;
    event.setType(type);
    event.setUri(uri);
    vast.mutableCreative().mutableTrackingEvents().push_back(event);
  }
  for (const auto& [type, uri] : companionEvents) {
    Tolvar_VAST::Companion::TrackingEvent event;
    event.setType(type);
    event.setUri(uri);
    vast.mutableCompanion().mutableTrackingEvents().push_back(event);
  }
  return vast;
}

class VASTTrackingTest : public ::testing::Test {
 protected:
  // Uses the environment's default HTTPClient and sets the delegate before any track call, so
  // failures raised while tracking reach the owner.
  std::shared_ptr<VASTTracking> makeTracking(Tolvar_VAST vast) {
    auto tracking = VASTTracking::create(std::move(vast), HTTPClient());
    tracking->setDelegate(owner);
    return tracking;
  }

  TestEnvironment env;
  std::shared_ptr<RecordingTrackingOwner> owner = std::make_shared<RecordingTrackingOwner>();
};

// start is listed once and tracked twice but requested once, while each of the two pause calls
// sends a request; complete is never tracked, so it never appears.
TEST_F(VASTTrackingTest, OnceOnlyEventsFireOnceAndTheOthersEveryTime) {
  auto tracking = makeTracking(vastWith({{Event::start, "https://t.example/start"},
                                         {Event::pause, "https://t.example/pause"},
                                         {Event::complete, "https://t.example/complete"}}));
  ScopedLogCapture capture(sdkLog());
  tracking->track(Event::start);
  tracking->track(Event::start);
  tracking->track(Event::pause);
  tracking->track(Event::pause);
  // Requests and their callbacks run as queued work, so they are drained here before anything is
  // checked.
  env.runUntilIdle();
  EXPECT_EQ(env.requestedURLs(), (std::vector<std::string>{"https://t.example/start", "https://t.example/pause",
                                                       "https://t.example/pause"}));
  for (const HTTPRequest& request : env.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeoutInterval, kTrackingStallLimit);
  }
  // No ScopedShowPrivateData is active here, so the logged URL is hidden.
  EXPECT_EQ(capture.messages().front(), "Requesting URL: <private>");
  EXPECT_TRUE(owner->failures.empty());
}

// The URL with a space ("mid 1") fails to parse. It is reported when the dictionary is first
// built, and the other midpoint URLs still go out. The unnamed number 99 keeps its URL, while
// unknownType entries are dropped.
TEST_F(VASTTrackingTest, BuildsEachDictionaryAtTheFirstCallAndReportsMalformedURLsOnce) {
  auto tracking = makeTracking(vastWith({{Event::unknownType, "https://t.example/unknown"},
                                         {Event::midpoint, "https://t.example/mid 1"},
                                         {Event::midpoint, "https://t.example/mid2"},
                                         {Event::midpoint, "https://t.example/mid3"},
                                         {static_cast<Event>(99), "https://t.example/new-kind"}}));
  EXPECT_TRUE(owner->failures.empty());  // nothing at creation
  tracking->track(Event::close);         // no URLs, but it builds the dictionary
  EXPECT_EQ(owner->failures, std::vector<std::string>{"vastTrackingError: Malformed URL: https://t.example/mid 1"});
  tracking->track(Event::midpoint);
  tracking->track(static_cast<Event>(99));
  tracking->track(Event::unknownType);
  env.runUntilIdle();
  // Still one failure: tracking midpoint again does not report the malformed URL a second time.
  EXPECT_EQ(owner->failures.size(), 1u);
  EXPECT_EQ(env.requestedURLs(), (std::vector<std::string>{"https://t.example/mid2", "https://t.example/mid3",
                                                       "https://t.example/new-kind"}));
  // unknownType has no key at all, so its URL is never requested even though it was tracked.
  EXPECT_EQ(tracking->trackingDictionary().count(Event::unknownType), 0u);
}

// Types without a name here share one list: an answer listing a malformed
// URL under each of thousands of numbers gives the list's reports, not one
// report per number. Named types keep their own lists.
TEST_F(VASTTrackingTest, TypesWithoutANameShareOneList) {
  std::vector<std::pair<Event, std::string>> events;
  // 3000 unnamed types, 100 through 3099, each with one unparsable URL, all land in one shared
  // list.
  for (int number = 100; number < 3100; ++number) events.emplace_back(static_cast<Event>(number), "bad url");
  events.emplace_back(Event::start, "https://t.example/start");
  auto tracking = makeTracking(vastWith(std::move(events)));
  tracking->track(Event::start);
  env.runUntilIdle();
  // The shared list takes only kTrackingURLListLimit URLs. That gives one Malformed report per
  // taken URL, plus one report naming 3000 listed and 64 taken.
  ASSERT_EQ(owner->failures.size(), kTrackingURLListLimit + 1);
  EXPECT_EQ(owner->failures.front(), "vastTrackingError: Malformed URL: bad url");
  EXPECT_EQ(owner->failures.back(), "vastTrackingError: Too many tracking URLs: 3000 listed, only the first 64 taken");
  // start keeps its own list, so the shared list's overflow does not stop its request.
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{"https://t.example/start"});
}

TEST_F(VASTTrackingTest, AnyStatusCountsAsTrackedAndIsLogged) {
  // Every request is answered with status 404.
  env.transport().setAnswer([](const HTTPRequest& request) { return RecordingTransport::response(request, 404); });
  auto tracking = makeTracking(vastWith({{Event::firstQuartile, "https://t.example/q1"}}));
  ScopedLogCapture capture(sdkLog());
  // Lets the log show URLs instead of hiding them.
  ScopedShowPrivateData show(sdkLog());
  tracking->track(Event::firstQuartile);
  env.runUntilIdle();
  // A 404 is not a failure: it is only logged as "<url> 404 Not Found".
  EXPECT_TRUE(owner->failures.empty());
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"Requesting URL: https://t.example/q1", "https://t.example/q1 404 Not Found"}));
}

TEST_F(VASTTrackingTest, FailedRequestsReachTheOwnerOnTheMainThread) {
  env.transport().setAnswer([](const HTTPRequest& request) {
    // /down fails in the transport. /odd gets a body but no response, which is reported as not an
    // HTTPURLResponse.
    if (request.url.path() == "/down") return HTTPResult{std::nullopt, std::nullopt, failure("could not connect")};
    return HTTPResult{std::vector<std::uint8_t>{}, std::nullopt, std::nullopt};
  });
  auto tracking = makeTracking(vastWith({{Event::resume, "https://t.example/down"},
                                         {Event::resume, "https://t.example/odd"},
                                         {Event::resume, "ftp://t.example/file"}}));
  tracking->track(Event::resume);
  env.runUntilIdle();
  // The session refuses the ftp URL at once, before the others are answered.
  EXPECT_THAT(owner->failures,
              ::testing::UnorderedElementsAre(
                  "vastTrackingError: Failed making HTTP request to https://t.example/down: could not connect",
                  "vastTrackingError: Response is not an HTTPURLResponse, URL: https://t.example/odd",
                  "vastTrackingError: Failed making HTTP request to ftp://t.example/file: The URL's scheme is not "
                  "supported; only http and https are."));
  // Transport errors and the session's own refusal of the ftp scheme both reach the owner on the
  // main thread.
  EXPECT_TRUE(owner->allOnMainThread);
}

TEST_F(VASTTrackingTest, ReportsAndLogLinesQuoteTheFirstKibibyteOfALongURL) {
  // The URL is 18 + 100000 characters long; reports and logs quote only its first 1024 characters.
  const std::string longURL = "https://t.example/" + std::string(100'000, 'x');
  const std::string quoted = longURL.substr(0, 1024);
  env.transport().setAnswer([](const HTTPRequest& request) {
    // A query of "down" makes the transport fail; every other query gets a 404.
    if (request.url.query() == "down") return HTTPResult{std::nullopt, std::nullopt, failure("could not connect")};
    return RecordingTransport::response(request, 404);
  });
  auto tracking = makeTracking(
      vastWith({{Event::resume, longURL + " "}, {Event::resume, longURL + "?ok"}, {Event::resume, longURL + "?down"}}));
  ScopedLogCapture capture(sdkLog());
  ScopedShowPrivateData show(sdkLog());
  tracking->track(Event::resume);
  env.runUntilIdle();
  // The texts around the URL stay whole.
  EXPECT_EQ(owner->failures, (std::vector<std::string>{"vastTrackingError: Malformed URL: " + quoted,
                                                       "vastTrackingError: Failed making HTTP request to " + quoted +
                                                           ": could not connect"}));
  EXPECT_THAT(capture.messages(),
              ::testing::UnorderedElementsAre("Requesting URL: " + quoted, "Requesting URL: " + quoted,
                                              quoted + " 404 Not Found"));
  // Only the texts are cut short; the requests themselves carry the full URLs.
  EXPECT_EQ(env.requestedURLs(), (std::vector<std::string>{longURL + "?ok", longURL + "?down"}));
}

TEST_F(VASTTrackingTest, ARequestKeepsTheTrackingAliveUntilItsOutcomeIsHandled) {
  env.transport().setAnswer([](const HTTPRequest&) {
    return HTTPResult{std::nullopt, std::nullopt, failure("timed out")};
  });
  auto tracking = makeTracking(vastWith({{Event::skip, "https://t.example/skip"}}));
  // A weak reference, so it can watch the tracking's lifetime without keeping it alive.
  const std::weak_ptr<VASTTracking> released = tracking;
  tracking->track(Event::skip);
  tracking.reset();
  // The pending request still holds the tracking after the test drops its last strong reference.
  EXPECT_FALSE(released.expired());
  env.runUntilIdle();
  // The reference is released only once the failure has been handled and passed to the owner.
  EXPECT_TRUE(released.expired());
  EXPECT_EQ(owner->failures, std::vector<std::string>{
                                 "vastTrackingError: Failed making HTTP request to https://t.example/skip: timed out"});
}

// An ad whose pause and resume lists hang, paused and resumed again and
// again (an app going to the background and back): its requests past its own
// waiting limit are refused at once and reported with the reason, and
// another ad's request still starts at once.
TEST_F(VASTTrackingTest, RequestsPastTheAdsWaitingLimitAreReportedWithTheReason) {
  // HoldingTransport keeps requests in flight until completeAll. With InlineQueue, the session's
  // callbacks run on the calling thread.
  const auto transport = std::make_shared<HoldingTransport>();
  const auto session =
      std::make_shared<HTTPSession>(HTTPSession::sharedConfiguration(), transport, std::make_shared<InlineQueue>());
  std::vector<std::pair<Event, std::string>> events;
  for (std::size_t i = 0; i < kTrackingURLListLimit; ++i) {
    // Pause and resume URLs are spread over three hosts with i % 3.
    events.emplace_back(Event::pause, "https://hung" + std::to_string(i % 3) + ".example/pause/" + std::to_string(i));
    events.emplace_back(Event::resume, "https://hung" + std::to_string(i % 3) + ".example/resume/" + std::to_string(i));
  }
  // One TransferOwner::unique() for this client, so all of this tracking's requests count against
  // the same owner limits.
  auto tracking = VASTTracking::create(vastWith(std::move(events)), HTTPClient(session, TransferOwner::unique()));
  tracking->setDelegate(owner);
  const int trips = 3;
  for (int trip = 0; trip < trips; ++trip) {
    tracking->track(Event::pause);
    tracking->track(Event::resume);
  }
  env.runUntilIdle();

  // The first refused is the fifth of the third pause: 4 started, 256 waiting.
  static_assert(kOwnerWaitingTransferLimit == 256 && kOwnerTransferLimit == 4);
  // Each of the 6 calls sends 64 URLs, 384 in all; 4 start and 256 wait, so 124 are refused. The
  // counts after each call are 64, 128, 192 and 256 requests. The third pause then starts at 256
  // and fills the 260 slots with its first 4, so its fifth (index 4, host hung1) is the first
  // refused.
  ASSERT_EQ(owner->failures.size(), 2 * kTrackingURLListLimit * trips - 256 - 4);
  EXPECT_EQ(owner->failures.front(),
            "vastTrackingError: Failed making HTTP request to https://hung1.example/pause/4: The request was "
            "refused: its ad or page has too many requests waiting to start.");
  // The held requests never finish, so only the owner's transfer limit of requests is in flight.
  EXPECT_EQ(transport->inFlight(), kOwnerTransferLimit);

  const std::string another = "https://ads.example/impression";
  HTTPRequest request(*URL::parse(another));
  request.owner = TransferOwner::unique();
  // A request with a different owner, sent while the first owner's queue is full.
  session->dataTask(std::move(request), [](HTTPResult) {});
  // It starts at once: one owner's full queue does not hold back another owner's request.
  EXPECT_EQ(transport->inFlight(another), 1u);
  // Finishes the held requests and drains their callbacks.
  transport->completeAll();
  env.runUntilIdle();
}

TEST_F(VASTTrackingTest, WithoutCompanionTheCompanionEventIsObservedAndSendsNothing) {
  auto tracking = makeTracking(vastWith({{Event::creativeView, "https://t.example/view"}}));
  // With no companion events in the VAST, tracking a companion event sends nothing, however often
  // it is called.
  tracking->trackCompanion(CompanionEvent::creativeView);
  tracking->trackCompanion(CompanionEvent::creativeView);
  env.runUntilIdle();
  EXPECT_TRUE(env.requests().empty());
  // The companion dictionary stays empty after companion events are tracked.
  EXPECT_TRUE(tracking->companionTrackingDictionary().empty());

  auto withCompanion = makeTracking(vastWith({}, {{CompanionEvent::creativeView, "https://t.example/end"}}));
  withCompanion->trackCompanion(CompanionEvent::creativeView);
  // The companion creativeView URL goes out once, even though it is tracked twice.
  withCompanion->trackCompanion(CompanionEvent::creativeView);
  env.runUntilIdle();
  EXPECT_EQ(env.requestedURLs(), std::vector<std::string>{"https://t.example/end"});
}

}  // namespace
}  // namespace QuorvelAds::testing
