// TestEnvironment: the one environment of the tests that touch the platform,
// in the manner of a task environment. A test (or its fixture) constructs it
// first and drives it: virtual time, taps, the GETs the SDK sent and the URLs
// it opened. No test installs these globals on its own.
//
// Once per test program, before its first test: the main run loop gets a
// VirtualClock and the shared HTTP session a RecordingTransport; neither can
// be replaced afterwards.
//
// For each test, construction installs a fresh FakeDevicePlatform as the
// device, sets the feature level to the newest, and makes a key window of
// the shared application (the device's screen size) with a plain root view
// controller, and runs what that left due on the main loop, so that a test
// starts with none of its own tasks pending. Destruction brings an
// application that the test left in the background back to the foreground
// (the move posts its notification to whatever still observes it), closes
// the window, lets the answers of the recorded requests reach the main loop
// and runs what is due there, drops the posted tasks still waiting (timers
// stay with their owners), forgets the tracking requests kept for memory
// to come back (TrackingRequest.h) and the recorded requests, opened URLs,
// attribution impressions and App Store overlays, and restores the Linux
// device platform and the newest feature level. So every test starts with
// the application active.
//
// Main thread only (the test's thread).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelAds/HeadlessPlatform.h"
#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/http/HTTPTypes.h"
#include "support/RecordingTransport.h"
#include "QuorvelAds/platform/ui/Application.h"
#include "QuorvelAds/platform/ui/View.h"
#include "QuorvelAds/platform/ui/ViewController.h"
#include "QuorvelAds/platform/ui/Window.h"
#include "support/FakeDevicePlatform.h"

namespace QuorvelAds::testing {

class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // Lets the answers of the requests sent so far reach the main loop (the
  // images' through the shared image loader's decodes) and runs everything
  // due there, until nothing more comes. The queues it waits for are done
  // when it returns, the kept lines they write after each task included
  // (QueueTurns.h): none of them is still at work then.
  void runUntilIdle();
  // Lets the answers of the requests sent so far reach the main loop's queue
  // (as runUntilIdle does, without running the loop), and gives how many
  // requests the transport has had.
  std::size_t letAnswersArrive();
  // Runs the main loop for `duration` of virtual time (everything that falls
  // due, each at its time), then `runUntilIdle`.
  void advance(Duration duration);
  // The main loop's clock, to move time without running anything
  // (`clock().advance`).
  VirtualClock& clock();

  FakeDevicePlatform& device() { return *device_; }
  Application& application() { return Application::shared(); }
  const std::shared_ptr<Window>& window() const { return window_; }
  const std::shared_ptr<ViewController>& rootViewController() const { return window_->rootViewController(); }
  RecordingTransport& transport();

  // The requests the shared HTTP session sent, in order.
  std::vector<HTTPRequest> requests();
  // Their URLs, as text.
  std::vector<std::string> requestedURLs();
  // The URLs the application was asked to open, in order.
  const std::vector<URL>& openedURLs() { return HeadlessPlatform::openedURLs(); }
  // Their text.
  std::vector<std::string> openedURLTexts();

  // Plays the user's tap at the centre of `view` (HeadlessPlatform::tap).
  bool tap(const View& view);

  // Leaves the application without a key window.
  void takeKeyStatusAway();

 private:
  std::shared_ptr<FakeDevicePlatform> device_;
  std::shared_ptr<Window> window_;
};

}  // namespace QuorvelAds::testing
