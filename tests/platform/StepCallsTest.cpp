// The calls of one step that the host's code may interrupt (StepCalls.h),
// as a task of the SDK's on the main loop runs them: every call runs, the
// SDK's own memory that runs out drops its call alone, and the host's
// exceptions leave the loop to the host, the first once the step is done
// and each later one at a turn of its own, also when the step stops short
// of `finish`. Here the work throws itself, as failing code would.
#include "QuorvelAds/platform/StepCalls.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/log/SDKLog.h"

namespace QuorvelAds {
namespace {

// The game's exceptions.
struct GameFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the loop until idle; gives what left it, turn by turn, as the host
// sees it ("memory" for a std::bad_alloc).
std::vector<std::string> whatLeavesTheLoop() {
  std::vector<std::string> left;
  while (true) {
    try {
      EventLoop::main().runUntilIdle();
      return left;
    } catch (const GameFailure& failure) {
      left.emplace_back(failure.what());
    } catch (const std::bad_alloc&) {
      left.emplace_back("memory");
    }
  }
}

TEST(StepCallsTest, EveryCallRunsAndTheHostsExceptionsLeaveTheLoopOnceTheStepIsDone) {
  ScopedLogCapture capture(sdkLog());
  std::vector<std::string> ran;
  EventLoop::main().post([&] {
    StepCalls calls;
    calls.runHost([&] {
      ran.push_back("the host's first");
      throw GameFailure("first");
    });
    const bool whole = calls.runSDK("The SDK's own work", [&] {
      ran.push_back("the SDK's own");
      throw std::bad_alloc();
    });
    ran.push_back(whole ? "whole" : "dropped");
    // The host's code inside the SDK's: its std::bad_alloc is the host's.
    EXPECT_TRUE(calls.runSDK("The SDK's step", [&] {
      callHost([&] {
        ran.push_back("the host's inside the SDK's");
        throw std::bad_alloc();
      });
    }));
    calls.runHost([&] {
      ran.push_back("the host's last");
      throw GameFailure("last");
    });
    calls.finish();
  });
  EXPECT_EQ(whatLeavesTheLoop(), (std::vector<std::string>{"first", "memory", "last"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"the host's first", "the SDK's own", "dropped",
                                           "the host's inside the SDK's", "the host's last"}));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"The SDK's own work was dropped: out of memory"});
}

TEST(StepCallsTest, AStepStoppedShortOfFinishHandsTheHostsExceptionOnAtTheNextTurn) {
  ScopedLogCapture capture(sdkLog());
  EventLoop::main().post([&] {
    StepCalls calls;
    calls.runHost([] { throw GameFailure("the host's"); });
    // The SDK's own step after it runs out of memory: the task is dropped.
    throw std::bad_alloc();
  });
  EXPECT_EQ(whatLeavesTheLoop(), std::vector<std::string>{"the host's"});
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A task of the SDK was dropped: out of memory"});
}

}  // namespace
}  // namespace QuorvelAds
