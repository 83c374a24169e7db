// Helpers of the client tests: bounded real waits for loopback traffic, a
// client pointed at a fake ad server, and the main bundle replaced for the
// life of a test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "QuorvelAds/core/TolvarClient.h"
#include "QuorvelAds/platform/Bundle.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "core/TestBundles.h"

namespace QuorvelAds::testing {

inline constexpr auto kRealWaitLimit = std::chrono::seconds(10);

// Waits for `future` within the limit; a test failure when it does not come.
template <class T>
std::optional<T> waitFor(std::future<T>& future) {
  if (future.wait_for(kRealWaitLimit) != std::future_status::ready) {
    ADD_FAILURE() << "no result within the limit";
    return std::nullopt;
  }
  return future.get();
}

// Runs the main run loop (the test's thread is the main thread) until
// `done` holds; a test failure when it does not within the limit.
inline void runMainLoopUntil(const std::function<bool()>& done) {
  if (!EventLoop::main().runUntil(done, kRealWaitLimit)) ADD_FAILURE() << "the main loop did not get there in time";
}

// The result of a raw call, and where its completion ran.
template <class Response>
struct CallOutcome {
  RemoteResult<Response> result;
  std::thread::id thread;
  bool onSessionQueue = false;
};

template <class Response, class Message>
std::optional<CallOutcome<Response>> callAndWait(
    const TolvarClient& client, void (TolvarClient::*call)(const Message&, RemoteCompletion<Response>) const,
    const Message& message) {
  std::promise<CallOutcome<Response>> done;
  std::future<CallOutcome<Response>> outcome = done.get_future();
  (client.*call)(message, [&done, &client](RemoteResult<Response> result) {
    done.set_value(
        CallOutcome<Response>{std::move(result), std::this_thread::get_id(), client.sessionQueue().isCurrent()});
  });
  return waitFor(outcome);
}

// Replaces the main bundle (the host app's) for the life of this object.
class ScopedMainBundle {
 public:
  explicit ScopedMainBundle(std::string_view dictionaryEntries)
      : bundle_(dictionaryEntries), previous_(Bundle::main()) {
    Bundle::overrideMainBundle(bundle_.shared());
  }
  ~ScopedMainBundle() { Bundle::overrideMainBundle(previous_); }
  ScopedMainBundle(const ScopedMainBundle&) = delete;
  ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

 private:
  TestBundle bundle_;
  std::shared_ptr<const Bundle> previous_;
};

}  // namespace QuorvelAds::testing
