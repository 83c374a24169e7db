// The SDK's threads when memory runs out on every thread at once: each is
// started while every allocation off the main thread fails, operator new's
// and (but under a sanitizer) the C library's too (failing_malloc.cpp), so
// that what the C library allocates as a thread starts fails as it would.
// The process lives on; what the thread was given is dropped and named, or
// fails as memory that ran out; once memory is back the thread works. (The
// thread-locals of the SDK's dependencies, which the C library allocates on
// a thread's first touch when the SDK is loaded by dlopen, are tested in
// DependencyThreadStorageTest.cpp, whose program loads it so.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelAds/platform/Clock.h"
#include "QuorvelAds/platform/EventLoop.h"
#include "QuorvelAds/platform/OutOfMemory.h"
#include "QuorvelAds/platform/SerialQueue.h"
#include "QuorvelAds/platform/http/CurlTransport.h"
#include "QuorvelAds/platform/http/HTTPError.h"
#include "QuorvelAds/platform/log/SDKLog.h"
#include "platform/support/HTTPTestSupport.h"
#include "platform/support/LoopbackServer.h"
#include "platform/support/Steps.h"
#include "protobuf/failing_allocator.h"

namespace QuorvelAds {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::kRealWaitLimit;
using testing::LoopbackServer;
using testing::OtherThreadsWithoutMemory;
using testing::requestFor;
using testing::Steps;

// A queue's whole life: started without memory, its task that allocates is
// dropped and named; with memory back, the next task runs; its thread ends
// without memory again.
TEST(ThreadStartWithoutMemoryTest, ASerialQueueStartedWithoutMemoryDropsItsTaskAndRunsTheNextOnceMemoryIsBack) {
  ScopedLogCapture capture(sdkLog());
  const long failedBefore = testing::otherThreadsFailedAllocations();
  std::vector<std::string> made;
  Steps turns;
  std::optional<SerialQueue> queue;
  {
    const OtherThreadsWithoutMemory shortage;
    queue.emplace("test.nomemory");
    queue->post([&] {
      turns.take();
      made.emplace_back(100, 'x');
    });
    queue->post([&] { turns.take(); });
    ASSERT_TRUE(turns.waitFor(2));
  }
  EXPECT_GT(testing::otherThreadsFailedAllocations(), failedBefore) << "memory did not run out on the queue's thread";
  EXPECT_TRUE(made.empty());

  std::promise<void> ran;
  queue->post([&] {
    made.emplace_back(100, 'x');
    ran.set_value();
  });
  ASSERT_EQ(ran.get_future().wait_for(kRealWaitLimit), std::future_status::ready);
  EXPECT_EQ(made.size(), 1u);
  {
    const OtherThreadsWithoutMemory shortage;
    queue.reset();
  }
  writeKeptDropLines();
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"A task of the SDK was dropped: out of memory"});
}

// A queue's thread in a program that links the SDK, whose dependencies were
// loaded with it: the C library placed their thread-locals as the thread
// started, so the thread's start asks for no memory at all (a first malloc
// would give the thread an arena of its own, 64 MiB of address space), and
// nor does a task that takes none.
TEST(ThreadStartWithoutMemoryTest, AQueuesThreadStartsWithoutAnAllocationWhereItsDependenciesCameWithTheProgram) {
  std::optional<SerialQueue> queue;
  Steps ran;
  long failed = 0;
  {
    const OtherThreadsWithoutMemory shortage;
    const long failedBefore = testing::otherThreadsFailedAllocations();
    queue.emplace("test.nomalloc");
    queue->post([&] { ran.take(); });
    ASSERT_TRUE(ran.waitFor(1));
    failed = testing::otherThreadsFailedAllocations() - failedBefore;
  }
  EXPECT_EQ(failed, 0) << "allocations asked for on the queue's thread as it started";
}

// The loop EventLoop::current() makes for a thread of another's: refused
// while memory is short, made once memory is back, the same at each call,
// and released with its thread.
TEST(ThreadStartWithoutMemoryTest, AThreadsOwnLoopIsRefusedWithoutMemoryAndReleasedWithItsThread) {
  // Process-wide, made once.
  EventLoop::main();
  SystemClock::shared();
  const long liveBefore = testing::liveBlocks();
  bool refused = false;
  {
    const OtherThreadsWithoutMemory shortage;
    std::thread([&] {
      try {
        EventLoop::current();
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }).join();
  }
  EXPECT_TRUE(refused);

  bool same = false;
  bool ranThere = false;
  std::thread([&] {
    EventLoop& loop = EventLoop::current();
    same = &loop == &EventLoop::current() && &loop != &EventLoop::main();
    loop.post([&] { ranThere = true; });
    loop.runUntilIdle();
  }).join();
  EXPECT_TRUE(same);
  EXPECT_TRUE(ranThere);
  EXPECT_EQ(testing::liveBlocks(), liveBefore) << "the thread's loop outlived its thread";
}

// The network worker, started by a transport's first transfer without
// memory: that transfer fails as one memory ran out for, once; with memory
// back, a loopback GET goes through on the same worker.
TEST(ThreadStartWithoutMemoryTest, ACurlWorkerStartedWithoutMemoryFailsItsTransferAndCarriesTheNextOnceMemoryIsBack) {
  LoopbackServer server;  // its threads idle while memory is short
  server.respond("/answer", CannedResponse{200, "ok"});
  const HTTPTransferLimits limits{10s, 10s};
  const long failedBefore = testing::otherThreadsFailedAllocations();
  struct Heard {
    Steps calls;
    std::atomic<bool> outOfMemory{false};
  };
  const auto heard = std::make_shared<Heard>();
  CurlTransport transport;
  {
    const OtherThreadsWithoutMemory shortage;
    transport.perform(requestFor(server.url("/answer")), limits, [heard](HTTPResult result) {
      heard->outOfMemory = result.error && isOutOfMemory(*result.error);
      heard->calls.take();
    });
    ASSERT_TRUE(heard->calls.waitFor(1));
  }
  EXPECT_GT(testing::otherThreadsFailedAllocations(), failedBefore) << "memory did not run out on the worker";
  EXPECT_TRUE(heard->outOfMemory);

  const std::optional<testing::Ended> next =
      testing::performAndWait(transport, requestFor(server.url("/answer")), limits);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->result.error);
  EXPECT_EQ(next->result.body, (std::vector<std::uint8_t>{'o', 'k'}));
  EXPECT_EQ(heard->calls.taken(), 1);
}

}  // namespace
}  // namespace QuorvelAds
