#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/core/TrackingRequest.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/FeatureLevel.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/HTTPSession.h"
#include "QuorvelAds/platform/store/AdAttribution.h"
#include "QuorvelAds/platform/store/StoreOverlay.h"
#include "QuorvelAds/services/CreativeImageLoader.h"
#include "support/QueueTurns.h"

namespace QuorvelAds::testing {
namespace {

// Bounds the real waits for the threads that deliver HTTP answers.
constexpr auto kRealWaitLimit = std::chrono::seconds(10);

// The shared session's transport: it lives as long as the process.
const std::shared_ptr<RecordingTransport>& sharedTransport() {
  static const auto* const transport =
      new std::shared_ptr<RecordingTransport>(std::make_shared<RecordingTransport>());
  return *transport;
}

const std::shared_ptr<VirtualClock>& mainClock() {
  static const auto* const clock = new std::shared_ptr<VirtualClock>(std::make_shared<VirtualClock>());
  return *clock;
}

void installProcessFakes() {
  static std::once_flag once;
  std::call_once(once, [] {
    EventLoop::installMainClock(mainClock());
    HTTPSession::installSharedTransport(sharedTransport());
  });
}

// Installs the fakes before the program's first test, so that no test can
// use the main loop or the shared session before them.
class ProcessFakes final : public ::testing::Environment {
 public:
  void SetUp() override { installProcessFakes(); }
};

const auto* const processFakes = ::testing::AddGlobalTestEnvironment(new ProcessFakes);

// Waits until `queue` is done with every task posted to it so far, the
// kept lines it writes after each included (QueueTurns.h).
void drain(TaskQueue& queue) {
  if (turnOver(queue).wait_for(kRealWaitLimit) != std::future_status::ready) {
    ADD_FAILURE() << "a queue did not drain in time";
  }
}

}  // namespace

TestEnvironment::TestEnvironment() : device_(std::make_shared<FakeDevicePlatform>()) {
  installProcessFakes();
  DevicePlatform::replace(device_);
  FeatureLevel::set(FeatureLevel::kNewest);
  window_ = Window::create(Application::shared());
  window_->setRootViewController(std::make_shared<ViewController>());
  window_->makeKeyWindow();
  EventLoop::main().runUntilIdle();
}

TestEnvironment::~TestEnvironment() {
  if (!Application::shared().isActive()) HeadlessPlatform::enterForeground();
  takeKeyStatusAway();
  window_.reset();
  runUntilIdle();
  EventLoop::main().discardPendingTasks();
  forgetKeptTrackingRequests();
  transport().reset();
  HeadlessPlatform::clearOpenedURLs();
  HeadlessPlatform::setOpensURLs(true);
  AdAttribution::clearCalls();
  StoreOverlay::clearRecords();
  DevicePlatform::replace(nullptr);
  FeatureLevel::set(FeatureLevel::kNewest);
}

RecordingTransport& TestEnvironment::transport() { return *sharedTransport(); }

VirtualClock& TestEnvironment::clock() { return *mainClock(); }

std::vector<HTTPRequest> TestEnvironment::requests() { return transport().requests(); }

std::vector<std::string> TestEnvironment::requestedURLs() {
  std::vector<std::string> urls;
  for (const HTTPRequest& request : requests()) urls.push_back(request.url.absoluteString());
  return urls;
}

std::vector<std::string> TestEnvironment::openedURLTexts() {
  std::vector<std::string> urls;
  for (const URL& url : openedURLs()) urls.push_back(url.absoluteString());
  return urls;
}

void TestEnvironment::runUntilIdle() {
  // An answer goes transport thread -> session queue (-> the image loader's
  // decode queue, which may start the next image's GET) -> main loop, and
  // what runs on the main loop may send more requests, or hand the session
  // queue the failure of a request that never reached the transport: repeat
  // until all is quiet.
  std::size_t answered = 0;
  std::size_t ran = 0;
  do {
    answered = letAnswersArrive();
    ran = EventLoop::main().runUntilIdle();
  } while (ran > 0 || transport().requestCount() != answered);
}

std::size_t TestEnvironment::letAnswersArrive() {
  const std::size_t sent = transport().requestCount();
  transport().waitUntilAnswered();
  drain(HTTPSession::shared()->callbackQueue());
  drain(CreativeImageLoader::shared()->decodeQueue());
  return sent;
}

void TestEnvironment::advance(Duration duration) {
  EventLoop::main().runFor(duration);
  runUntilIdle();
}

bool TestEnvironment::tap(const View& view) { return HeadlessPlatform::tap(view); }

void TestEnvironment::takeKeyStatusAway() {
  // A window loses the key status only to another one: a passing window takes it and goes.
  Window::create(application())->makeKeyWindow();
}

}  // namespace QuorvelAds::testing
