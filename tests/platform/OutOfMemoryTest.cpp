// Where memory that runs out in a task goes: a task of the SDK's (posted,
// a timer's block, a callback bound to the main loop, a serial queue's) drops
// what it was doing with a line in the SDK log and the loop goes on; a task
// the host posts, and the host's code inside a task of the SDK's, hand the
// failure on out of the loop to the host. Here the work throws
// std::bad_alloc itself, as an allocation that fails would; a serial queue
// whose thread the system has no room for throws it too. A serial queue's
// task that throws anything else is dropped with a line of its own, and
// the process lives.
#include "QuorvelAds/platform/OutOfMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/MainLoopCallback.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/Timer.h"
#include "QuorvelAds/platform/VirtualClock.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/NoRoomForAThread.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using Work = std::function<void()>;

using testing::kRealWaitLimit;

void runOutOfMemory() { throw std::bad_alloc(); }

struct Case {
  std::string name;
  // Hands `work` to the main loop as this kind of task, due now.
  std::function<void(Work work)> post;
  // Empty: the failure leaves the loop; otherwise the line it drops with.
  std::string droppedLine;
};

TEST(OutOfMemoryTest, WhoseTaskRanOutOfMemorySaysWhetherTheLoopGoesOn) {
  const std::string droppedTask = "A task of the SDK was dropped: out of memory";
  const std::vector<Case> cases = {
      {"a task the SDK posts", [](Work work) { EventLoop::main().post(work); }, droppedTask},
      {"a task the SDK posts through its queue interface",
       [](Work work) { static_cast<TaskQueue&>(EventLoop::main()).postDelayed(0s, work); }, droppedTask},
      {"a timer's block",
       [](Work work) {
         auto timer = std::make_shared<Timer>();
         *timer = Timer::scheduled(EventLoop::main(), 0s, false, [timer, work] { work(); });
       },
       "A timer's task of the SDK was dropped: out of memory"},
      {"a callback bound to the main loop", [](Work work) { onMainLoop([work] { work(); })(); }, droppedTask},
      {"a task the host posts", [](Work work) { RunLoop::main().post(work); }, ""},
      {"a task the host posts for later", [](Work work) { RunLoop::main().postDelayed(0s, work); }, ""},
      {"the host's code inside a task of the SDK",
       [](Work work) { EventLoop::main().post([work] { callHost(work); }); }, ""},
      {"the host's code inside work of the SDK that guards itself",
       [](Work work) {
         EventLoop::main().post([work] { dropIfMemoryRunsOut("A piece of work", [&] { callHost(work); }); });
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture(sdkLog());
    std::vector<std::string> ran;
    c.post(runOutOfMemory);
    EventLoop::main().post([&] { ran.push_back("the task after"); });
    if (c.droppedLine.empty()) {
      EXPECT_THROW(EventLoop::main().runUntilIdle(), std::bad_alloc);
      EXPECT_TRUE(capture.messages().empty());
      // The loop is whole: run again, it goes on with what waits.
      EventLoop::main().runUntilIdle();
    } else {
      EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
      EXPECT_EQ(capture.messages(), std::vector<std::string>{c.droppedLine});
    }
    EXPECT_EQ(ran, std::vector<std::string>{"the task after"});

    // A failure of the host's that went on before is not taken for the next
    // one of the SDK's.
    capture.clear();
    EventLoop::main().post(runOutOfMemory);
    EXPECT_NO_THROW(EventLoop::main().runUntilIdle());
    EXPECT_EQ(capture.messages(), std::vector<std::string>{droppedTask});
  }
}

TEST(OutOfMemoryTest, ARepeatingTimerWhoseBlockRanOutOfMemoryFiresAgainAtItsNextDate) {
  ScopedLogCapture capture(sdkLog());
  const auto clock = std::make_shared<VirtualClock>();
  const auto loop = EventLoop::create(clock);
  const MonotonicTime start = clock->now();
  std::vector<double> firedAt;
  Timer timer = Timer::scheduled(*loop, 5s, true, [&] {
    firedAt.push_back(secondsFromDuration(clock->now() - start));
    if (firedAt.size() == 1) runOutOfMemory();
  });
  EXPECT_NO_THROW(loop->runFor(12s));
  EXPECT_EQ(firedAt, (std::vector<double>{5, 10}));
  EXPECT_TRUE(timer.isValid());
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A timer's task of the SDK was dropped: out of memory"});
}

TEST(OutOfMemoryTest, ASerialQueueGoesOnPastATaskThatRanOutOfMemory) {
  ScopedLogCapture capture(sdkLog());
  std::promise<void> nextRan;
  {
    SerialQueue queue("test.oom");
    queue.post(runOutOfMemory);
    queue.post([&] { nextRan.set_value(); });
    EXPECT_EQ(nextRan.get_future().wait_for(kRealWaitLimit), std::future_status::ready);
  }
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A task of the SDK was dropped: out of memory"});
}

// Runs a serial queue's task that throws what is not memory, then the next.
// Gives the exit status: 0 when the process lived, the queue ran the next
// task and the drop's line was written.
int aQueuePastATaskThatThrows() {
  ScopedLogCapture capture(sdkLog());
  std::promise<void> nextRan;
  {
    SerialQueue queue("test.throws");
    queue.post([] { throw std::logic_error("not memory"); });
    queue.post([&] { nextRan.set_value(); });
    if (nextRan.get_future().wait_for(kRealWaitLimit) != std::future_status::ready) {
      std::fprintf(stderr, "the queue did not run its next task\n");
      return 1;
    }
  }
  if (capture.messages() != std::vector<std::string>{"A task of a serial queue was dropped: it threw an exception"}) {
    std::fprintf(stderr, "the drop's line was not written\n");
    return 2;
  }
  return 0;
}

// An exception out of a thread's function ends the process: the queue's
// thread drops the task that let one out, says so, and goes on.
TEST(OutOfMemoryDeathTest, ASerialQueueGoesOnPastATaskThatThrowsAnythingElse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(aQueuePastATaskThatThrows()), ::testing::ExitedWithCode(0), "");
}

#ifndef QUORVEL_SANITIZER_MAPS_THREADS
// Starts a serial queue with no room for its thread's stack. Gives the exit
// status: 0 when that threw std::bad_alloc.
int startAQueueWithoutRoom() {
  const testing::NoRoomForAThread cap;
  if (!cap.applied()) return 2;
  try {
    SerialQueue queue("test.noroom");
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}
#endif

// A thread the system has no room for is memory that ran out, so that the
// guards take it like any other allocation that fails.
TEST(OutOfMemoryDeathTest, ASerialQueueWhoseThreadHasNoRoomThrowsBadAlloc) {
#ifdef QUORVEL_SANITIZER_MAPS_THREADS
  GTEST_SKIP() << "a sanitizer maps memory of its own for each thread";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(startAQueueWithoutRoom()), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(OutOfMemoryTest, WorkThatGuardsItselfTellsWhetherItRan) {
  ScopedLogCapture capture(sdkLog());
  EXPECT_TRUE(dropIfMemoryRunsOut("A piece of work", [] {}));
  EXPECT_FALSE(dropIfMemoryRunsOut("A piece of work", runOutOfMemory));
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A piece of work was dropped: out of memory"});
  // Other exceptions are not its business.
  EXPECT_THROW(dropIfMemoryRunsOut("A piece of work", [] { throw std::logic_error("not memory"); }), std::logic_error);
  EXPECT_EQ(callHost([] { return 7; }), 7);
}

}  // namespace
}  // namespace QuorvelAds
