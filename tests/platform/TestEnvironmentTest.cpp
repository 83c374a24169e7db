// The shared test environment: GETs of the shared session recorded and
// answered on another thread, and everything a test changed reset for the
// next.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/HTTPClient.h"
#include "QuorvelAds/core/KeyWindow.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/MainThread.h"
#include "QuorvelAds/platform/http/HTTPSession.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::TestEnvironment;

// Both the HTTPClient GET and the shared session's dataTask reach env.transport, which records
// them in order and answers 404 for the path /missing and 204 for any other path.
TEST(TestEnvironmentTest, SharedSessionGETsAreRecordedAndAnsweredOnAnotherThread) {
  TestEnvironment env;
  env.transport().setAnswer([](const HTTPRequest& request) {
    return RecordingTransport::response(request, request.url.path() == "/missing" ? 404 : 204, {'o', 'k'});
  });
  const URL tracked = *URL::parse("https://track.example/imp?id=1");
  HTTPRequest withHeader(*URL::parse("https://track.example/missing"));
  // The value comes first and the header name second, so the recorded fields read {"X-Probe",
  // "test"}.
  withHeader.setValue("test", "X-Probe");

  std::vector<int> statuses;
  bool answeredOffTheMainThread = true;
  const auto keep = [&](HTTPResult result) {
    // Each completion checks that it runs off the main thread, then posts the status to the main
    // loop, so statuses is only touched there.
    answeredOffTheMainThread = answeredOffTheMainThread && !isMainThread();
    EventLoop::main().post([&statuses, status = result.response->statusCode] { statuses.push_back(status); });
  };
  HTTPClient().get(tracked, keep);
  HTTPSession::shared()->dataTask(withHeader, keep);
  EXPECT_TRUE(statuses.empty());  // never inside the call

  env.runUntilIdle();
  // The statuses are expected in the order the requests were made: the tracked GET, then /missing.
  EXPECT_EQ(statuses, (std::vector<int>{204, 404}));
  EXPECT_TRUE(answeredOffTheMainThread);
  const std::vector<HTTPRequest> requests = env.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, tracked);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].headerFields, (HTTPHeaderFields{{"X-Probe", "test"}}));
}

// Tearing down an environment releases its window, clears the key window and drops pending tasks;
// a new environment then starts active, at the newest feature level, with a 390 by 844 window and
// no opened URLs or requests.
TEST(TestEnvironmentTest, EachEnvironmentStartsFromTheSameState) {
  std::weak_ptr<int> capturedByDroppedTask;
  std::weak_ptr<Window> firstWindow;
  bool droppedTaskRan = false;
  {
    TestEnvironment env;
    firstWindow = env.window();
    EXPECT_EQ(keyWindow(), env.window());
    env.device().screen = Size{320, 480};
    FeatureLevel::set({14, 0});
    env.application().open(*URL::parse("https://advertiser.example/"));
    HTTPClient().get(*URL::parse("https://track.example/"), nullptr);
    auto captured = std::make_shared<int>(1);
    capturedByDroppedTask = captured;
    // The task holds `captured`; that reference expiring after the scope shows the task was
    // destroyed, and the 20s advance later shows it never runs.
    EventLoop::main().postDelayed(10s, [captured, &droppedTaskRan] { droppedTaskRan = true; });
    // The next environment must report active again despite this.
    HeadlessPlatform::enterBackground();
  }
  EXPECT_TRUE(firstWindow.expired());
  EXPECT_EQ(keyWindow(), nullptr);
  EXPECT_TRUE(capturedByDroppedTask.expired());

  TestEnvironment env;
  EXPECT_EQ(env.application().state(), Application::State::active);
  EXPECT_EQ(FeatureLevel::current(), FeatureLevel::kNewest);
  EXPECT_EQ(env.window()->frame(), Rect(0, 0, 390, 844));
  EXPECT_EQ(keyWindow(), env.window());
  EXPECT_TRUE(env.openedURLs().empty());
  EXPECT_TRUE(env.requests().empty());
  env.advance(20s);
  EXPECT_FALSE(droppedTaskRan);
}

}  // namespace
}  // namespace QuorvelAds
